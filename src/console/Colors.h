// The console colours the program draws in, and which of them shows each of the target's colours.
#pragma once

#include <cstdint>

namespace hueza {

// Console colour numbers: bit 0 blue, bit 1 green, bit 2 red; 8..15 look like 0..7.
inline constexpr uint8_t Cyan = 3;
inline constexpr uint8_t Yellow = 14;
inline constexpr uint8_t White = 15;  // the resting colour between drawing operations

// Entry i is the console colour that shows target colour i (the PC-98 order: black, blue, red, ...).
inline constexpr uint8_t ColorOrder[8] = {0, 1, 4, 5, 2, 3, 14, 15};

}  // namespace hueza
