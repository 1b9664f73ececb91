// Does nothing: built for ARMv6, one architecture past what the 32-bit ARM download promises, it is
// the program that the check of that download must refuse.
int main()
{
    return 0;
}
