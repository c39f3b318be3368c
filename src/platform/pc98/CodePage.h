// The PC-98's characters as Unicode: what its fonts show for a Shift-JIS code (NEC box pieces
// included), and back. The code page itself is the platform's (PerPlatform.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace hueza {

// A double-byte character as the PC-98 draws it; a middle dot where no glyph is known.
char32_t DoubleByteCodePoint(uint8_t lead, uint8_t trail);
// A single byte as the ANK font draws it.
char32_t SingleByteCodePoint(uint8_t b);
std::string Utf8(char32_t c);
// Shift-JIS text to UTF-8 as the PC-98 shows it.
std::string SjisToUtf8(std::string_view sjis);
// One code point to its Shift-JIS bytes; empty when it has none.
std::string CodePointToSjis(char32_t c);
// UTF-8 text, as a host's command line gives a name, to Shift-JIS; ASCII stays as it is. Nothing
// when the text is no well-formed UTF-8 or holds a character that Shift-JIS has not.
std::optional<std::string> Utf8ToSjis(std::string_view utf8);

// A name or an argument as a host's message shows it: well-formed UTF-8 as it is, every control
// character (C0, DEL, C1) and every byte that is not well-formed UTF-8 as \xNN, so that no name
// can become a terminal's escape sequence.
std::string ShownName(std::string_view name);

}  // namespace hueza
