#include "export/ConfigReader.h"

#include <array>
#include <cstddef>

#include "console/Encoding.h"
#include "console/Text.h"
#include "console/Words.h"
#include "export/ConfigFormat.h"

namespace hueza {

namespace {

// Each line of the file is one of these: the slots 1A..1Z and 2A..2Z, then the keyword lines.
constexpr uint8_t SlotCount = 2 * SlotsPerBlock;
constexpr uint8_t LineKinds = SlotCount + KeywordCount;
constexpr uint8_t QuotedLength = 40;  // of a value quoted back in a message

using Message = Text<200>;
using Part = Text<96>;  // one argument of a line: a name, a number, a quoted piece, the values taken

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimEnd(std::string_view s) {
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    return TrimEnd(s);
}

// A keyword as the user reads it, without its TAB or space.
std::string_view KeywordName(const KeywordLine& line) { return TrimEnd(line.keyword); }

uint8_t LineKind(std::string_view key) {
    if (key.size() == 2 && (key[0] == '1' || key[0] == '2') && key[1] >= 'A' && key[1] <= 'Z')
        return static_cast<uint8_t>((key[0] - '1') * SlotsPerBlock + (key[1] - 'A'));
    for (uint8_t k = 0; k < KeywordCount; ++k) {
        if (KeywordName(KeywordLines[k]) == key) return static_cast<uint8_t>(SlotCount + k);
    }
    return LineKinds;
}

uint16_t KindPosition(uint8_t kind) {
    if (kind < SlotCount) {
        return SlotPosition(kind < SlotsPerBlock ? '1' : '2', static_cast<uint8_t>(kind % SlotsPerBlock));
    }
    return KeywordLines[kind - SlotCount].position;
}

// A line's argument, and whether it holds the file's own bytes.
struct Arg {
    std::string_view text;
    bool fileBytes = false;
};

// The line from its form, each %s taking the next argument, told to the report with its parts.
void Tell(ConfigReport& report, bool problem, uint16_t line, const char* form, const Arg* args, size_t count) {
    Message m;
    ConfigWords words;
    words.form = form;
    size_t next = 0;
    for (const char* c = form; *c != '\0'; ++c) {
        if (c[0] == '%' && c[1] == 's' && next < count) {
            m.Append(args[next++].text);
            ++c;
        } else {
            m.Push(*c);
        }
    }
    for (size_t i = 0; i < count && words.count < words.args.size(); ++i) {
        if (args[i].fileBytes) words.fileBytes = static_cast<uint8_t>(words.fileBytes | 1u << words.count);
        words.args[words.count++] = args[i].text;
    }
    words.english = m.View();
    if (problem) {
        report.Problem(line, words);
    } else {
        report.Note(line, words);
    }
}

Part Number(uint16_t value) {
    Part p;
    p.AppendNumber(value);
    return p;
}

void AppendName(Part& m, uint8_t kind) {
    m.Push('"');
    if (kind < SlotCount) {
        m.Push(kind < SlotsPerBlock ? '1' : '2');
        m.Push(static_cast<char>('A' + kind % SlotsPerBlock));
    } else {
        m.Append(KeywordName(KeywordLines[kind - SlotCount]));
    }
    m.Push('"');
}

// The file's own bytes, cut short where they are long; a cut never leaves half a character.
void AppendQuoted(Part& m, std::string_view text) {
    m.Push('"');
    uint8_t kept = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool lead = IsSjisLead(static_cast<uint8_t>(text[i]));
        if (kept + (lead ? 2 : 1) > QuotedLength) {
            m.Append("...");
            break;
        }
        m.Push(text[i]);
        if (lead && i + 1 < text.size()) m.Push(text[++i]);
        kept = static_cast<uint8_t>(kept + (lead ? 2 : 1));
    }
    m.Push('"');
}

// Decimal digits only. Anything past 999 stays 999, which no item takes.
bool ParseNumber(std::string_view s, uint16_t& value) {
    if (s.empty()) return false;
    uint16_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = static_cast<uint16_t>(v * 10u + static_cast<uint16_t>(c - '0'));
        if (v > 999) v = 999;
    }
    value = v;
    return true;
}

// A colour 0..7, or the colour, " + " and the sum of the effect bits the form has.
bool ParseColor(std::string_view s, uint8_t effects, uint16_t& value) {
    const size_t plus = s.find('+');
    if (plus == std::string_view::npos) return ParseNumber(s, value);
    uint16_t color = 0, high = 0;
    if (!ParseNumber(Trim(s.substr(0, plus)), color) || !ParseNumber(Trim(s.substr(plus + 1)), high)) return false;
    if (color > 7 || high == 0 || (high & ~static_cast<uint16_t>(effects)) != 0) return false;
    value = static_cast<uint16_t>(color + high);
    return true;
}

