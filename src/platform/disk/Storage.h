// The bytes of an image file, as the host (a file descriptor) or the page (memory, a picked file)
// holds them. The disk code reads and writes only through this, only the bytes it needs.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/files/DosFiles.h"
#include "platform/files/Words.h"

namespace hueza::disk {

class Storage {
public:
    virtual ~Storage() = default;
    virtual uint64_t Size() const = 0;
    // None, or why the bytes could not all be read or written: Io (outside the file, an I/O
    // error), or what the holder knows (the image is read-only, changed under HUEZA).
    virtual FileFailure Read(uint64_t offset, std::span<uint8_t> bytes) = 0;
    virtual FileFailure Write(uint64_t offset, std::span<const uint8_t> bytes) = 0;
};

// An image held in memory: the page's, and the tests'.
class MemoryStorage : public Storage {
public:
    explicit MemoryStorage(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    uint64_t Size() const override { return bytes_.size(); }
    FileFailure Read(uint64_t offset, std::span<uint8_t> bytes) override;
    FileFailure Write(uint64_t offset, std::span<const uint8_t> bytes) override;
    const std::vector<uint8_t>& Bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

// Done, or the kind and one line saying why not: which entry, what is wrong with it.
// error is the line in English; words the same, to be worded in the user's language.
struct Result {
    Result() = default;
    Result(FileFailure kind, Words line) : why(kind), error(Worded(line)), words(std::move(line)) {}
    Result(FileFailure kind, const std::string& line) : why(kind), error(line), words(Plain(line)) {}

    FileFailure why = FileFailure::None;
    std::string error;
    Words words;
    explicit operator bool() const { return why == FileFailure::None; }
};

inline uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
inline void Put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(uint8_t* p, uint32_t v) {
    Put16(p, v);
    Put16(p + 2, v >> 16);
}

}  // namespace hueza::disk
