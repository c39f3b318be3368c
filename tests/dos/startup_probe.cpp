// A start-up probe for Start.S: the BSS is clear and the constructors have run before the program
// starts, and the program's status reaches DOS. It exits with the sum the constructors left.
#include <cstdint>

namespace {
uint8_t constructed;  // zero from the BSS clear, then counted up by each constructor
uint8_t untouched[64];

struct Counter {
    explicit Counter(uint8_t step) { constructed = static_cast<uint8_t>(constructed + step); }
};
Counter first(40), second(2);
}  // namespace

extern "C" [[noreturn]] void hueza_dos_main() {
    uint8_t code = constructed;
    for (uint8_t b : untouched) code = static_cast<uint8_t>(code | b);
    for (;;) asm volatile("int $0x21" : : "a"(static_cast<uint16_t>(0x4C00 | code)));
}