// The line of the first character beyond ASCII when every such byte is well-formed UTF-8 and one
// character at least takes three bytes, as Japanese does; 0 when the file is not UTF-8. Shift-JIS
// is almost never that: two half-width katakana can make one two-byte character, hardly more.
uint16_t Utf8Line(std::string_view content) {
    uint16_t line = 1, first = 0;
    bool wide = false;
    for (size_t i = 0; i < content.size();) {
        const uint8_t b = static_cast<uint8_t>(content[i]);
        if (b < 0x80) {
            if (b == '\n' && line < UINT16_MAX) ++line;
            ++i;
            continue;
        }
        const uint8_t length = Utf8Sequence(content.substr(i));
        if (length == 0) return 0;
        if (first == 0) first = line;
        wide = wide || length >= 3;
        i += length;
    }
    return wide ? first : 0;
}

class Reader {
public:
    Reader(const SettingsImage& image, const ItemValues& values, ConfigReport& report)
        : image_(image), values_(values), report_(report) {}

    void Line(uint16_t number, std::string_view line);
    void Finish();
    bool Good() const { return good_; }
    const SettingsImage& Image() const { return image_; }
    const ItemValues& Values() const { return values_; }

    template <typename... Args>
    void Problem(uint16_t line, const char* form, const Args&... args) {
        good_ = false;
        const std::array<Arg, sizeof...(Args)> all{Arg(args)...};
        Tell(report_, true, line, form, all.data(), all.size());
    }
    void Note(uint16_t line, const char* form) { Tell(report_, false, line, form, nullptr, 0); }

private:
    void TakeText(uint16_t line, uint8_t kind, std::string_view text, uint8_t longest, uint8_t field);
    void TakeValue(uint16_t line, uint8_t kind, std::string_view text);
    bool Stored(uint8_t item, uint8_t value);
    void AppendStorable(Part& m, uint8_t item);

    SettingsImage image_;
    ItemValues values_;
    ConfigReport& report_;
    std::array<uint16_t, LineKinds> firstOn_{};  // the line each was found on, 0 for none yet
    bool good_ = true;
};

void Reader::Line(uint16_t number, std::string_view line) {
    if (line.empty()) {
        Note(number, N_("an empty line, passed over"));
        return;
    }
    if (line[0] == ';') {  // a lone ";" is the export's own separator
        if (line.size() > 1) Note(number, N_("a comment, passed over"));
        return;
    }
    Part quoted;
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
        AppendQuoted(quoted, line);
        Problem(number, N_("not a setting (no \"=\"): %s"), Arg{quoted.View(), true});
        return;
    }
    const std::string_view key = TrimEnd(line.substr(0, equals));
    const uint8_t kind = LineKind(key);
    if (kind == LineKinds) {
        AppendQuoted(quoted, key);
        Problem(number, N_("unknown keyword %s"), Arg{quoted.View(), true});
        return;
    }
    if (firstOn_[kind] != 0) {
        Part name;
        AppendName(name, kind);
        Problem(number, N_("%s again; the first is on line %s"), Arg{name.View()}, Arg{Number(firstOn_[kind]).View()});
        return;
    }
    firstOn_[kind] = number;
    std::string_view value = line.substr(equals + 1);
    if (kind < SlotCount) {  // the slot lines have no space after "="
        TakeText(number, kind, value, SlotTextLength, SlotSize);
        return;
    }
    if (!value.empty() && value[0] == ' ') value.remove_prefix(1);
    switch (KeywordLines[kind - SlotCount].form) {
        case ValueForm::Slot: TakeText(number, kind, value, SlotTextLength, SlotSize); break;
        case ValueForm::ChildEnv:  // the export writes "0" for no text
            TakeText(number, kind, value == "0" ? std::string_view() : value, ChildEnvLength, ChildEnvLength);
            break;
        default: TakeValue(number, kind, Trim(value)); break;
    }
}

// The text, then a zero byte where the field has room; what follows that byte is left as it was.
void Reader::TakeText(uint16_t line, uint8_t kind, std::string_view text, uint8_t longest, uint8_t field) {
    if (text.size() > longest) {
        Part name;
        AppendName(name, kind);
        const Part size = Number(static_cast<uint16_t>(text.size() > UINT16_MAX ? UINT16_MAX : text.size()));
        Problem(line, N_("%s: the text is %s bytes, the field holds %s"), Arg{name.View()}, Arg{size.View()},
                Arg{Number(longest).View()});
        return;
    }
    const uint16_t position = KindPosition(kind);
    for (size_t i = 0; i < text.size(); ++i) {
        ImageByte(image_, static_cast<uint16_t>(position + i)) = static_cast<uint8_t>(text[i]);
    }
    if (text.size() < field) ImageByte(image_, static_cast<uint16_t>(position + text.size())) = 0;
}

