// What the stand-in leaves to the platform it runs on: each platform links its own definitions of
// these, chosen by the files it builds, not by a switch.
//   the host:    posix/Cp932.cpp (the C library's iconv), posix/HostChildren.cpp (posix_spawn)
//   the browser: web/Cp932.cpp (a table the build writes), web/WebChildren.cpp (the page says so)
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hueza {

// Shift-JIS as Windows and the PC-98's successors read it (code page 932), one character at a time.
// The code point of a double-byte character; 0 when the code page has none.
char32_t Cp932Decode(uint8_t lead, uint8_t trail);
// A code point's bytes; empty when it has none.
std::string Cp932Encode(char32_t c);

// Runs a program with its arguments in this directory and waits for it; like DOS, a program that
// cannot be run just does not run. Its exit status, 127 when it could not be started.
int RunChild(const std::string& directory, const std::string& program, const std::vector<std::string>& args);
// The first of these ':'-separated directories (absolute ones only) that holds the program, run
// as it is; empty when none does.
std::string FindOnPath(std::string_view directories, std::string_view program);

}  // namespace hueza
