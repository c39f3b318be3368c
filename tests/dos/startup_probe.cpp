// A start-up probe for Start.S: the BSS is clear and the constructors have run before the program
// starts, and the program's status reaches DOS. It exits with the sum the constructors left.
#include <cstdint>

namespace {
uint8_t constructed;  // zero from the BSS clear, then counted up by each constructor
uint8_t untouched[64];
volatile uint8_t bias;  // 0 too, and unknown to the compiler: the constructors stay code

struct Counter {
    explicit Counter(uint8_t step) { constructed = static_cast<uint8_t>(constructed + step + bias); }
};
Counter first(40), second(2);
}  // namespace

#if defined(__MSP430__)
// The V30 build's interrupt routine (v30/Machine.S) and its register record.
struct Registers {
    uint16_t ax, bx, cx, dx, si, di, ds, es, flags;
};
extern "C" void hueza_interrupt(uint32_t number, Registers* regs);
extern "C" uint16_t hueza_own_segment();
#endif

extern "C" [[noreturn]] void hueza_dos_main() {
    uint8_t code = constructed;
    for (uint8_t b : untouched) code = static_cast<uint8_t>(code | b);
#if defined(__MSP430__)
    Registers r{static_cast<uint16_t>(0x4C00 | code), 0, 0, 0, 0, 0, hueza_own_segment(), hueza_own_segment(), 0};
    for (;;) hueza_interrupt(0x21, &r);
#else
    for (;;) asm volatile("int $0x21" : : "a"(static_cast<uint16_t>(0x4C00 | code)));
#endif
}
