// Shift-JIS as Windows and the PC-98's successors read it (code page 932), one character at a
// time. Each platform links its own: the host asks the C library, the browser carries a table.
#pragma once

#include <cstdint>
#include <string>

namespace hueza {

// The code point of a double-byte character; 0 when the code page has none.
char32_t Cp932Decode(uint8_t lead, uint8_t trail);
// A code point's bytes; empty when it has none.
std::string Cp932Encode(char32_t c);

}  // namespace hueza
