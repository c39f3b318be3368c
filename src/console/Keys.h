// The five editing keys the editor redefines to single codes, and the text cursor.
#pragma once

#include <array>
#include <cstdint>

#include "console/Console.h"
#include "console/KeyCodes.h"
#include "console/KeyTable.h"

namespace hueza {

inline constexpr uint8_t RemappedKeyCount = 5;
using KeyDefinition = std::array<uint8_t, EditingKeySize>;

struct RemappedKey {
    uint16_t keyNumber;  // INT DCh AX
    uint8_t code;        // the single code it sends while the editor runs
};
// ↑ ↓ ← → HELP, in the order every operation handles them.
inline constexpr std::array<RemappedKey, RemappedKeyCount> RemappedKeys = {{
    {0x19, KeyCode::Previous},
    {0x1C, KeyCode::Next},
    {0x1A, KeyCode::StepDown},
    {0x1B, KeyCode::StepUp},
    {0x1E, KeyCode::Help},
}};

struct KeyState {
    std::array<KeyDefinition, RemappedKeyCount> saved{};  // exactly as the service gave them
    KeyDefinition newDefinition{};                        // the one field every new definition passes through
};

void TransferKeyDefinitions(Console& con, KeyState& keys, KeyTransfer direction);
inline void SaveKeyDefinitions(Console& con, KeyState& keys) { TransferKeyDefinitions(con, keys, KeyTransfer::Read); }
inline void RestoreKeyDefinitions(Console& con, KeyState& keys) {
    TransferKeyDefinitions(con, keys, KeyTransfer::Write);
}
void RemapCursorKeys(Console& con, KeyState& keys);

void CursorOff(Console& con);
void CursorOn(Console& con);

}  // namespace hueza
