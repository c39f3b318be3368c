/*
 * Reports a failed check on standard error, then aborts the process.
 */
#include <cstdio>
#include <cstdlib>

#include "Input.h"

namespace hueza::fuzz {

void Fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "fuzz check failed: %s %s\n", what, detail.c_str());
    std::abort();
}

}  // namespace hueza::fuzz
