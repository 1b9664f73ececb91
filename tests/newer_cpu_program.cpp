// Runs one instruction that the oldest processor promised for a download lacks, and then ends
// well: the emulator its tests run under must refuse it, or they prove nothing of that processor.
int main()
{
#if defined(__x86_64__)
    // haddps %xmm0, %xmm0: SSE3, which the first Opteron lacks
    __asm__ volatile(".byte 0xf2, 0x0f, 0x7c, 0xc0");
#elif defined(__i386__)
    // xorps %xmm0, %xmm0: SSE, which the Pentium II lacks
    __asm__ volatile(".byte 0x0f, 0x57, 0xc0");
#endif
    return 0;
}
