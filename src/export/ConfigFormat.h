// The configuration file's lines: where each takes its value from and in which form. The export
// writes them and the reader takes them back, so both read this one table.
#pragma once

#include <cstdint>
#include <string_view>

#include "settings/Settings.h"

namespace hueza {

inline constexpr uint16_t FirstSlotBlock = 649, SecondSlotBlock = 1897, SlotSize = 48;
inline constexpr uint8_t SlotsPerBlock = 26;
inline constexpr uint8_t SlotTextLength = SlotSize - 1;  // the 48th byte is never read
inline constexpr uint8_t ChildEnvLength = 5;

// The lines describe the bytes of the packed image in the file's own forms, not the values the editor
// shows, so a byte outside its item's range is written as the file format takes it. That is why some
// forms differ from the codec's: "back" says 2 for every byte above 1, a switch says 1 when any of its
// item's bits is set (the codec reads Space's two bits and Ems40's six as numbers, and Cursor's byte as
// it stands), the colour forms split the effect bits from the colour, and TxtLine counts on past 255
// where the item's 8-bit value wraps to 0.
enum class ValueForm : uint8_t { Slot, Plain, Back, ColorA, ColorB, Bits, TextLine, ChildEnv };

// The colour forms' effect bits: form A leaves bit 7 out, form B counts it.
inline constexpr uint8_t ColorAEffects = 0x78, ColorBEffects = 0xF8;

inline constexpr uint8_t NoItem = 0xFF;

struct KeywordLine {
    std::string_view keyword;  // exactly as stored, with its TAB or space
    uint16_t position;
    ValueForm form;
    uint8_t mask;         // Bits: the line says 1 when any of these bits is set
    uint8_t item;         // whose value the line holds, or NoItem for a text
    bool separatorAfter;  // a ";" line follows
};

constexpr KeywordLine SlotLine(std::string_view keyword, uint16_t position) {
    return {keyword, position, ValueForm::Slot, 0, NoItem, false};
}
constexpr KeywordLine ItemLine(std::string_view keyword, uint8_t item, ValueForm form, bool separatorAfter = false) {
    return {keyword, Items[item].position, form, Items[item].mask, item, separatorAfter};
}

inline constexpr uint8_t KeywordCount = 41;
inline constexpr KeywordLine KeywordLines[KeywordCount] = {
    SlotLine("editor\t", 3145),
    SlotLine("arc\t", 3193),
    SlotLine("lzs\t", 3241),
    SlotLine("lzh\t", 3289),
    SlotLine("pack\t", 3337),
    ItemLine("yes\t", Item::YesNo, ValueForm::Plain),
    ItemLine("click\t", Item::Click, ValueForm::Plain),
    ItemLine("back\t", Item::Back, ValueForm::Back, true),
    ItemLine("Green\t", Item::Green, ValueForm::Plain),
    ItemLine("Red\t", Item::Red, ValueForm::Plain),
    ItemLine("Blue\t", Item::Blue, ValueForm::Plain, true),
    ItemLine("wind\t", Item::Frame, ValueForm::ColorA),
    ItemLine("title\t", Item::TitleTime, ValueForm::ColorB),
    ItemLine("popup\t", Item::Popup, ValueForm::ColorA, true),
    ItemLine("info1\t", Item::Information1, ValueForm::Plain),
    ItemLine("info2\t", Item::Information2, ValueForm::Plain),
    ItemLine("attrib\t", Item::FileAttribute, ValueForm::Plain),
    ItemLine("system\t", Item::FileSystem, ValueForm::Plain),
    ItemLine("hidden\t", Item::FileHidden, ValueForm::Plain),
    ItemLine("readon\t", Item::FileReadOnly, ValueForm::Plain),
    ItemLine("normal\t", Item::FileNormal, ValueForm::Plain),
    ItemLine("label\t", Item::VolumeLabel, ValueForm::Plain),
    ItemLine("dir1\t", Item::Directory, ValueForm::Plain),
    ItemLine("dir2\t", Item::CurrentDirectory, ValueForm::Plain),
    ItemLine("view\t", Item::ViewHelp, ValueForm::Plain),
    ItemLine("tree\t", Item::Tree, ValueForm::Plain, true),
    ItemLine("func\t", Item::Function, ValueForm::ColorB),
    ItemLine("select\t", Item::Select, ValueForm::ColorB),
    ItemLine("input\t", Item::Input, ValueForm::ColorB, true),
    ItemLine("cursor\t", Item::Cursor, ValueForm::Bits),
    ItemLine("line\t", Item::ViewLines, ValueForm::Bits),
    ItemLine("viewCR\t", Item::ViewLineEnd, ValueForm::Bits),
    ItemLine("small\t", Item::BigSmall, ValueForm::Bits),
    ItemLine("second\t", Item::TimeSecond, ValueForm::Bits),
    ItemLine("search\t", Item::SearchMode, ValueForm::Bits, true),
    ItemLine("SideLine", Item::SideLine, ValueForm::Bits),
    ItemLine("space\t", Item::Space, ValueForm::Bits),
    ItemLine("ems40\t", Item::Ems40, ValueForm::Bits, true),
    ItemLine("mode\t", Item::DisplayMode, ValueForm::Plain, true),
    ItemLine("TxtLine ", Item::TextLine, ValueForm::TextLine),
    {"ChildEnv", ChildEnvPosition, ValueForm::ChildEnv, 0, NoItem, false},
};

// The first slot of a block: digit '1' or '2'.
constexpr uint16_t SlotPosition(char digit, uint8_t slot) {
    return static_cast<uint16_t>((digit == '1' ? FirstSlotBlock : SecondSlotBlock) + SlotSize * slot);
}

}  // namespace hueza
