// The codes the key reader delivers for the keys the program acts on (the arrow keys and HELP
// redefined to single codes), and the answer keys of its yes/no questions.
#pragma once

#include <cstdint>
#include <string_view>

namespace hueza {

namespace KeyCode {
inline constexpr uint8_t StepUp = 4, StepDown = 19;       // → and CTRL+D; ← and CTRL+S
inline constexpr uint8_t Previous = 5, PreviousAlt = 23;  // ↑ and CTRL+E; CTRL+W
inline constexpr uint8_t Next = 24, NextAlt = 26;         // ↓ and CTRL+X; CTRL+Z
inline constexpr uint8_t Return = 13, Escape = 27, Space = 32;
inline constexpr uint8_t Backspace = 8;  // BS, in line input
inline constexpr uint8_t Help = 72;      // HELP, which nothing acts on
// A key without a character comes as two bytes, 0 and its code. Where a key is a command (the edit
// loop, the questions) the 0 does nothing and the code is taken as if typed: so f.2, f.4 and f.5,
// whose codes 63h, 65h and 66h are "c", "e" and "f", act as [C], [E] and [F]. A pause takes both
// bytes as its one key (Console::WaitForAnyKey); line input drops the code, which is no text.
inline constexpr uint8_t NoCharacter = 0;
// Letters, compared after conversion to upper case.
inline constexpr uint8_t SampleMode = 'A', Companion = 'C', Editor = 'E', Export = 'F';
inline constexpr uint8_t Yes = 'Y', No = 'N';
}  // namespace KeyCode

// The character that rings the bell.
inline constexpr uint8_t Bell = 7;

// The answers every yes/no question takes, and the text that names them.
inline bool IsYes(uint8_t key) { return key == KeyCode::Yes || key == KeyCode::Return; }
inline bool IsNo(uint8_t key) { return key == KeyCode::No || key == KeyCode::Space; }
inline constexpr std::string_view AnswerKeys = "[Y]/[RET]:Yes  [N]/[SPACE]:No";

}  // namespace hueza
