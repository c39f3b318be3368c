// The configuration file read back: every value form, the problems a hand-edited or broken file
// has, and the export carried from one target to another whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

#include "Fixture.h"
#include "export/ConfigFormat.h"
#include "export/ConfigReader.h"
#include "export/Export.h"

namespace hueza {
namespace {

// A message as the tests compare it. Line counts from 1, and 0 marks a problem that belongs to no
// single line, such as a missing keyword.
struct Said {
    uint16_t line;
    std::string text;
};

// Keeps the messages in the order ReadConfig gives them, so the tests check order as well as
// wording. Only the English words are kept, copied into a string of their own.
struct Collect final : ConfigReport {
    void Problem(uint16_t line, const ConfigWords& w) override { problems.push_back({line, std::string(w.english)}); }
    void Note(uint16_t line, const ConfigWords& w) override { notes.push_back({line, std::string(w.english)}); }
    std::vector<Said> problems, notes;
};

// What [F] writes for the image, as it packs first.
std::string Exported(SettingsImage image) {
    // The image came by value, so packing here never touches the caller's. Unpacking and packing
    // again first gives the item bytes the form PackImage writes, which matters for images of
    // random bytes.
    ItemValues values{};
    UnpackImage(image, values);
    PackImage(values, image);
    ConfigText out;
    BuildConfig(image, out);
    return std::string(out.View());
}

// Splits at CR LF only, so a lone CR or LF stays inside its line. Anything after the last CR LF is
// dropped, and an empty line is kept as an empty string, so index i is line i + 1 of the file.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
        lines.push_back(text.substr(at, end - at));
    return lines;
}

// Undoes Lines: each line gets its end back, the last one too. Another end, such as a bare LF,
// gives the same content with other line ends.
std::string Joined(const std::vector<std::string>& lines, const char* end = "\r\n") {
    std::string text;
    for (const std::string& line : lines) text += line + end;
    return text;
}

using Edit = std::function<void(std::vector<std::string>&)>;

// The line that starts with the key replaced.
Edit Set(const std::string& key, const std::string& line) {
    // Key and line are captured by copy, because the edit runs long after the temporaries passed
    // to Set are gone. A key that matches no line changes nothing and raises no error, so it must
    // be spelled as the export writes it, with the tab or space that pads it.
    return [=](std::vector<std::string>& lines) {
        for (std::string& l : lines)
            if (l.starts_with(key)) l = line;
    };
}
Edit Drop(const std::string& key) {
    // Every line with this start goes, and the lines below move up, which shifts the line numbers
    // in later messages. The inner lambda may hold the key by reference, since erase_if is done
    // with it before the edit returns.
    return [=](std::vector<std::string>& lines) { std::erase_if(lines, [&](auto& l) { return l.starts_with(key); }); };
}
Edit Add(const std::string& line) {
    return [=](std::vector<std::string>& lines) { lines.push_back(line); };
}

// The outcome of one read: what ReadConfig returned, the image and values it worked on, and what
// it reported.
struct Read {
    bool ok;
    SettingsImage image;
    ItemValues values;
    Collect said;
};

// The image starts as a copy of the target and the values are unpacked from it, so both agree
// before the read. A refused read can then be checked by comparing both with the target.
Read ReadInto(const SettingsImage& target, const std::string& content) {
    Read r{false, target, {}, {}};
    UnpackImage(r.image, r.values);
    r.ok = ReadConfig(content, r.image, r.values, r.said);
    return r;
}

// The starting point of the tests with fixed expectations. Their line numbers and untouched bytes,
// such as the 6 at position 3397, depend on this image, so a change to the fixture can break them.
const SettingsImage Demo = TargetFixture::Demo().Image();

// Each case edits a fresh export of Demo, reads it back over Demo and checks chosen bytes.
// Positions count from 1.
TEST(ConfigReader, TakesEveryValueFormBackIntoTheBytesTheTargetStores) {
    struct Case {
        const char* what;
        std::vector<Edit> edits;
        std::vector<std::pair<uint16_t, uint8_t>> bytes;  // position, byte after the read
    };
    // The longest text a slot takes: 47 bytes and a zero byte make up its 48.
    const std::string long47(47, 'x');
    // In form A the sum gets bit 7 on top: 3 + 72 is 75, stored as 128 + 75 = 203. Form B stores
    // the bare sum, so 5+40 is 45. One space after the equals sign of a command is dropped and
    // further ones belong to the text: "=  vi" puts a space at 3145, v at 3146 and i at 3147.
    // ChildEnv has no room for a zero byte after five characters, so 12345 fills 429 to 433.
    const Case cases[] = {
        {"plain", {Set("info1\t", "info1\t= 3"), Set("Green\t", "Green\t= 15")}, {{3397, 3}, {3388, 15}}},
        {"back: analog is stored as 3", {Set("back\t", "back\t= 2")}, {{3387, 3}}},
        {"back off", {Set("back\t", "back\t= 0")}, {{3387, 0}}},
        {"colour form A with its frame bit", {Set("wind\t", "wind\t= 3 + 72")}, {{3394, 128 + 75}}},
        {"colour form A alone", {Set("popup\t", "popup\t= 5")}, {{3396, 128 + 5}}},
        {"colour form B, two columns", {Set("title\t", "title\t= 0 +  8")}, {{3395, 8}}},
        {"colour form B, any spacing",
         {Set("func\t", "func\t= 5+40"), Set("select\t", "select\t=  2 + 56 ")},
         {{3409, 45}, {3410, 58}}},
        {"switches into their bits",
         {Set("second\t", "second\t= 0"), Set("SideLine", "SideLine= 1")},
         {{426, 0x02 | 0x01 | 0x40 | 0x80}}},
        {"space and ems40 share a byte", {Set("space\t", "space\t= 1"), Set("ems40\t", "ems40\t= 0")}, {{3413, 1}}},
        {"TxtLine counts from 1", {Set("TxtLine ", "TxtLine = 25")}, {{422, 24}}},
        {"TxtLine 0", {Set("TxtLine ", "TxtLine = 0")}, {{422, 0}}},
        {"a slot text and its zero byte", {Set("1A\t", "1A\t=C:\\DOS")}, {{649, 'C'}, {654, 'S'}, {655, 0}}},
        {"an empty slot", {Set("2A\t", "2A\t=")}, {{1897, 0}, {1898, '.'}}},  // what follows the zero stays
        {"47 bytes fill a slot", {Set("2B\t", "2B\t=" + long47)}, {{1945, 'x'}, {1991, 'x'}, {1992, 0}}},
        {"a command text keeps its own spaces", {Set("editor\t", "editor\t=  vi")}, {{3145, ' '}, {3147, 'i'}}},
        {"an empty command", {Set("arc\t", "arc\t= ")}, {{3193, 0}}},
        {"ChildEnv 0 is no text", {Set("ChildEnv", "ChildEnv= 0")}, {{429, 0}, {430, '0'}}},
        {"ChildEnv fills its five bytes", {Set("ChildEnv", "ChildEnv= 12345")}, {{429, '1'}, {433, '5'}}},
        {"comments, empty lines and any order",
         {Add(";mine"), Add(""), [](auto& l) { std::reverse(l.begin(), l.end()); }},
         {{3397, 6}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> lines = Lines(Exported(Demo));
        for (const Edit& e : c.edits) e(lines);
        const Read r = ReadInto(Demo, Joined(lines));
        // The message looks at the first problem only if there is one, as a read could fail
        // without reporting any.
        ASSERT_TRUE(r.ok) << (r.said.problems.empty() ? "" : r.said.problems[0].text);
        for (auto [position, byte] : c.bytes) EXPECT_EQ(ImageByte(r.image, position), byte) << "position " << position;
        // The values are what the image now holds.
        ItemValues unpacked{};
        // Values are compared with a fresh unpack, so a reader that changed the image but returned
        // stale or unconverted values would fail here.
        UnpackImage(r.image, unpacked);
        EXPECT_EQ(r.values, unpacked);
    }
}

TEST(ConfigReader, TakesLfAloneAsALineEnd) {
    // The same lines are read once with LF and once with CR LF, and both must give the same image.
    const Read lf = ReadInto(Demo, Joined(Lines(Exported(Demo)), "\n"));
    EXPECT_TRUE(lf.ok);
    EXPECT_EQ(lf.image, ReadInto(Demo, Exported(Demo)).image);
}

TEST(ConfigReader, NotesACommentAndAnEmptyLineOnTheirLines) {
    std::vector<std::string> lines = Lines(Exported(Demo));
    lines.insert(lines.begin() + 2, ";mine");
    lines.insert(lines.begin() + 3, "");
    const Read noted = ReadInto(Demo, Joined(lines));
    EXPECT_TRUE(noted.ok);
    // Exactly two notes also means that none of the export's own lines is noted.
    ASSERT_EQ(noted.said.notes.size(), 2u);
    EXPECT_EQ(noted.said.notes[0].line, 3);
    EXPECT_EQ(noted.said.notes[1].line, 4);
}

TEST(ConfigReader, EveryProblemIsToldWithItsLineAndNothingChanges) {
    struct Case {
        const char* what;
        std::vector<Edit> edits;
        std::vector<Said> problems;
    };
    // A colour can fail in two ways. 3 + 80 has the right form, but 83 is above 79, so it is out
    // of range; 3 + 4 is no colour at all, as 4 is not a multiple of 8. TxtLine 1 is refused
    // because counting from 1 would store it as 0, the byte that already means 0. The explicit
    // length 6 in the zero byte case keeps that byte in the string, which would otherwise end at
    // the A.
    const Case cases[] = {
        {"out of range", {Set("mode\t", "mode\t= 0")}, {{100, "\"mode\": 0 is out of range (1 to 5)"}}},
        {"a colour beyond its item",
         {Set("wind\t", "wind\t= 3 + 80")},
         {{68, "\"wind\": 3 + 80 is out of range (0 to 79)"}}},
        {"a big number", {Set("info1\t", "info1\t= 100000")}, {{72, "\"info1\": 100000 is out of range (0 to 7)"}}},
        {"not a colour",
         {Set("wind\t", "wind\t= 3 + 4"), Set("popup\t", "popup\t= 9 + 8"), Set("title\t", "title\t= 1 + 256")},
         {{68, "\"wind\": \"3 + 4\" is not a colour (0 to 7, or such as 3 + 8)"},
          {69, "\"title\": \"1 + 256\" is not a colour (0 to 7, or such as 3 + 8)"},
          {70, "\"popup\": \"9 + 8\" is not a colour (0 to 7, or such as 3 + 8)"}}},
        {"form A has no bit 7",
         {Set("wind\t", "wind\t= 0 + 128")},
         {{68, "\"wind\": \"0 + 128\" is not a colour (0 to 7, or such as 3 + 8)"}}},
        {"not a number",
         {Set("Green\t", "Green\t= -1"), Set("Red\t", "Red\t= ")},
         {{64, "\"Green\": \"-1\" is not a number"}, {65, "\"Red\": no value"}}},
        {"a missing keyword and slot",
         {Drop("mode\t"), Drop("2Z\t")},
         {{0, "no \"2Z\" line"}, {0, "no \"mode\" line"}}},
        {"a duplicate", {Add("mode\t= 3")}, {{104, "\"mode\" again; the first is on line 100"}}},
        {"a slot line twice", {Add("1A\t=C:\\")}, {{104, "\"1A\" again; the first is on line 1"}}},
        {"a value in range the item cannot store",
         {Set("TxtLine ", "TxtLine = 1")},
         {{102, "\"TxtLine\": 1 cannot be stored; it takes 0 or 2 to 99"}}},
        {"a slot text too long",
         {Set("1B\t", "1B\t=" + std::string(48, 'y'))},
         {{2, "\"1B\": the text is 48 bytes, the field holds 47"}}},
        {"a ChildEnv too long",
         {Set("ChildEnv", "ChildEnv= 123456")},
         {{103, "\"ChildEnv\": the text is 6 bytes, the field holds 5"}}},
        {"an unknown keyword", {Add("colour\t= 3")}, {{104, "unknown keyword \"colour\""}}},
        {"a keyword in the wrong case",
         {Set("Green\t", "green\t= 4")},
         {{64, "unknown keyword \"green\""}, {0, "no \"Green\" line"}}},
        {"not a setting", {Add("[QK98]")}, {{104, "not a setting (no \"=\"): \"[QK98]\""}}},
        {"UTF-8 by mistake",
         {Set("1G\t", "1G\t=A:\\\xE6\x96\x87\xE6\x9B\xB8")},  // A:\文書 in UTF-8
         {{7, "the file is UTF-8, and QK.CFG is Shift-JIS: convert it first (iconv -f UTF-8 -t CP932)"}}},
        {"a byte-order mark",
         {[](auto& l) { l[0] = "\xEF\xBB\xBF" + l[0]; }},
         {{1, "the file is UTF-8, and QK.CFG is Shift-JIS: convert it first (iconv -f UTF-8 -t CP932)"}}},
        {"a zero byte", {Set("1C\t", std::string("1C\t=A\0B", 6))}, {{3, "a zero byte: this is not a text file"}}},
        {"no line of it at all",
         {[](auto& l) {
             // Neither line is a setting, so both are named, and one closing message stands in for
             // a list of all the missing keywords.
             l = {"hello", "world"};
         }},
         {{1, "not a setting (no \"=\"): \"hello\""},
          {2, "not a setting (no \"=\"): \"world\""},
          {0, "no line of QK.CFG in the file"}}},
        {"almost none of its lines",
         {[](auto& l) { l.resize(3); }},
         {{0, "90 of QK.CFG's lines are missing: is this a QK.CFG?"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> lines = Lines(Exported(Demo));
        for (const Edit& e : c.edits) e(lines);
        const Read r = ReadInto(Demo, Joined(lines));
        EXPECT_FALSE(r.ok);
        // One bad line refuses the whole file: image and values must equal Demo even though the
        // other lines were good.
        EXPECT_EQ(r.image, Demo);
        ItemValues values{};
        UnpackImage(Demo, values);
        EXPECT_EQ(r.values, values);
        // Stops the test on a different count, so the loop below never indexes past the reported
        // problems.
        ASSERT_EQ(r.said.problems.size(), c.problems.size());
        for (size_t i = 0; i < c.problems.size(); ++i) {
            EXPECT_EQ(r.said.problems[i].line, c.problems[i].line) << c.problems[i].text;
            EXPECT_EQ(r.said.problems[i].text, c.problems[i].text);
        }
    }
}

// Shift-JIS is taken as it is, even two half-width katakana that read as one UTF-8 character.
TEST(ConfigReader, TakesShiftJisThatLooksLikeUtf8AsItIs) {
    for (const char* text : {"\xB6\xDA\xDD\xC4", "\xC3\xBD"}) {  // ｶﾚﾝﾄ, ﾃｽ
        // 649 + 48 * 6 = 937 is slot 1G, emptied so that whatever Demo has there plays no part in
        // how the bytes of slot 1A are judged.
        const SettingsImage image = TargetFixture::Demo().Text(649 + 48 * 6, "").Text(649, text).Image();
        const Read sjis = ReadInto(Demo, Exported(image));
        EXPECT_TRUE(sjis.ok) << text;
        EXPECT_EQ(SlotText(sjis.image, 649), text);
    }
}

// Up to half of the lines missing, each is named; past that the file is most likely another, and
// one line says so.
TEST(ConfigReader, MoreThanHalfOfTheLinesMissingAreToldInOneLine) {
    // The export has 93 lines that are not comments, so half is 46.5: 46 missing are still named
    // one by one, 47 are not.
    for (const size_t missing : {46u, 47u}) {
        SCOPED_TRACE(missing);
        std::vector<std::string> lines = Lines(Exported(Demo));
        // Takes the first line that is not a comment each time, so the settings go from the top
        // and 1A is the first one missed.
        for (size_t i = 0; i < missing; ++i)
            lines.erase(std::find_if(lines.begin(), lines.end(), [](auto& l) { return !l.starts_with(";"); }));
        const Read r = ReadInto(Demo, Joined(lines));
        EXPECT_FALSE(r.ok);
        if (missing == 46) {
            ASSERT_EQ(r.said.problems.size(), 46u);
            EXPECT_EQ(r.said.problems[0].text, "no \"1A\" line");
        } else {
            ASSERT_EQ(r.said.problems.size(), 1u);
            EXPECT_EQ(r.said.problems[0].text, "47 of QK.CFG's lines are missing: is this a QK.CFG?");
        }
    }
}

// A target of random bytes with random in-range values, and texts of every length; no text holds
// a LF, which would end its line in the file.
SettingsImage RandomTarget(std::mt19937& random) {
    SettingsImage image{};
    for (uint8_t& b : image) b = static_cast<uint8_t>(random());
    // Only the ChildEnv bytes, 429 to 433, and the slots are changed; the bytes between them may
    // keep a LF, as they hold no exported text.
    for (uint16_t p = 429; p <= 3384; ++p) {
        if ((p <= 433 || p >= FirstSlotBlock) && ImageByte(image, p) == '\n') ImageByte(image, p) = '\v';
    }
    // About half the slots get a zero byte at a random offset, so short and empty texts occur
    // often. The others mostly run to the full length, since a random byte is rarely zero.
    for (uint16_t slot = FirstSlotBlock; slot < 3385; slot += SlotSize) {
        if (random() % 2 == 0) ImageByte(image, static_cast<uint16_t>(slot + random() % SlotSize)) = 0;
    }
    if (random() % 2 == 0) ImageByte(image, static_cast<uint16_t>(429 + random() % ChildEnvLength)) = 0;
    // The remainder is taken over the size of the range, both ends included: 1 to 5 gives 1 +
    // random() % 5. Packing comes last, so that the random bytes drawn above cannot replace an
    // item's value.
    ItemValues values{};
    for (uint8_t i = 0; i < ItemCount; ++i)
        values[i] = static_cast<uint8_t>(Items[i].itemMin + random() % (Items[i].itemMax - Items[i].itemMin + 1));
    PackImage(values, image);
    return image;
}

// The first target's export applied to a second makes the second export the same file, and
// leaves every byte the file does not hold as the second's save would have it.
TEST(ConfigReader, AnExportAppliedToAnotherTargetMakesItExportTheSameFile) {
    // The fixed seed gives the same targets on every run, so the run number in a failure message
    // is enough to find the case again.
    std::mt19937 random(1742);
    for (int run = 0; run < 2000; ++run) {
        const SettingsImage a = RandomTarget(random), b = RandomTarget(random);
        const std::string config = Exported(a);
        Read r = ReadInto(b, config);
        ASSERT_TRUE(r.ok) << "run " << run << ": line " << r.said.problems[0].line << ": " << r.said.problems[0].text;
        // Checks the file as a whole; the byte comparison below also finds changes in places the
        // export does not show.
        ASSERT_EQ(Exported(r.image), config) << "run " << run;

        // What the export does not hold stays b's: past each text's zero byte, and every byte of
        // the image outside the item bytes and the texts.
        SettingsImage expected = b;
        // The text (at most longest bytes), then a zero byte where the field has room.
        const auto text = [&](uint16_t position, uint16_t longest, uint16_t field) {
            // If a's slot holds AB, then A, B and a zero are written and the other 45 bytes stay
            // b's. A slot always gets its zero, as 47 is less than 48; a ChildEnv of five
            // characters gets none, as i has reached the field's end.
            uint16_t i = 0;
            for (; i < longest && ImageByte(a, static_cast<uint16_t>(position + i)) != 0; ++i)
                ImageByte(expected, static_cast<uint16_t>(position + i)) =
                    ImageByte(a, static_cast<uint16_t>(position + i));
            if (i < field) ImageByte(expected, static_cast<uint16_t>(position + i)) = 0;
        };
        for (uint16_t slot = FirstSlotBlock; slot < 3385; slot += SlotSize) text(slot, SlotTextLength, SlotSize);
        text(ChildEnvPosition, ChildEnvLength, ChildEnvLength);
        // A ChildEnv of "0" is written as no text: the export writes "0" for none.
        if (ImageByte(a, ChildEnvPosition) == '0' && ImageByte(a, ChildEnvPosition + 1) == 0)
            ImageByte(expected, ChildEnvPosition) = 0;
        // The items are a's but are packed onto b's bytes, so whatever PackImage leaves alone
        // keeps b's value.
        ItemValues values{};
        UnpackImage(a, values);
        PackImage(values, expected);
        // Runs over the entire image, so a stray write anywhere in it shows up with its position.
        for (uint16_t p = 1; p <= ImageSize; ++p)
            ASSERT_EQ(ImageByte(r.image, p), ImageByte(expected, p)) << "run " << run << " position " << p;
    }
}

}  // namespace
}  // namespace hueza
