// Writes the synthetic demo target: make-target PATH
#include <cstdio>

#include "Fixture.h"

int main(int argc, char** argv) {
    // An option is never a path: "make-target --help" once left a file named "--help".
    if (argc != 2 || argv[1][0] == '-') {
        std::fputs("usage: make-target PATH\n", stderr);
        return 2;
    }
    if (!hueza::TargetFixture::Demo().WriteTo(argv[1])) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
