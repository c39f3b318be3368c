/*
 * Turns queued key presses into the bytes a DOS program reads. NextByte takes a press from the
 * queue, BytesOf looks up its definition, and the bytes then go out one per call.
 * DefinitionService reads or overwrites the same tables that BytesOf uses. The lookup happens when
 * a press leaves the queue, so a changed definition applies to presses still waiting but not to
 * bytes already pending.
 */
#include "platform/pc98/Keyboard.h"

#include <algorithm>
#include <cstring>

namespace hueza {

namespace {

// Bytes a definition sends: "0, code" for a key with no character, else up to the first 00h.
std::vector<uint8_t> DefinitionBytes(const uint8_t* def, size_t size) {
    std::vector<uint8_t> out;
    // A leading zero would otherwise count as an empty definition. {0, 3Bh, ...} gives the two
    // bytes 00h 3Bh, while {0, 0, ...} gives none.
    if (size > 1 && def[0] == 0 && def[1] != 0) return {0, def[1]};
    for (size_t i = 0; i < size && def[i] != 0; ++i) out.push_back(def[i]);
    return out;
}

void SetFunctionKey(Keyboard::FunctionKeyDefinition& key, const char* label, const char* sequence) {
    key.fill(0);
    key[0] = 0xFE;
    // Five bytes are copied whatever the label holds, so labels must be padded to five with
    // spaces. The sequence starts at byte 6, where BytesOf looks for it, and the zeros from fill()
    // end it.
    std::memcpy(&key[1], label, 5);
    std::memcpy(&key[6], sequence, std::min<size_t>(std::strlen(sequence), 9));
}

}  // namespace

void Keyboard::ResetDefinitions() {
    static const char* const labels[10] = {" C1  ", " CU  ", " CA  ", " S1  ", " SU  ",
                                           "VOID ", "NWL  ", "INS  ", "REP  ", " ^Z  "};
    static const char letters[10] = {'S', 'T', 'U', 'V', 'W', 'E', 'J', 'P', 'Q', 'Z'};
    static const char* const shiftLabels[10] = {"dir a", "dir b", "copy ", "del  ", "ren  ",
                                                "chkda", "chkdb", "type ", "date ", "time "};
    static const char* const shiftSequences[10] = {"dir a:\r",    "dir b:\r",    "copy ", "del ",   "ren ",
                                                   "chkdsk a:\r", "chkdsk b:\r", "type ", "date\r", "time\r"};
    // The plain keys take entries 0 to 9 and the shifted ones 10 to 19: for i = 0, entry 0 sends
    // 1Bh 'S' and entry 10 sends "dir a:\r".
    for (int i = 0; i < 10; ++i) {
        const char sequence[3] = {0x1B, letters[i], 0};
        SetFunctionKey(functionKeys_[static_cast<size_t>(i)], labels[i], sequence);
        SetFunctionKey(functionKeys_[static_cast<size_t>(10 + i)], shiftLabels[i], shiftSequences[i]);
    }
    // The rows must stay in the order of EditingKey, whose values are used as indexes into this
    // table.
    const std::array<EditingKeyDefinition, EditingKeyCount> editing = {{
        {0, 0, 0, 0, 0, 0},        // ROLL UP
        {0, 0, 0, 0, 0, 0},        // ROLL DOWN
        {0x1B, 0x50, 0, 0, 0, 0},  // INS
        {0x1B, 0x44, 0, 0, 0, 0},  // DEL
        {0x0B, 0, 0, 0, 0, 0},     // up
        {0x08, 0, 0, 0, 0, 0},     // left
        {0x0C, 0, 0, 0, 0, 0},     // right
        {0x0A, 0, 0, 0, 0, 0},     // down
        {0x1A, 0, 0, 0, 0, 0},     // HOME/CLR
        {0, 0, 0, 0, 0, 0},        // HELP
        {0x1E, 0, 0, 0, 0, 0},     // SHIFT+HOME/CLR
    }};
    editingKeys_ = editing;
}

std::vector<uint8_t> Keyboard::BytesOf(const PcKey& key) const {
    switch (key.kind) {
        case PcKey::Kind::Byte: return {key.value};
        case PcKey::Kind::Stop: return {3};  // CTRL+C's code, when STOP does not end the program
        case PcKey::Kind::Editing: {
            // The remainder keeps an out-of-range value inside the table by wrapping it round.
            const auto& def = editingKeys_[key.value % EditingKeyCount];
            return DefinitionBytes(def.data(), def.size());
        }
        case PcKey::Kind::Function: {
            // 0FEh first: a five-byte label, then the sequence.
            const auto& def = functionKeys_[key.value % FunctionKeyCount];
            // FEh, " C1  ", 1Bh, 53h gives 1Bh 53h: six bytes are skipped and the ten after them
            // searched for the ending zero. Without FEh the whole field is the sequence.
            return def[0] == 0xFE ? DefinitionBytes(def.data() + 6, 10) : DefinitionBytes(def.data(), def.size());
        }
    }
    return {};
}

bool Keyboard::NextByte(uint8_t& byte, bool& stop) {
    stop = false;
    // The bytes of one key go out one by one before the next key is looked at; a key with an
    // empty definition gives nothing.
    while (pendingBytes_.empty()) {
        if (waiting_.empty()) return false;
        const PcKey key = waiting_.front();
        waiting_.pop_front();
        // The byte is left unset here, so a caller must test stop before using it. With the break
        // check off, STOP goes through BytesOf like other keys and gives 03h.
        if (key.kind == PcKey::Kind::Stop && breakCheck_) {
            stop = true;
            return true;
        }
        const std::vector<uint8_t> bytes = BytesOf(key);
        pendingBytes_.insert(pendingBytes_.end(), bytes.begin(), bytes.end());
    }
    byte = pendingBytes_.front();
    pendingBytes_.pop_front();
    return true;
}

void Keyboard::DefinitionService(Registers& regs) {
    const uint8_t function = regs.Cl();
    const auto read = static_cast<uint8_t>(KeyTransfer::Read), write = static_cast<uint8_t>(KeyTransfer::Write);
    if (function != read && function != write) return;
    auto* data = static_cast<uint8_t*>(regs.data);
    if (data == nullptr) return;
    // One helper serves both directions, so reading and writing share the same layout. No buffer
    // size is passed: the caller's memory must hold the whole field, or all the fields when every
    // key is asked for.
    auto transfer = [&](uint8_t* field, size_t size, size_t offset) {
        if (function == read) {
            std::memcpy(data + offset, field, size);
        } else {
            std::memcpy(field, data + offset, size);
        }
    };
    const uint16_t key = regs.ax;
    if (key == AllKeys) {
        for (size_t i = 0; i < FunctionKeyCount; ++i)
            transfer(functionKeys_[i].data(), FunctionKeySize, i * FunctionKeySize);
        for (size_t i = 0; i < EditingKeyCount; ++i)
            transfer(editingKeys_[i].data(), EditingKeySize, EditingKeysOffset + i * EditingKeySize);
    } else if (key >= FirstFunctionKey && key < FirstFunctionKey + FunctionKeyCount) {
        // A single key's field sits at the start of the buffer, not at its place in the full
        // layout. A number in neither range moves nothing.
        transfer(functionKeys_[key - FirstFunctionKey].data(), FunctionKeySize, 0);
    } else if (key >= FirstEditingKey && key < FirstEditingKey + EditingKeyCount) {
        transfer(editingKeys_[key - FirstEditingKey].data(), EditingKeySize, 0);
    }
}

}  // namespace hueza
