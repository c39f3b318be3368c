#include "console/Console.h"

namespace hueza {

void Console::WriteNumber(uint16_t value, uint8_t width) {
    char digits[5];
    uint8_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10u);
        value = static_cast<uint16_t>(value / 10u);
    } while (value != 0);
    for (uint8_t pad = count; pad < width; ++pad) WriteChar(' ');
    while (count > 0) WriteChar(static_cast<uint8_t>(digits[--count]));
}

void Console::WriteTextLine(FileHandle file, std::string_view text) {
    WriteBlock(file, reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint16_t>(text.size()));
    static const uint8_t lineEnd[2] = {13, 10};
    WriteBlock(file, lineEnd, 2);
}

}  // namespace hueza
