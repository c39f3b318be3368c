// The PC-98 keyboard as DOS delivers it: key presses waiting, the key-definition table that
// turns each into bytes (INT DCh CL=0Ch/0Dh) and the break check that makes STOP end a program.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <vector>

#include "console/Console.h"
#include "console/KeyTable.h"

namespace hueza {

// Editing keys in INT DCh order (key numbers 15h..1Fh).
enum class EditingKey : uint8_t {
    RollUp,
    RollDown,
    Insert,
    Delete,
    Up,
    Left,
    Right,
    Down,
    HomeClear,
    Help,
    ShiftHomeClear,
};

// One key press as the PC-98 keyboard delivers it.
struct PcKey {
    enum class Kind : uint8_t { Byte, Editing, Function, Stop } kind = Kind::Byte;
    uint8_t value = 0;

    static constexpr PcKey Char(uint8_t b) { return {Kind::Byte, b}; }
    static constexpr PcKey Edit(EditingKey k) { return {Kind::Editing, static_cast<uint8_t>(k)}; }
    static constexpr PcKey Func(uint8_t index) { return {Kind::Function, index}; }
    static constexpr PcKey StopKey() { return {Kind::Stop, 0}; }
    bool operator==(const PcKey&) const = default;
};

class Keyboard {
public:
    using FunctionKeyDefinition = std::array<uint8_t, FunctionKeySize>;
    using EditingKeyDefinition = std::array<uint8_t, EditingKeySize>;

    Keyboard() { ResetDefinitions(); }
    void ResetDefinitions();  // the MS-DOS power-on definitions

    void Press(const PcKey& key) { waiting_.push_back(key); }
    void Press(const std::vector<PcKey>& keys) { waiting_.insert(waiting_.end(), keys.begin(), keys.end()); }
    size_t Waiting() const { return waiting_.size(); }

    void SetBreakCheck(bool on) { breakCheck_ = on; }
    bool BreakCheck() const { return breakCheck_; }
    // The next byte a DOS key read gives, through the definition table; false when no key waits.
    // A STOP key reports stop = true instead of a byte while the break check is on.
    bool NextByte(uint8_t& byte, bool& stop);

    // INT DCh with CL=0Ch (read) or 0Dh (write) and AX the key number, 0 for all.
    void DefinitionService(Registers& regs);
    const std::array<FunctionKeyDefinition, FunctionKeyCount>& FunctionKeys() const { return functionKeys_; }
    const std::array<EditingKeyDefinition, EditingKeyCount>& EditingKeys() const { return editingKeys_; }

private:
    // The bytes a key press gives through the definition table.
    std::vector<uint8_t> BytesOf(const PcKey& key) const;

    std::array<FunctionKeyDefinition, FunctionKeyCount> functionKeys_{};
    std::array<EditingKeyDefinition, EditingKeyCount> editingKeys_{};
    std::deque<PcKey> waiting_;
    std::deque<uint8_t> pendingBytes_;  // the rest of a key's definition
    bool breakCheck_ = true;
};

}  // namespace hueza
