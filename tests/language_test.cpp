// HUEZA's own lines in the user's language: Japanese from the catalogue under a Japanese UTF-8
// locale, English byte for byte where Japanese cannot be shown; the line filler under them.
#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <filesystem>
#include <string>
#include <vector>

#include "Fixture.h"
#include "Harness.h"
#include "PlainRun.h"
#include "Pty.h"
#include "disk/DiskImages.h"
#include "platform/pc98/HostWords.h"

namespace hueza::test {
namespace {

// A locale as the user sets it, with nothing of the test's own around it.
std::vector<std::string> Locale(std::vector<std::string> set) {
    std::vector<std::string> env = {"LANGUAGE=", "LC_ALL=", "LC_MESSAGES=", "LC_CTYPE=", "LANG="};
    env.insert(env.end(), set.begin(), set.end());
    return env;
}

bool Installed(const char* name) {
    const locale_t l = ::newlocale(LC_ALL_MASK, name, nullptr);
    if (l != nullptr) ::freelocale(l);
    return l != nullptr;
}

// A target of another version, and one to refuse an OUT beside.
void PrepareTargets(const Harness& h) {
    TargetFixture::Demo().WriteTo(h.Path("QK98.COM"));
    TargetFixture::Demo().Raw(SignaturePosition, "QK98.COM 2.41 ").WriteTo(h.Path("OLD.COM"));
    h.WriteFile("mine.cfg", {'x'});
}

// The disk layer's reasons: a 2HD floppy holding the target whose chain is cut after its first
// cluster, one whose root directory has no slot left, a file named as a D88 that is none, and a
// 1.44 MB floppy without a file system to search.
void PrepareImages(const Harness& h) {
    using namespace disk::images;
    setenv("MTOOLS_SKIP_CHECK", "1", 1);
    for (const char* name : {"cut.hdm", "root.hdm"}) {
        Must(std::string(HUEZA_DISK_IMAGE " volume hdm ") + Quote(h.Path(name)));
        Must("mcopy -i " + Quote(h.Path(name)) + " " + Quote(h.Path("QK98.COM")) + " ::/QK98.COM");
    }
    Bytes cut = ReadAll(h.Path("cut.hdm"));
    SetFat12(cut, 2, 0xFFF);
    WriteAll(h.Path("cut.hdm"), cut);
    Must("for f in $(seq 0 190); do mcopy -i " + Quote(h.Path("root.hdm")) + " " + Quote(h.Path("mine.cfg")) +
         " ::/F$f; done");
    h.WriteFile("bad.d88", std::vector<uint8_t>(5000, 0));
    h.WriteFile("blank.img", std::vector<uint8_t>(1474560, 0));
}

TEST(Language, TheMainLinesAreJapaneseUnderAJapaneseLocale) {
    if (!Installed("ja_JP.UTF-8")) GTEST_SKIP() << "no ja_JP.UTF-8 (tools/setup/ensure test makes it)";
    struct Case {
        std::vector<std::string> args;
        int code;
        bool out;           // on standard output, else standard error
        std::string start;  // what it begins with
    };
    const std::string usage = "（使い方は hueza --help で表示されます）\n";
    const Case cases[] = {
        {{"--help"}, 0, true, "使い方：hueza [FILE]\n        hueza --print [--json] FILE\n"},
        {{"--version"}, 0, true, "hueza " HUEZA_VERSION "\nPC-98 用ファイラー QK98.COM 2.42 の設定を編集します\n"},
        {{"--x"},
         2,
         false,
         "hueza: 知らないオプション '--x' です。その名前のファイルは ./--x と書くか、-- の後に書いてください" + usage},
        {{"--print", "QK98.COM", "B"},
         2,
         false,
         "hueza: --print に指定するのは FILE です。'B' が一つ多すぎます" + usage},
        {{"--demo", "A"}, 2, false, "hueza: --demo には FILE を指定しません。'A' が一つ多すぎます" + usage},
        {{"--print", "/nowhere/QK98.COM"},
         1,
         false,
         "hueza: /nowhere: そのようなディレクトリはありません（ファイラーのプログラムファイルのパスを指定してください）\n"},
        {{"--print", "OLD.COM"},
         1,
         false,
         "hueza: OLD.COM: QK98.COM 2.42 のプログラムファイルではありません（QK98.COM 2.41 のものです。2.42 "
         "ではありません）\n"},
        {{"--export", "QK98.COM", "mine.cfg"},
         1,
         false,
         "hueza: mine.cfg: すでにあります。置き換えるには --force を付けてください\n"},
        {{"QK98.COM"}, 2, false, "hueza: 標準出力が端末ではありません。編集の画面には端末が必要です。"},
        // The QK.CFG reader's own words, the file's bytes quoted in them.
        {{"--apply", "--dry-run", "mine.cfg", "QK98.COM"},
         1,
         false,
         "hueza: mine.cfg:1: 設定の行ではありません（「=」がありません）：\"x\"\n"
         "hueza: mine.cfg: ファイルに QK.CFG の行が一つもありません\n"},
        {{"--print", "cut.hdm::/QK98.COM"},
         1,
         false,
         "hueza: cut.hdm::/QK98.COM: QK98.COM：クラスタチェーンがファイルの大きさより短くなっています\n"},
        {{"--print", "bad.d88"},
         1,
         false,
         "hueza: bad.d88: HUEZA が読めるディスクイメージではありません（名前からは D88 ですが、中身はそうではありま"
         "せん）\n"},
        {{"--export", "root.hdm::/QK98.COM"},
         1,
         false,
         "hueza: root.hdm::/QK.CFG: ルートディレクトリがいっぱいです。何も書き込みませんでした\n"},
        {{"--print", "blank.img"},
         1,
         false,
         "hueza: blank.img: FAT ファイルシステムがありません（ブートセクタに正しいパラメータがありません）\n"},
    };
    Harness h;
    PrepareTargets(h);
    PrepareImages(h);
    for (const Case& c : cases) {
        PlainInput input;
        input.env = Locale({"LANG=ja_JP.UTF-8"});
        const Ran ran = RunPlain(c.args, h.dir, input);
        EXPECT_EQ(ran.code, c.code) << c.args[0];
        EXPECT_EQ((c.out ? ran.out : ran.err).substr(0, c.start.size()), c.start) << c.args[0];
    }
}

TEST(Language, WhereJapaneseCannotBeShownTheLinesStayEnglish) {
    // With the system's reason in it, which is to be English too.
    const std::string english = "hueza: loop: cannot be read: Too many levels of symbolic links\n";
    struct Case {
        std::vector<std::string> env;
        bool japanese;
    };
    const Case cases[] = {
        {{"LANG=ja_JP.eucJP"}, false},  // Japanese, but not in UTF-8
        {{"LANG=ja_JP.eucJP", "LANGUAGE=ja"}, false},
        {{"LANG=xx_XX.UTF-8"}, false},  // not installed
        {{"LANG=ja_JP.UTF-8", "LC_ALL=C"}, false},
        {{"LANG=ja_JP.UTF-8", "LC_MESSAGES=C"}, false},
        {{"LANG=C", "LANGUAGE=ja"}, false},            // gettext takes no LANGUAGE under the C locale
        {{"LANG=ja_JP.UTF-8", "LANGUAGE=fr"}, false},  // a language HUEZA has no catalogue for
        {{"LANG=C", "LC_ALL=ja_JP.UTF-8"}, true},
        {{"LANG=C.UTF-8", "LC_MESSAGES=ja_JP.UTF-8"}, true},
    };
    Harness h;
    std::filesystem::create_symlink("loop", h.Path("loop"));
    for (const Case& c : cases) {
        if (c.japanese && !Installed("ja_JP.UTF-8")) continue;
        PlainInput input;
        input.env = Locale(c.env);
        const Ran ran = RunPlain({"--print", "loop"}, h.dir, input);
        EXPECT_EQ(ran.code, 1);
        if (c.japanese)
            EXPECT_TRUE(ran.err.starts_with("hueza: loop: 読めません：")) << ran.err;
        else
            EXPECT_EQ(ran.err, english) << c.env[0] << " " << c.env.back();
    }
}

TEST(Language, TheSizeNoticeIsJapaneseUnderAJapaneseLocale) {
    if (!Installed("ja_JP.UTF-8")) GTEST_SKIP() << "no ja_JP.UTF-8 (tools/setup/ensure test makes it)";
    Harness h;
    TargetFixture::Demo().WriteTo(h.Path("QK98.COM"));
    PtyRun run({"QK98.COM"}, h.dir,
               {"COLORTERM=truecolor", "LANGUAGE=", "LC_ALL=", "LC_MESSAGES=", "LANG=ja_JP.UTF-8"});
    ASSERT_TRUE(run.WaitForText(4, "Frame"));
    run.Resize(60, 20);
    ASSERT_TRUE(run.WaitForText(1, "HUEZA には 80 x 24 以上の端末が必要です。"));
    EXPECT_TRUE(run.WaitForText(2, "この端末は 60 x 20 です。"));
    EXPECT_TRUE(run.WaitForText(4, "Esc を押してから N を押してください。"));
    run.Send("\x1B");
    run.Send("n");
    EXPECT_EQ(run.Finish(), 0);
}

TEST(Language, ArgumentsTakeTheirPlacesInTheTranslatedForm) {
    struct Case {
        const char* format;
        std::string filled;
    };
    const Case cases[] = {
        {"%s: %s", "a: b"},
        {"%2$s の %1$s", "b の a"},  // the order a translation needs
        {"%1$s, %1$s and %2$s", "a, a and b"},
        {"100%% of %s", "100% of a"},
        {"%s %s %s", "a b "},  // an argument too many in the form is nothing, never a read past the end
        {"%d and %", "%d and %"},
    };
    for (const Case& c : cases) EXPECT_EQ(Fill(c.format, {"a", "b"}), c.filled) << c.format;
}

// A line of the disk layer: each format translated, the reason inside a reason too, and a name
// never, even one spelt as a line of the catalogue.
TEST(Language, TheDiskLayersLinesAreWordedFormatByFormatAndNamesKept) {
    const Translation upper = [](const char* english) -> const char* {
        static std::string said;
        said = english;
        for (size_t i = 0; i < said.size(); ++i)  // the %s places kept
            if (i == 0 || said[i - 1] != '%')
                said[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(said[i])));
        return said.c_str();
    };
    const Words chain = Told("%s: %s", "a.com", Told("a cluster chain runs outside the disk (cluster %s)", "7"));
    const Words twice = Told("%s; putting the volume back failed too (%s)", Told("cannot write %s", "b"),
                             Told("cannot put the FAT back"));
    struct Case {
        Words words;
        Translation translate;
        std::string worded;
    };
    const Case cases[] = {
        {chain, nullptr, "a.com: a cluster chain runs outside the disk (cluster 7)"},
        {chain, upper, "a.com: A CLUSTER CHAIN RUNS OUTSIDE THE DISK (CLUSTER 7)"},
        {twice, upper, "CANNOT WRITE b; PUTTING THE VOLUME BACK FAILED TOO (CANNOT PUT THE FAT BACK)"},
        {Told("%s: not a file", "the root directory is full"), upper, "the root directory is full: NOT A FILE"},
        {Plain("100%s"), upper, "100%s"},
    };
    for (const Case& c : cases) EXPECT_EQ(Worded(c.words, c.translate), c.worded) << c.worded;
}

}  // namespace
}  // namespace hueza::test
