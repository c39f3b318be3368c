// A fixed-capacity byte string, for paths, command tails and file contents without a heap.
#pragma once

#include <cstdint>
#include <string_view>

namespace hueza {

// Writes value right-aligned in width columns (never cut) into out; returns the length.
uint8_t FormatNumber(uint16_t value, uint8_t width, char* out);

template <uint16_t Capacity>
class Text {
public:
    void Push(char c) {
        if (size_ < Capacity) {
            data_[size_++] = c;
        } else {
            overflowed_ = true;
        }
    }
    void Append(std::string_view s) {
        for (char c : s) Push(c);
    }
    void AppendNumber(uint16_t value, uint8_t width = 0) {
        char digits[8];
        Append(std::string_view(digits, FormatNumber(value, width, digits)));
    }
    // Space for a platform service to write into directly; Commit takes what it says it wrote.
    // A length beyond the free space means the text did not fit: nothing is taken.
    char* End() { return data_ + size_; }
    uint16_t Free() const { return static_cast<uint16_t>(Capacity - size_); }
    void Commit(uint16_t written) {
        if (written > Free()) {
            overflowed_ = true;
        } else {
            size_ = static_cast<uint16_t>(size_ + written);
        }
    }
    void Resize(uint16_t size) { size_ = size < size_ ? size : size_; }
    void Clear() {
        size_ = 0;
        overflowed_ = false;
    }

    std::string_view View() const { return std::string_view(data_, size_); }
    const uint8_t* Bytes() const { return reinterpret_cast<const uint8_t*>(data_); }
    uint16_t Size() const { return size_; }
    bool Empty() const { return size_ == 0; }
    bool Overflowed() const { return overflowed_; }

private:
    char data_[Capacity];
    uint16_t size_ = 0;
    bool overflowed_ = false;
};

}  // namespace hueza
