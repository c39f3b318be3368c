/*
 * Puts a target's settings into words: one target as a listing or JSON, two as the differences
 * between them. Numeric items are compared through their unpacked values, texts straight from the
 * image bytes, and ListOwnBits covers the changed bits that no changed item accounts for. The
 * tables of colours, effects and choices feed the listing, while text from the target passes
 * through Show to become UTF-8.
 */
#include "frontdoor/BatchShow.h"

#include <cstdio>
#include <cstring>
#include <ostream>
#include <utility>

#include "export/ConfigFormat.h"
#include "platform/pc98/CodePage.h"

namespace hueza {

namespace {

constexpr std::string_view Arrow = " \xE2\x86\x92 ";  // →

// The range a second Shift-JIS byte may take; 0x7F lies inside it but is excluded. It overlaps
// ASCII from 0x40 up, so a byte can be judged as a trail only right after a lead.
bool IsSjisTrail(uint8_t b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }

std::string_view Label(uint8_t item) {
    // Drops the padding after the label, so that ListChanges can put its colon directly behind the
    // name.
    std::string_view label = Items[item].label;
    while (!label.empty() && label.back() == ' ') label.remove_suffix(1);
    return label;
}

// An item's key in --print --json: QK.CFG's own keyword for it, as stable as the file format,
// where the screen's label is not (it spells "Serach Mode").
constexpr std::string_view JsonKey(uint8_t item) {
    // The keyword is cut at its first tab or space; one with neither is returned whole.
    for (const KeywordLine& line : KeywordLines)
        if (line.item == item) return line.keyword.substr(0, line.keyword.find_first_of("\t "));
    return {};
}

// So every item has its keyword, once: no item needs a name of HUEZA's own.
constexpr bool EveryItemKeyedOnce() {
    for (uint8_t item = 0; item < ItemCount; ++item) {
        uint8_t lines = 0;
        for (const KeywordLine& line : KeywordLines) lines = static_cast<uint8_t>(lines + (line.item == item ? 1 : 0));
        if (lines != 1) return false;
    }
    return true;
}
// Stops the build when an item has no keyword line or two of them. JsonKey relies on this: a
// missing line would give an empty key, and with two the later one would be ignored.
static_assert(EveryItemKeyedOnce());

// Target colour numbers in the PC-98 order, and the effect bits a colour value adds.
constexpr const char* ColorNames[8] = {"black", "blue", "red", "magenta", "green", "cyan", "yellow", "white"};
// Each bit is tested on its own, so effects combine, and they are named in this order.
constexpr std::pair<uint8_t, const char*> Effects[] = {
    {8, "reverse"}, {16, "blink"}, {32, "underline"}, {64, "no ruled lines"}, {128, "bit 7"}};

// What each choice of the other items means, as their help lines on the screen say it. A level
// (0-15) and a row count are their own numbers; a value the help line lists no meaning for has none.
struct ChoiceWords {
    uint8_t item;
    uint8_t value;
    std::string_view words;
};
// Looked up by item and value together; a pair not listed here is printed by Print as its bare
// number.
constexpr ChoiceWords Choices[] = {
    {Item::Back, 0, "no background"},
    {Item::Back, 1, "digital background"},
    {Item::Back, 2, "analog background"},
    {Item::YesNo, 0, "Return is not taken for Y"},
    {Item::YesNo, 1, "Return is taken for Y"},
    {Item::Click, 0, "no click"},
    {Item::Click, 1, "a click as the cursor moves"},
    {Item::Cursor, 0, "reverse"},
    {Item::Cursor, 1, "underline"},
    {Item::Space, 0, "Space marks and unmarks"},
    {Item::Space, 1, "Space starts the shell"},
    {Item::ViewLines, 0, "25 lines"},
    {Item::ViewLines, 1, "20 lines"},
    {Item::ViewLineEnd, 0, "line ends marked"},
    {Item::ViewLineEnd, 1, "line ends not marked"},
    {Item::BigSmall, 0, "names in capitals"},
    {Item::BigSmall, 1, "names in small letters"},
    {Item::DisplayMode, 1, "1 column"},
    {Item::DisplayMode, 2, "2 columns"},
    {Item::DisplayMode, 3, "3 columns"},
    {Item::DisplayMode, 5, "5 columns"},
    {Item::SearchMode, 0, "case told apart"},
    {Item::SearchMode, 1, "case ignored"},
    {Item::TimeSecond, 0, "no seconds"},
    {Item::TimeSecond, 1, "seconds shown"},
    {Item::SideLine, 0, "no side lines"},
    {Item::SideLine, 1, "side lines shown"},
    {Item::Ems40, 0, "EMS not used"},
    {Item::Ems40, 1, "EMS used"},
    {Item::TextLine, 0, "the usual 25 rows"},
};

std::string_view ValueWords(uint8_t item, uint8_t value) {
    for (const ChoiceWords& choice : Choices)
        if (choice.item == item && choice.value == value) return choice.words;
    return {};
}

// The low three bits pick the colour and the rest add effects: 13 is 5 + 8, so it reads "cyan,
// reverse".
std::string ColorWords(uint8_t value) {
    std::string words = ColorNames[value & 7];
    for (const auto& [bit, word] : Effects) {
        if ((value & bit) != 0) words += std::string(", ") + word;
    }
    return words;
}

}  // namespace

// Control bytes become hex escapes, so a line feed shows as \x0A and cannot break the output line.
// With quoted set, quotes and backslashes inside the text are escaped too, which keeps a real
// backslash apart from an escape.
std::string Show(std::string_view sjis, bool quoted) {
    std::string out;
    if (quoted) out += '"';
    for (size_t i = 0; i < sjis.size(); ++i) {
        const auto b = static_cast<uint8_t>(sjis[i]);
        if (b < 0x20 || b == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\x%02X", b);
            out += escaped;
        } else if (b < 0x80) {  // ASCII as it is: a backslash stays one
            if (quoted && (b == '"' || b == '\\')) out += '\\';
            out += static_cast<char>(b);
        } else if (!IsSjisLead(b)) {
            // A high byte that starts no pair is a character by itself and is converted alone.
            out += SjisToUtf8(sjis.substr(i, 1));
        } else if (i + 1 < sjis.size() && IsSjisTrail(static_cast<uint8_t>(sjis[i + 1]))) {
            // The increment inside the call skips the trail byte, which the loop would otherwise
            // read as a new character.
            out += SjisToUtf8(sjis.substr(i++, 2));
        } else {  // a lead byte without its trail byte is shown as a byte, and never takes what follows
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\x%02X", b);
            out += escaped;
        }
    }
    if (quoted) out += '"';
    return out;
}

int Print(const Operand& target, bool json, std::ostream& out) {
    if (json) out << "{\n";
    for (uint8_t item = 0; item < ItemCount; ++item) {
        const uint8_t value = target.values[item];
        if (json) {
            // JSON allows no comma after the final member, hence the test against Item::Last.
            out << "  \"" << JsonKey(item) << "\": " << int(value) << (item < Item::Last ? ",\n" : "\n");
            continue;
        }
        const std::string number = std::to_string(value);
        // Right-aligns the number in four columns: 7 gets three spaces, 255 gets one. A byte has
        // at most three digits, so the subtraction cannot go below one.
        out << Show(Items[item].label) << std::string(4 - number.size(), ' ') << number;
        if (Items[item].isColorItem) out << "  " << ColorWords(value);
        if (const std::string_view words = ValueWords(item, value); !words.empty()) out << "  " << words;
        out << '\n';
    }
    if (json) out << "}\n";
    return 0;
}

// The result matters beyond the listing: Apply skips the save when it is false, and Diff makes its
// exit status from it. A new kind of setting has to be compared here too, or a change to it alone
// would not be saved.
bool ListChanges(const Operand& from, const SettingsImage& image, const ItemValues& values, std::ostream& out) {
    bool any = false;
    for (uint8_t item = 0; item < ItemCount; ++item) {
        if (from.values[item] == values[item]) continue;
        out << Show(Label(item)) << ": " << int(from.values[item]) << Arrow << int(values[item]) << '\n';
        any = true;
    }
    const auto text = [&](const std::string& name, uint16_t position, uint8_t longest) {
        const auto at = [&](const SettingsImage& i) {
            // Positions count from 1, so position 1 is index 0 of the image.
            const char* start = reinterpret_cast<const char*>(&i[position - 1u]);
            // The text ends at its first zero byte, or at the field's full length if there is
            // none. Bytes after that zero are not compared, so leftovers there do not count as a
            // change.
            return std::string_view(start, ::strnlen(start, longest));
        };
        if (at(from.read.bytes) == at(image)) return;
        out << name << ": " << Show(at(from.read.bytes), true) << Arrow << Show(at(image), true) << '\n';
        any = true;
    };
    for (char digit : {'1', '2'}) {
        for (uint8_t slot = 0; slot < SlotsPerBlock; ++slot) {
            // Builds the two-character name from the block digit and the slot's letter: slot 0 of
            // block 1 is "1A".
            text(std::string{digit, static_cast<char>('A' + slot)}, SlotPosition(digit, slot), SlotTextLength);
        }
    }
    for (const KeywordLine& line : KeywordLines) {
        const std::string name(line.keyword.substr(0, line.keyword.find_first_of("\t ")));
        if (line.form == ValueForm::Slot) text(name, line.position, SlotTextLength);
        if (line.form == ValueForm::ChildEnv) text(name, line.position, ChildEnvLength);
    }
    return any;
}

// Compares the image bytes behind the items bit by bit and lists the differing bits that lie
// outside the masks of changed items, since ListChanges has already reported those items.
void ListOwnBits(const Operand& from, const SettingsImage& image, const ItemValues& values, std::ostream& out) {
    for (uint8_t item = 0; item < ItemCount; ++item) {
        const uint16_t position = Items[item].position;
        bool first = true;
        uint8_t changed = 0;  // the bits of the byte that changed items hold
        for (uint8_t other = 0; other < ItemCount; ++other) {
            if (Items[other].position != position) continue;
            // Turns false when an item with a lower number uses the same byte, so the byte is
            // handled at its first item.
            first = first && other >= item;
            if (from.values[other] != values[other]) changed = static_cast<uint8_t>(changed | Items[other].mask);
        }
        if (!first) continue;  // a shared byte once
        // With 0x12 before and 0x1A after, the XOR is 0x08. Bit 3 is listed as 0 → 1, unless a
        // changed item's mask holds it, which clears it here.
        const uint8_t own =
            static_cast<uint8_t>((ImageByte(from.read.bytes, position) ^ ImageByte(image, position)) & ~changed);
        for (uint8_t bit = 0; bit < 8; ++bit) {
            if ((own >> bit & 1) == 0) continue;
            out << "byte " << position << ", bit " << int(bit) << ": "
                << (ImageByte(from.read.bytes, position) >> bit & 1) << Arrow << (ImageByte(image, position) >> bit & 1)
                << " (as every save writes it)\n";
        }
    }
}

}  // namespace hueza
