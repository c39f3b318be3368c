#include "flow/Exits.h"

#include "console/Colors.h"
#include "console/KeyCodes.h"

namespace hueza {

namespace {

// clang-format off: the Shift-JIS texts keep their runs of escaped literals as written
constexpr std::string_view UsageLine = "  USAGE : HUEZA { FILE\x96\xBC ( QK98.COM Ver 2.42 ) }";  // FILE名
constexpr std::string_view FullPathLine =
    "  File\x96\xBC\x82\xCD"
    "Full_Path\x96\xBC\x82\xC5\x8Ew\x92\xE8\x82\xB5\x82\xC4\x89\xBA\x82\xB3\x82\xA2";  // File名はFull_Path名で指定して下さい
// clang-format on
constexpr std::string_view Banner = "   HUEZA Ver2.42";

void WriteLine(Console& con, std::string_view text) {
    con.Write(text);
    con.EndLine();
}

// Puts back the keyboard, the cursor, the break check and the graphics display.
void RestoreMachine(Program& program) {
    RestoreKeyDefinitions(program.con, program.keys);
    CursorOn(program.con);
    program.con.SetBreakCheck(true);
    program.preview.End(program.con);
}

}  // namespace

void WriteClosingLine(Console& con, std::string_view message) {
    con.Write(Banner);
    con.Write(message);
    con.EndLine();
}

void CloseOrFail(Program& program, FileHandle file) {
    if (const FileError error = program.con.CloseFile(file); error.Failed()) FailIo(program, error.number);
}

void ExitProgram(Program& program, uint8_t exitCode) {
    RestoreMachine(program);
    program.con.Exit(exitCode);
}

void ShowUsage(Program& program) {
    Console& con = program.con;
    con.WriteChar(Bell);
    con.EndLine();
    WriteLine(con, "   ");
    con.EndLine();
    WriteLine(con, UsageLine);
    con.EndLine();
    WriteLine(con, FullPathLine);
    ExitProgram(program, 1);
}

void FailIo(Program& program, uint16_t error) {
    Console& con = program.con;
    RestoreMachine(program);
    con.SetColor(White);
    con.SetReverse(false);
    if (program.screenDrawn) con.ClearScreen();
    con.EndLine();
    con.Write(Banner);
    con.Write("  ----- I/O error ");
    con.WriteNumber(error, 0);
    con.Write(" -----");
    con.EndLine();
    con.Exit(static_cast<uint8_t>(error > 255 ? 255 : error));
}

}  // namespace hueza
