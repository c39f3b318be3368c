// The program's own texts as the tests expect them, written out independently of the program,
// and the fixtures the test files share.
#pragma once

#include <string>

// clang-format off: the Shift-JIS texts keep their runs of escaped literals as written
namespace hueza::test::text {

inline const std::string WrongParameterCount =
    "  --- \x83p\x83\x89\x83\x81\x81[\x83^\x82\xCC\x90\x94 \x82\xAA\x95s\x90\xB3\x82\xC5\x82\xB7 ---";
inline const std::string WrongFileName = "  ------- File\x96\xBC \x82\xAA\x95s\x90\xB3\x82\xC5\x82\xB7 -------";
inline const std::string WrongVersion =
    "  ----- \x83o\x81[\x83W\x83\x87\x83\x93 \x82\xAA\x95s\x90\xB3\x82\xC5\x82\xB7 -----";
inline const std::string UpdateFailed =
    "   HUEZA Ver2.42  ----- \x8DX\x90V\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81"
    "B -----";
inline const std::string Saved =
    "   HUEZA Ver2.42  ----- \x83"
    "f\x81[\x83^\x82\xF0\x8DX\x90V\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81"
    "B -----";
inline const std::string NotSaved =
    "   HUEZA Ver2.42  ----- \x83"
    "f\x81[\x83^\x82\xCC\x8DX\x90V\x82\xF0\x92\x86\x8E~\x82\xB5\x82\xDC\x82\xB5\x82\xBD"
    "\x81"
    "B -----";
inline const std::string Usage = "  USAGE : HUEZA { FILE\x96\xBC ( QK98.COM Ver 2.42 ) }";
inline const std::string FullPath =
    "  File\x96\xBC\x82\xCD"
    "Full_Path\x96\xBC\x82\xC5\x8Ew\x92\xE8\x82\xB5\x82\xC4\x89\xBA\x82\xB3\x82\xA2";
inline const std::string SaveQuestion =
    "\x83"
    "f\x81[\x83^\x82\xF0\x8DX\x90V\x82\xB5\x82\xDC\x82\xB7\x81"
    "B\x82\xE6\x82\xEB\x82\xB5\x82\xA2\x82\xC5\x82\xB7"
    "\x82\xA9\x81H [Y]/[RET]:Yes  [N]/[SPACE]:No";

// Export (row 17): the name prompt, the replace question, the two failures and their pause.
// 出力ファイル名（省略時は QK.CFG） :             <
inline const std::string ExportPrompt =
    "\x8Fo\x97\xCD\x83t\x83@\x83"
    "C\x83\x8B\x96\xBC\x81i\x8F\xC8\x97\xAA\x8E\x9E\x82\xCD QK.CFG\x81j :             <";
// 既存ファイルです。出力しますか？ [Y]/[RET]:Yes  [N]/[SPACE]:No
inline const std::string ReplaceQuestion =
    "\x8A\xF9\x91\xB6\x83t\x83@\x83"
    "C\x83\x8B\x82\xC5\x82\xB7\x81"
    "B\x8Fo\x97\xCD"
    "\x82\xB5\x82\xDC\x82\xB7\x82\xA9\x81H [Y]/[RET]:Yes  [N]/[SPACE]:No";
// ディスクの空容量が足りません。
inline const std::string DiskFull =
    "\x83"
    "f\x83"
    "B\x83X\x83N\x82\xCC\x8B\xF3\x97"
    "e\x97\xCA\x82\xAA"
    "\x91\xAB\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x81"
    "B";
// 異　常　終　了
inline const std::string AbnormalEnd = "\x88\xD9\x81@\x8F\xED\x81@\x8FI\x81@\x97\xB9";
inline const std::string HitAnyKey = "----- Hit any key -----";

// The item table's note: *は次回起動時より有効
inline const std::string NextStartNote = "*\x82\xCD\x8E\x9F\x89\xF1\x8BN\x93\xAE\x8E\x9E\x82\xE6\x82\xE8\x97L\x8C\xF8";
// Help kind 5: アナログの階調 (0-15)    デジタル/非表示では無効
inline const std::string HelpAnalogLevel =
    "\x83"
    "A\x83i\x83\x8D\x83O\x83o\x83"
    "b\x83N\x82\xCC\x8AK\x92\xB2 (0-15)    \x83"
    "f\x83W"
    "\x83^\x83\x8B/\x94\xF1\x95\\\x8E\xA6\x82\xC5\x82\xCD\x96\xB3\x8C\xF8";

// The same texts as a UTF-8 terminal shows them.
namespace utf8 {
inline const std::string SaveQuestion = "データを更新します。よろしいですか？";
inline const std::string Saved = "HUEZA Ver2.42  ----- データを更新しました。 -----";
inline const std::string NotSaved = "データの更新を中止しました。";
inline const std::string WrongParameterCount = "  --- パラメータの数 が不正です ---";
inline const std::string Usage = "  USAGE : HUEZA { FILE名 ( QK98.COM Ver 2.42 ) }";
inline const std::string WrongFileName = "File名 が不正です";
inline const std::string WrongVersion = "バージョン が不正です";
}  // namespace utf8

}  // namespace hueza::test::text

namespace hueza::test {

// clang-format on
// The target's modification time before a run: 2001, with nanoseconds.
inline constexpr long long OldStamp = 1'000'000'000'123'456'789LL;

}  // namespace hueza::test
