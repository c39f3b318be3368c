// HUEZA's own lines in the user's language: Japanese from the catalogue under a Japanese UTF-8
// locale, English byte for byte where Japanese cannot be shown; the line filler under them.
#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <string>
#include <vector>

#include "Fixture.h"
#include "Harness.h"
#include "PlainRun.h"
#include "Pty.h"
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
    };
    Harness h;
    PrepareTargets(h);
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

}  // namespace
}  // namespace hueza::test
