// Included before each of GoogleTest's own sources where the tests are linked statically: its
// streaming of results to a socket, which no test uses, would link the C library's getaddrinfo,
// whose static form makes the linker warn.
#include <gtest/internal/gtest-port.h>
#undef GTEST_CAN_STREAM_RESULTS_
