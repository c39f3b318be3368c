/*
 * Redefines five editing keys through INT DCh and switches the text cursor with escape sequences.
 * The user's definitions have to be read into `saved` before RemapCursorKeys writes its own, or
 * the restore has nothing to put back.
 */
#include "console/Keys.h"

namespace hueza {

namespace {

void KeyDefinitionCall(Console& con, KeyTransfer direction, uint16_t keyNumber, KeyDefinition& field) {
    Registers regs;
    regs.SetCl(static_cast<uint8_t>(direction));
    regs.ax = keyNumber;
    regs.data = field.data();
    con.Interrupt(0xDC, regs);
}

// Sent through DOS direct console output, one character per call.
void SendSequence(Console& con, const char (&sequence)[6]) {
    // Five characters are sent; the sixth element of the array is the terminating NUL.
    for (uint8_t i = 0; i < 5; ++i) {
        Registers regs;
        regs.SetAh(0x06);
        regs.SetDl(static_cast<uint8_t>(sequence[i]));
        con.Interrupt(0x21, regs);
    }
}

}  // namespace

void TransferKeyDefinitions(Console& con, KeyState& keys, KeyTransfer direction) {
    for (uint8_t i = 0; i < RemappedKeyCount; ++i)
        KeyDefinitionCall(con, direction, RemappedKeys[i].keyNumber, keys.saved[i]);
}

void RemapCursorKeys(Console& con, KeyState& keys) {
    keys.newDefinition.fill(0);
    for (const RemappedKey& key : RemappedKeys) {
        // Only the first byte changes, so each definition is one code followed by five zeros.
        keys.newDefinition[0] = key.code;
        KeyDefinitionCall(con, KeyTransfer::Write, key.keyNumber, keys.newDefinition);
    }
}

void CursorOff(Console& con) { SendSequence(con, "\x1B[>5h"); }
void CursorOn(Console& con) { SendSequence(con, "\x1B[>5l"); }

}  // namespace hueza
