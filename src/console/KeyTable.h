// The PC-98 key-definition table as INT DCh moves it (CL=0Ch reads, 0Dh writes; AX the key
// number, 0 for the whole table), and the table the console layer installs for its run.
#pragma once

#include <array>
#include <cstdint>

namespace hueza {

enum class KeyTransfer : uint8_t { Read = 0x0C, Write = 0x0D };

// The whole table: the 20 function keys of 16 bytes (f.1-f.10, then SHIFT+f.1-f.10), then the
// 11 editing keys of 6 bytes. One key alone is key number 01h..14h or 15h..1Fh, in that order.
inline constexpr uint8_t FunctionKeyCount = 20, FunctionKeySize = 16;
inline constexpr uint8_t EditingKeyCount = 11, EditingKeySize = 6;
inline constexpr uint16_t EditingKeysOffset = FunctionKeyCount * FunctionKeySize;
inline constexpr uint16_t KeyTableSize = EditingKeysOffset + EditingKeyCount * EditingKeySize;
inline constexpr uint16_t AllKeys = 0, FirstFunctionKey = 0x01, FirstEditingKey = 0x15;
using KeyTable = std::array<uint8_t, KeyTableSize>;

// The bytes INT DCh moves for a key number.
inline uint16_t KeyFieldSize(uint16_t keyNumber) {
    return keyNumber == AllKeys ? KeyTableSize : keyNumber < FirstEditingKey ? FunctionKeySize : EditingKeySize;
}

// The console layer's own table: each function key sends 0 and its code (62h..6Bh, with SHIFT
// 82h..8Bh), each editing key 0 and its PC-98 key code.
inline KeyTable OwnKeyTable() {
    // PC-98 key codes of the editing keys, in table order (ROLL UP .. SHIFT+HOME/CLR).
    constexpr uint8_t EditingKeyCodes[EditingKeyCount] = {0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B,
                                                          0x3C, 0x3D, 0x3E, 0x3F, 0xAE};
    KeyTable table{};
    for (uint8_t i = 0; i < 10; ++i) {
        table[i * FunctionKeySize + 1] = static_cast<uint8_t>(0x62 + i);
        table[(10 + i) * FunctionKeySize + 1] = static_cast<uint8_t>(0x82 + i);
    }
    for (uint8_t i = 0; i < EditingKeyCount; ++i)
        table[EditingKeysOffset + i * EditingKeySize + 1] = EditingKeyCodes[i];
    return table;
}

}  // namespace hueza