void Reader::TakeValue(uint16_t line, uint8_t kind, std::string_view text) {
    const KeywordLine& keyword = KeywordLines[kind - SlotCount];
    const ItemFacts& item = Items[keyword.item];
    const bool color = keyword.form == ValueForm::ColorA || keyword.form == ValueForm::ColorB;
    const uint8_t effects = keyword.form == ValueForm::ColorA ? ColorAEffects : ColorBEffects;
    uint16_t value = 0;
    const bool parsed = color ? ParseColor(text, effects, value) : ParseNumber(text, value);
    const bool inRange = parsed && value >= item.itemMin && value <= item.itemMax;
    if (inRange && Stored(keyword.item, static_cast<uint8_t>(value))) {
        values_[keyword.item] = static_cast<uint8_t>(value);
        return;
    }
    Part name, quoted;
    AppendName(name, kind);
    if (inRange) {  // such as TxtLine 1, which the target stores as 0
        Part storable;
        AppendStorable(storable, keyword.item);
        Problem(line, N_("%s: %s cannot be stored; it takes %s"), Arg{name.View()}, Arg{text, true},
                Arg{storable.View()});
    } else if (text.empty()) {
        Problem(line, N_("%s: no value"), Arg{name.View()});
    } else if (!parsed) {
        AppendQuoted(quoted, text);
        Problem(line, color ? N_("%s: %s is not a colour (0 to 7, or such as 3 + 8)") : N_("%s: %s is not a number"),
                Arg{name.View()}, Arg{quoted.View(), true});
    } else {
        Part range;  // its two ends
        range.AppendNumber(item.itemMin);
        range.Append(report_.Word(N_(" to ")));
        range.AppendNumber(item.itemMax);
        Problem(line, N_("%s: %s is out of range (%s)"), Arg{name.View()}, Arg{text, true}, Arg{range.View()});
    }
}

// Whether the value comes back from the bytes the codec packs it into. The image is the reader's own:
// Finish packs every item byte again.
bool Reader::Stored(uint8_t item, uint8_t value) {
    ItemValues values = values_;
    values[item] = value;
    PackImage(values, image_);
    UnpackImage(image_, values);
    return values[item] == value;
}

// The values the item can store, as runs: "0 or 2 to 99".
void Reader::AppendStorable(Part& m, uint8_t item) {
    const ItemFacts& facts = Items[item];
    bool firstRun = true;
    for (uint16_t v = facts.itemMin; v <= facts.itemMax;) {
        if (!Stored(item, static_cast<uint8_t>(v))) {
            ++v;
            continue;
        }
        uint16_t last = v;
        while (last < facts.itemMax && Stored(item, static_cast<uint8_t>(last + 1))) ++last;
        if (!firstRun) m.Append(report_.Word(N_(" or ")));
        firstRun = false;
        m.AppendNumber(v);
        if (last != v) {
            m.Append(report_.Word(last == v + 1 ? N_(" and ") : N_(" to ")));
            m.AppendNumber(last);
        }
        v = static_cast<uint16_t>(last + 1);
    }
}

void Reader::Finish() {
    uint8_t found = 0;
    for (uint16_t line : firstOn_) found = static_cast<uint8_t>(found + (line != 0 ? 1 : 0));
    if (found == 0) {
        Problem(0, N_("no line of QK.CFG in the file"));
        return;
    }
    // A file that holds few of the lines is most likely another file: one line, not one for each.
    if (const auto missing = static_cast<uint8_t>(LineKinds - found); missing > LineKinds / 2) {
        Problem(0, N_("%s of QK.CFG's lines are missing: is this a QK.CFG?"), Arg{Number(missing).View()});
        return;
    }
    for (uint8_t kind = 0; kind < LineKinds; ++kind) {
        if (firstOn_[kind] != 0) continue;
        Part name;
        AppendName(name, kind);
        Problem(0, N_("no %s line"), Arg{name.View()});
    }
    if (good_) PackImage(values_, image_);
}

}  // namespace

bool ReadConfig(std::string_view content, SettingsImage& image, ItemValues& values, ConfigReport& report) {
    Reader reader(image, values, report);
    constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";
    const bool marked = content.substr(0, ByteOrderMark.size()) == ByteOrderMark;
    if (marked) content.remove_prefix(ByteOrderMark.size());
    if (const uint16_t line = marked ? 1 : Utf8Line(content); line != 0) {
        reader.Problem(line,
                       N_("the file is UTF-8, and QK.CFG is Shift-JIS: convert it first (iconv -f UTF-8 -t CP932)"));
    }
    uint16_t number = 0;
    for (size_t at = 0; at < content.size();) {
        size_t end = content.find('\n', at);
        if (end == std::string_view::npos) end = content.size();
        std::string_view line = content.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (number < UINT16_MAX) ++number;
        if (line.find('\0') != std::string_view::npos) {  // no export holds one
            reader.Problem(number, N_("a zero byte: this is not a text file"));
            return false;
        }
        reader.Line(number, line);
        at = end + 1;
    }
    reader.Finish();
    if (!reader.Good()) return false;
    image = reader.Image();
    values = reader.Values();
    return true;
}

}  // namespace hueza
