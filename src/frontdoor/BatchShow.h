// What the modes without the screen show of a target: its values (--print), what a QK.CFG or a
// second target changes (--apply --dry-run, --diff), texts from it made safe for a terminal.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

#include "frontdoor/BatchTargets.h"

namespace hueza {

// Shift-JIS bytes for a UTF-8 terminal or file. Control bytes are written as \xNN, so a text taken
// from a file can never become a terminal's escape sequence; in a quoted text " and \ are escaped too.
std::string Show(std::string_view sjis, bool quoted = false);

int Print(const Operand& target, bool json, std::ostream& out);

// The items whose values differ, then the texts: "name: old → new". Whether there were any.
bool ListChanges(const Operand& from, const SettingsImage& image, const ItemValues& values, std::ostream& out);

// The bits of the item bytes that the save writes on its own, such as bit 7 of the frame's byte or
// a bit no item holds: "byte 426, bit 3: 1 → 0 (as every save writes it)".
void ListOwnBits(const Operand& from, const SettingsImage& image, const ItemValues& values, std::ostream& out);

}  // namespace hueza
