// The few run-time routines the freestanding program needs. ES = DS in the tiny model,
// so the string instructions work on near pointers.
#include <cstddef>
#include <cstdint>

extern "C" [[noreturn]] void hueza_dos_abort();

extern "C" {

void* memcpy(void* to, const void* from, size_t n) {
    void* d = to;
    asm volatile("rep movsb" : "+D"(d), "+S"(from), "+c"(n) : : "memory");
    return to;
}

void* memmove(void* to, const void* from, size_t n) {
    auto* d = static_cast<uint8_t*>(to);
    const auto* s = static_cast<const uint8_t*>(from);
    // Copying upwards is right when the target starts at or below the source, or past its end. A
    // zero count also goes this way, so n - 1 below never wraps.
    if (d <= s || d >= s + n) return memcpy(to, from, n);
    d += n - 1;
    s += n - 1;
    // Going down from the last byte reads overlapped bytes before they are overwritten: with d = s
    // + 1 and n = 3, s[2] moves first. The direction flag is cleared again because memcpy and
    // memset count upwards.
    asm volatile("std\n\trep movsb\n\tcld" : "+D"(d), "+S"(s), "+c"(n) : : "memory");
    return to;
}

void* memset(void* to, int value, size_t n) {
    void* d = to;
    asm volatile("rep stosb" : "+D"(d), "+c"(n) : "a"(value) : "memory");
    return to;
}

int memcmp(const void* a, const void* b, size_t n) {
    // Compared as unsigned bytes, so 0x80 sorts above 0x7F.
    const auto* x = static_cast<const uint8_t*>(a);
    const auto* y = static_cast<const uint8_t*>(b);
    for (size_t i = 0; i < n; ++i) {
        if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
    }
    return 0;
}

const void* memchr(const void* s, int c, size_t n) {
    const auto* p = static_cast<const uint8_t*>(s);
    for (size_t i = 0; i < n; ++i) {
        if (p[i] == static_cast<uint8_t>(c)) return p + i;
    }
    return nullptr;
}

size_t strlen(const char* s) {
    size_t n = 0;
    while (s[n] != 0) ++n;
    return n;
}

void __cxa_pure_virtual() { hueza_dos_abort(); }

}  // extern "C"

namespace std {
[[noreturn]] void __throw_out_of_range_fmt(const char*, ...) { hueza_dos_abort(); }
}  // namespace std
