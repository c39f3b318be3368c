// A fuzzer's bytes read from the front as a run of choices; zeros once they have run out.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace hueza::fuzz {

class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool Empty() const { return at_ >= size_; }
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    uint16_t Word() {
        const uint8_t high = Byte();
        return static_cast<uint16_t>(high << 8 | Byte());
    }
    // 0 .. n - 1.
    unsigned Below(unsigned n) { return Byte() % n; }
    std::string Bytes(size_t n) {
        std::string out;
        while (n-- > 0 && !Empty()) out += static_cast<char>(Byte());
        return out;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// The front of the fuzzer's bytes as a fixed-size block, zeros after them; how many it took.
template <size_t N>
size_t Fill(std::array<uint8_t, N>& block, const uint8_t* data, size_t size) {
    const size_t n = size < N ? size : N;
    std::copy(data, data + n, block.begin());
    return n;
}

// Stops the run with a message libFuzzer keeps beside the input.
[[noreturn]] void Fail(const char* what, const std::string& detail = {});

}  // namespace hueza::fuzz
