#include "screen/HelpLine.h"

#include <string_view>

#include "console/Colors.h"
#include "console/ScreenPlaces.h"

namespace hueza {

namespace {

constexpr uint8_t Legend = 0xFF;
// Columns 46..74 are blanked before a help text is written over the row from its first column.
constexpr uint8_t BlankFrom = 46, BlankCells = 29;

struct HelpText {
    uint8_t lead;  // Legend, or the number of spaces before the text
    std::string_view text;
};

// clang-format off: the Shift-JIS texts keep their runs of escaped literals as written
// Kinds 1..19.
constexpr HelpText HelpTexts[19] = {
    {Legend, "(0-7)"},
    {Legend, "(0-7) + (8:\x94\xBD\x93] 64:\x8Cr\x90\xFC\x96\xB3)"},              // (8:反転 64:罫線無)
    {Legend, "(0-7) + (8:\x94\xBD\x93] 16:\x93_\x96\xC5 32:\x89\xBA\x90\xFC)"},  // (8:反転 16:点滅 32:下線)
    // バックカラー (0:非表示 1:デジタル 2:アナログ)
    {9,
     "\x83o\x83"
     "b\x83N\x83J\x83\x89\x81[ (0:\x94\xF1\x95\\\x8E\xA6 1:\x83"
     "f\x83W\x83^\x83\x8B 2:\x83"
     "A\x83i\x83\x8D\x83O)"},
    // アナログバックの階調 (0-15)    デジタル/非表示では無効
    {5,
     "\x83"
     "A\x83i\x83\x8D\x83O\x83o\x83"
     "b\x83N\x82\xCC\x8AK\x92\xB2 (0-15)    \x83"
     "f\x83W\x83^\x83\x8B/\x94\xF1\x95\\\x8E\xA6\x82\xC5\x82\xCD\x96\xB3\x8C\xF8"},
    // Yes/No確認時[RET]を[Y]に割当 (0:しない 1:する)
    {9,
     "Yes/No\x8Am\x94"
     "F\x8E\x9E[RET]\x82\xF0[Y]\x82\xC9\x8A\x84\x93\x96 (0:\x82\xB5\x82\xC8\x82\xA2 1:\x82\xB7"
     "\x82\xE9)"},
    // カーソル移動時のクリック音 (0:無し 1:有り)
    {11,
     "\x83J\x81[\x83\\\x83\x8B\x88\xDA\x93\xAE\x8E\x9E\x82\xCC\x83N\x83\x8A\x83"
     "b\x83N\x89\xB9 (0:\x96\xB3"
     "\x82\xB5 1:\x97L\x82\xE8)"},
    // ファイル選択カーソル形状 (0:反転 1:下線)
    {12,
     "\x83t\x83@\x83"
     "C\x83\x8B\x91I\x91\xF0\x83J\x81[\x83\\\x83\x8B\x8C`\x8F\xF3 (0:\x94\xBD\x93] 1:\x89\xBA"
     "\x90\xFC)"},
    // [SPACE]の割当 (0:Mark/Remark 1:Shellの起動)
    {10, "[SPACE]\x82\xCC\x8A\x84\x93\x96 (0:Mark/Remark 1:Shell\x82\xCC\x8BN\x93\xAE)"},
    // 「View」の表示桁数 (0:２５行 1:２０行)
    {12, "\x81uView\x81v\x82\xCC\x95\\\x8E\xA6\x8C\x85\x90\x94 (0:\x82Q\x82T\x8Ds 1:\x82Q\x82O\x8Ds)"},
    // 「View」の改行マーク (0:有り 1:無し)
    {13, "\x81uView\x81v\x82\xCC\x89\xFC\x8Ds\x83}\x81[\x83N (0:\x97L\x82\xE8 1:\x96\xB3\x82\xB5)"},
    // ファイル名の表示 (0:大文字 1:小文字)
    {14,
     "\x83t\x83@\x83"
     "C\x83\x8B\x96\xBC\x82\xCC\x95\\\x8E\xA6 (0:\x91\xE5\x95\xB6\x8E\x9A 1:\x8F\xAC\x95\xB6"
     "\x8E\x9A)"},
    // ファイル表示モード (1:１列 2:２列 3:３列 5:５列)
    {8,
     "\x83t\x83@\x83"
     "C\x83\x8B\x95\\\x8E\xA6\x83\x82\x81[\x83h (1:\x82P\x97\xF1 2:\x82Q\x97\xF1 3:\x82R\x97\xF1"
     " 5:\x82T\x97\xF1)"},
    // View検索モード (0:大小文字区別 1:大小文字同一視)
    {8,
     "View\x8C\x9F\x8D\xF5\x83\x82\x81[\x83h (0:\x91\xE5\x8F\xAC\x95\xB6\x8E\x9A\x8B\xE6\x95\xCA 1:\x91\xE5\x8F\xAC"
     "\x95\xB6\x8E\x9A\x93\xAF\x88\xEA\x8E\x8B)"},
    // 現在時刻の表示 (0:秒を表示しない 1:秒を表示する)
    {8,
     "\x8C\xBB\x8D\xDD\x8E\x9E\x8D\x8F\x82\xCC\x95\\\x8E\xA6 (0:\x95"
     "b\x82\xF0\x95\\\x8E\xA6\x82\xB5\x82\xC8\x82"
     "\xA2 1:\x95"
     "b\x82\xF0\x95\\\x8E\xA6\x82\xB7\x82\xE9)"},
    {Legend, "(0-7) + (8:\x94\xBD\x93])"},  // (0-7) + (8:反転)
    // 画面両サイドのライン (0:表示しない 1:表示する)
    {9,
     "\x89\xE6\x96\xCA\x97\xBC\x83T\x83"
     "C\x83h\x82\xCC\x83\x89\x83"
     "C\x83\x93 (0:\x95\\\x8E\xA6\x82\xB5\x82"
     "\xC8\x82\xA2 1:\x95\\\x8E\xA6\x82\xB7\x82\xE9)"},
    // ＥＭＳ(HistoryBuf) (0:使用しない 1:使用する)
    {10,
     "\x82"
     "d\x82l\x82r(HistoryBuf) (0:\x8Eg\x97p\x82\xB5\x82\xC8\x82\xA2 1:\x8Eg\x97p\x82\xB7\x82\xE9)"},
    // 画面表示行数 (0-99)    通常は0を指定(25行表示)
    {9,
     "\x89\xE6\x96\xCA\x95\\\x8E\xA6\x8Ds\x90\x94 (0-99)    \x92\xCA\x8F\xED\x82\xCD"
     "0\x82\xF0\x8Ew\x92\xE8"
     "(25\x8Ds\x95\\\x8E\xA6)"},
};
// clang-format on

}  // namespace

void DrawHelpLine(Console& con, uint8_t kind) {
    con.MoveCursor(BlankFrom, MessageRow);
    for (int i = 0; i < BlankCells; ++i) con.Write(" ");
    con.MoveCursor(MessageColumn, MessageRow);
    if (kind < 1 || kind > 19) return;
    const HelpText& help = HelpTexts[kind - 1];
    if (help.lead == Legend) {
        DrawColorLegend(con);
    } else {
        for (uint8_t i = 0; i < help.lead; ++i) con.Write(" ");
    }
    con.Write(help.text);
}

void DrawColorLegend(Console& con) {
    for (uint8_t i = 0; i < 8; ++i) {
        con.SetColor(ColorOrder[i]);
        con.WriteChar(static_cast<uint8_t>('0' + i));
        con.Write("\x81\xA1 ");  // ■
    }
}

}  // namespace hueza
