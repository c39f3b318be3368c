// Small functions over the code shapes clang's MSP430 back end makes (helpers, flags read as
// data, jump tables, virtual and indirect calls, stack arguments, byte forms), each result
// written to route_results. Built for the host and through the 16-bit route; the two lists of
// results must be equal.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" {
// Put masks its index with 1023, so the length must stay a power of two and the mask must change
// with it. One run writes 575 values, so nothing is overwritten at present.
uint16_t route_results[1024];
// Counts every Put since route_main began and is not itself wrapped at 1024, so a value above 1024
// means early results were overwritten.
uint16_t route_count;
}

namespace {

// Inputs the compiler cannot see through.
volatile uint16_t inputs[] = {0, 1, 2, 3, 7, 10, 255, 256, 1000, 0x7FFF, 0x8000, 0xFFFF, 0x1234, 0xFEDC};
constexpr int kInputs = sizeof(inputs) / sizeof(inputs[0]);

void Put(uint16_t value) { route_results[route_count++ & 1023] = value; }
// Low half first, by shifts rather than by copying memory, so the order doesn't depend on the byte
// order of either build.
void Put32(uint32_t value) {
    Put(static_cast<uint16_t>(value));
    Put(static_cast<uint16_t>(value >> 16));
}
// The index wraps, so callers may add offsets: In(15) is inputs[1]. Each call reads the volatile
// array again.
uint16_t In(int i) { return inputs[i % kInputs]; }
// Pairs an input with the one five places on: In32(0) is 0 and 10, giving 10, and In32(10) is
// 0x80000001.
uint32_t In32(int i) { return (static_cast<uint32_t>(In(i)) << 16) | In(i + 5); }

// Widened first because with a 32-bit int both operands would promote to signed int, and 0xFFFF *
// 0xFFFF would overflow it.
[[gnu::noinline]] uint16_t Mul(uint16_t a, uint16_t b) { return static_cast<uint16_t>(uint32_t{a} * b); }
[[gnu::noinline]] uint16_t Div(uint16_t a, uint16_t b) { return static_cast<uint16_t>(a / b); }
[[gnu::noinline]] uint16_t Rem(uint16_t a, uint16_t b) { return static_cast<uint16_t>(a % b); }
[[gnu::noinline]] int16_t DivS(int16_t a, int16_t b) { return static_cast<int16_t>(a / b); }
[[gnu::noinline]] int16_t RemS(int16_t a, int16_t b) { return static_cast<int16_t>(a % b); }
[[gnu::noinline]] uint32_t Mul32(uint32_t a, uint32_t b) { return a * b; }
[[gnu::noinline]] uint32_t Div32(uint32_t a, uint32_t b) { return a / b; }
[[gnu::noinline]] uint32_t Rem32(uint32_t a, uint32_t b) { return a % b; }
[[gnu::noinline]] int32_t DivS32(int32_t a, int32_t b) { return a / b; }
[[gnu::noinline]] int32_t RemS32(int32_t a, int32_t b) { return a % b; }
// The mask keeps the count below the width; a shift by 32 or more is undefined.
[[gnu::noinline]] uint32_t Shl32(uint32_t a, unsigned n) { return a << (n & 31); }
[[gnu::noinline]] uint32_t Shr32(uint32_t a, unsigned n) { return a >> (n & 31); }
[[gnu::noinline]] int32_t Sar32(int32_t a, unsigned n) { return a >> (n & 31); }
[[gnu::noinline]] uint16_t Shl16(uint16_t a, unsigned n) { return static_cast<uint16_t>(a << (n & 15)); }
[[gnu::noinline]] uint16_t Shr16(uint16_t a, unsigned n) { return static_cast<uint16_t>(a >> (n & 15)); }
[[gnu::noinline]] int16_t Sar16(int16_t a, unsigned n) { return static_cast<int16_t>(a >> (n & 15)); }
[[gnu::noinline]] uint64_t Add64(uint64_t a, uint64_t b) { return a + b; }
[[gnu::noinline]] uint64_t Sub64(uint64_t a, uint64_t b) { return a - b; }
[[gnu::noinline]] uint64_t Mul64(uint64_t a, uint64_t b) { return a * b; }
[[gnu::noinline]] bool Less64(uint64_t a, uint64_t b) { return a < b; }
[[gnu::noinline]] bool LessS32(int32_t a, int32_t b) { return a < b; }

void Arithmetic() {
    for (int i = 0; i < kInputs; ++i) {
        const uint16_t a = In(i), b = In(i + 3);
        Put(Mul(a, b));
        if (b != 0) {
            Put(Div(a, b));
            Put(Rem(a, b));
        }
        const auto sa = static_cast<int16_t>(a), sb = static_cast<int16_t>(b);
        // -32768 / -1 is 32768, which doesn't fit in 16 bits, so that pair is skipped along with
        // zero divisors.
        if (sb != 0 && !(sa == INT16_MIN && sb == -1)) {
            Put(static_cast<uint16_t>(DivS(sa, sb)));
            Put(static_cast<uint16_t>(RemS(sa, sb)));
        }
        const uint32_t x = In32(i), y = In32(i + 4);
        Put32(Mul32(x, y));
        if (y != 0) {
            Put32(Div32(x, y));
            Put32(Rem32(x, y));
            // The 32-bit overflow pair needs no check with these inputs: In32 gives neither
            // 0x80000000 nor 0xFFFFFFFF. Changing the inputs or the offset of 5 can alter that.
            Put32(static_cast<uint32_t>(DivS32(static_cast<int32_t>(x), static_cast<int32_t>(y))));
            Put32(static_cast<uint32_t>(RemS32(static_cast<int32_t>(x), static_cast<int32_t>(y))));
        }
        // a + 3 wraps at 65536 where int is 16 bits, but 65536 is a multiple of 32, so the masked
        // count agrees: 0xFFFF + 3 shifts by 2 in both builds.
        Put32(Shl32(x, b) ^ Shr32(x, a) ^ static_cast<uint32_t>(Sar32(static_cast<int32_t>(x), a + 3)));
        Put(static_cast<uint16_t>(Shl16(a, b) ^ Shr16(a, b + 1) ^ static_cast<uint16_t>(Sar16(sa, b))));
        Put32(x << 5 ^ x >> 9 ^ static_cast<uint32_t>(static_cast<int32_t>(x) >> 17));
        // The shift by 20 makes y straddle the two 32-bit halves of q, so carries and borrows have
        // to cross them.
        const uint64_t p = (uint64_t{x} << 32) | y, q = (uint64_t{y} << 20) | a;
        const uint64_t s = Add64(p, q), d = Sub64(p, q);
        Put32(static_cast<uint32_t>(s));
        Put32(static_cast<uint32_t>(s >> 32));
        // Bits 24 to 55 of the difference, taken from both halves.
        Put32(static_cast<uint32_t>(d >> 24));
        const uint64_t m = Mul64(p, q ^ s);
        Put32(static_cast<uint32_t>(m));
        Put32(static_cast<uint32_t>(m >> 32));
        Put(static_cast<uint16_t>(Less64(p, q) * 2 + LessS32(static_cast<int32_t>(x), static_cast<int32_t>(y))));
    }
}

// Comparisons taken as values, which clang reads from the status register.
[[gnu::noinline]] uint16_t Compares(uint16_t a, uint16_t b) {
    // The same bits seen as signed: 0x8000 is above 1 as unsigned but below it as signed, so bits
    // 2 and 4 differ.
    const auto sa = static_cast<int16_t>(a), sb = static_cast<int16_t>(b);
    uint16_t bits = 0;
    const auto set = [&bits](bool on, unsigned at) {
        bits = static_cast<uint16_t>(bits | static_cast<unsigned>(on) << at);
    };
    set(a == b, 0);
    set((a != b), 1);
    set((a < b), 2);
    set((a >= b), 3);
    set((sa < sb), 4);
    set((sa >= sb), 5);
    set(((a & 0x80) != 0), 6);
    set(((a & b) == 0), 7);
    set((a > b), 8);
    set((sa <= sb), 9);
    set((static_cast<uint8_t>(a) < static_cast<uint8_t>(b)), 10);
    set((static_cast<int8_t>(a) < static_cast<int8_t>(b)), 11);
    // For a = 1 and b = 2, bits 1, 2, 4, 7, 9, 10 and 11 are set, giving 0x0E96.
    return bits;
}

// Calls passes keys 0 to 10, so the default is reached from below and above the cases. Keys are
// tied to input positions: 0x7FFF arrives with key 9 and is divided, so no case overflows a 16-bit
// int. Reordering the inputs can break that.
[[gnu::noinline]] int Jumps(int key, int value) {
    switch (key) {
        case 3: return value + 1;
        case 4: return value * 3;
        case 5: return value - 7;
        case 6: return value ^ 0x55;
        case 7: return value << 2;
        case 8: return -value;
        case 9: return value / 5;
        default: return 42;
    }
}

[[gnu::noinline]] uint16_t Table(uint16_t key) {
    switch (key) {
        case 0: return 5;
        case 1: return 7;
        case 2: return 11;
        case 3: return 13;
        case 4: return 99;
        default: return 1;
    }
}

struct Shape {
    virtual uint16_t Area() const = 0;
    virtual uint16_t Sides() const { return 0; }

protected:
    // Protected and not virtual: a Shape can't be deleted through its base.
    ~Shape() = default;
};
struct Rect : Shape {
    uint16_t w, h;
    Rect(uint16_t a, uint16_t b) : w(a), h(b) {}
    // The largest product Calls makes, 0x8000 * 0xFFFF, is 0x7FFF8000 and still fits a signed
    // 32-bit int.
    uint16_t Area() const override { return static_cast<uint16_t>(w * h); }
    uint16_t Sides() const override { return 4; }
};
struct Tri : Shape {
    uint16_t b, h;
    Tri(uint16_t x, uint16_t y) : b(x), h(y) {}
    // The halving comes after the multiplication, so a product past 16 bits would differ between
    // builds. Calls masks both sides to 8 bits: 255 * 255 is 65025, which fits.
    uint16_t Area() const override { return static_cast<uint16_t>(b * h / 2); }
};

// Rect(2, 3) gives 6 + 4000 = 4006; Tri(2, 3) gives 3, as it keeps the base Sides of 0.
[[gnu::noinline]] uint16_t Virtual(const Shape& s) { return static_cast<uint16_t>(s.Area() + s.Sides() * 1000); }

uint16_t Twice(uint16_t x) { return static_cast<uint16_t>(x * 2); }
uint16_t Negate(uint16_t x) { return static_cast<uint16_t>(-x); }
uint16_t Flip(uint16_t x) { return static_cast<uint16_t>(x << 8 | x >> 8); }
uint16_t (*const functions[])(uint16_t) = {Twice, Negate, Flip};

// Results are computed from field values, not raw bytes, so padding may differ between builds.
struct Record {
    uint16_t a;
    uint8_t b;
    int8_t c;
    uint32_t d;
    char name[9];
};

[[gnu::noinline]] Record MakeRecord(uint16_t a, uint32_t d, int8_t c) {
    Record r{};
    r.a = a;
    r.b = static_cast<uint8_t>(a + 250);
    r.c = c;
    r.d = d;
    // The casts wrap the sum at 16 bits in both builds: for a = 0xFFFF the first letter is 'P'
    // (65535 % 26 = 15) and the second 'A'. name[8] stays zero.
    for (int i = 0; i < 8; ++i)
        r.name[i] = static_cast<char>('A' + static_cast<uint16_t>(a + static_cast<uint16_t>(i)) % 26);
    return r;
}

// Terms such as d * 5 may wrap at 16 bits in one build only; the low 16 bits kept here agree
// anyway.
[[gnu::noinline]] uint16_t Many(uint16_t a, uint32_t b, uint32_t c, uint16_t d, uint16_t e, Record r) {
    return static_cast<uint16_t>(a + b * 3 + (c >> 4) + d * 5 + e * 7 + r.a + r.b + static_cast<uint16_t>(r.c) + r.d +
                                 static_cast<uint8_t>(r.name[3]));
}

[[gnu::noinline]] uint16_t Sum(int count, ...) {
    va_list list;
    va_start(list, count);
    uint16_t total = 0;
    // Each argument must arrive as unsigned or as a non-negative int. Sum(4, 1, 2, 3, 1) runs 1,
    // 5, 18, 55, so order matters.
    for (int i = 0; i < count; ++i) total = static_cast<uint16_t>(total * 3 + va_arg(list, unsigned));
    va_end(list);
    return total;
}

[[gnu::noinline]] uint16_t Fib(uint16_t n) { return n < 2 ? n : static_cast<uint16_t>(Fib(n - 1) + Fib(n - 2)); }

[[gnu::noinline]] uint16_t Bytes(const uint8_t* p, uint16_t n) {
    uint16_t sum = 0;
    int16_t signed_sum = 0;
    for (uint16_t i = 0; i < n; ++i) {
        sum = static_cast<uint16_t>(sum + p[i]);
        signed_sum = static_cast<int16_t>(signed_sum + static_cast<int8_t>(p[i]));
    }
    // The shift binds before the XOR: a single byte 0x80 gives 0x0080 ^ 0xFC00 = 0xFC80.
    return static_cast<uint16_t>(sum ^ static_cast<uint16_t>(signed_sum) << 3);
}

[[gnu::noinline]] unsigned Count(std::string_view text, char c) {
    unsigned n = 0;
    // Resuming at at + 1 is fine after a match on the last character: find then returns npos.
    for (auto at = text.find(c); at != std::string_view::npos; at = text.find(c, at + 1)) ++n;
    return n;
}

void Calls() {
    for (int i = 0; i < kInputs; ++i) {
        const uint16_t a = In(i), b = In(i + 1);
        Put(Compares(a, b));
        Put(Compares(b, a));
        Put(Compares(a, a));
        Put(static_cast<uint16_t>(Jumps(i % 11, static_cast<int16_t>(a))));
        Put(Table(static_cast<uint16_t>(i % 7)));
        const Rect r(a, b);
        const Tri t(static_cast<uint16_t>(a & 0xFF), static_cast<uint16_t>(b & 0xFF));
        Put(Virtual(r));
        Put(Virtual(t));
        Put(functions[i % 3](a));
        const Record rec = MakeRecord(a, In32(i), static_cast<int8_t>(b));
        Put(Many(a, In32(i + 1), In32(i + 2), b, static_cast<uint16_t>(i), rec));
        Put(Sum(4, a, b, 3u, static_cast<unsigned>(i)));
    }
    Put(Fib(15));
    uint8_t bytes[40];
    for (int i = 0; i < 40; ++i) bytes[i] = static_cast<uint8_t>(In(i) * 37u + static_cast<unsigned>(i));
    Put(Bytes(bytes, 40));
    constexpr std::string_view text = "the route takes clang's msp430 output to the 8086";
    // Seven 't', two '8' and no 'z' give 720.
    Put(static_cast<uint16_t>(Count(text, 't') * 100 + Count(text, '8') * 10 + Count(text, 'z')));
    Put(static_cast<uint16_t>(text.substr(4, 5) == "route"));
    const int order = text.compare(std::string_view("the rough"));  // only its sign is defined
    // Maps the sign to 4, 5 or 6; here 't' sorts after 'g', so 6.
    Put(static_cast<uint16_t>((order > 0) - (order < 0) + 5));
}

}  // namespace

extern "C" void route_main() {
    // Restarts at slot 0, so a second call rewrites the same slots.
    route_count = 0;
    Arithmetic();
    Calls();
}
