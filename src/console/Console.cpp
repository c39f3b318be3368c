/*
 * Builds number output, key waiting, read-back checks and text lines from the console's basic
 * calls for writing, keys and files, passing file errors back as return values.
 */
#include "console/Console.h"

#include "console/KeyCodes.h"
#include "console/Text.h"

namespace hueza {

// Digits are produced from the last to the first and then copied in reverse: 7 with width 3 gives
// two spaces and "7". Padding stops at three spaces and a long number is not cut, so out needs up
// to 3 + 5 = 8 characters. No NUL is added.
uint8_t FormatNumber(uint16_t value, uint8_t width, char* out) {
    char digits[5];
    uint8_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10u);
        value = static_cast<uint16_t>(value / 10u);
    } while (value != 0);
    uint8_t length = 0;
    for (uint8_t pad = count; pad < width && length < 3; ++pad) out[length++] = ' ';
    while (count > 0) out[length++] = digits[--count];
    return length;
}

void Console::WriteNumber(uint16_t value, uint8_t width) {
    char text[8];
    Write(std::string_view(text, FormatNumber(value, width, text)));
}

void Console::WaitForAnyKey() {
    // NoCharacter is followed by a second code, read here so it is not left for the next ReadKey.
    if (ReadKey() == KeyCode::NoCharacter) ReadKey();
}

FileError Console::ReadsBack(FileHandle file, const uint8_t* bytes, uint16_t size) {
    if (const FileError seek = SeekFile(file, 0); seek.Failed()) return seek;
    constexpr uint16_t ChunkSize = 500;
    uint8_t chunk[ChunkSize];
    for (uint16_t at = 0; at < size;) {
        const uint16_t left = static_cast<uint16_t>(size - at);
        const uint16_t n = left < ChunkSize ? left : ChunkSize;
        const FileCount read = ReadBlock(file, chunk, n);
        if (read.error.Failed()) return read.error;
        // A short read means the file lacks bytes it should hold, so it counts as a write fault.
        if (read.count != n) return {WriteFaultError};
        for (uint16_t i = 0; i < n; ++i, ++at)
            if (chunk[i] != bytes[at]) return {WriteFaultError};
    }
    return {};
}

FileError Console::WriteTextLine(FileHandle file, std::string_view text) {
    FileError first;
    // A write of nothing would cut the file.
    if (!text.empty())
        first =
            WriteBlock(file, reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint16_t>(text.size())).error;
    static const uint8_t lineEnd[2] = {13, 10};
    const FileError second = WriteBlock(file, lineEnd, 2).error;
    return first.Failed() ? first : second;
}

}  // namespace hueza
