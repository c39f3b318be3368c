/*
 * Ends the program in one of three ways: a plain exit with the caller's code, the usage text with
 * code 1, or an I/O error message whose number also becomes the exit code. Each path runs
 * RestoreMachine before the console's Exit.
 */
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
void RestoreMachine(RunState& run) {
    RestoreKeyDefinitions(run.con, run.keys);
    CursorOn(run.con);
    run.con.SetBreakCheck(true);
    run.preview.End(run.con);
}

}  // namespace

void WriteClosingLine(Console& con, std::string_view message) {
    con.Write(Banner);
    con.Write(message);
    con.EndLine();
}

void CloseOrFail(RunState& run, FileHandle file) {
    // A close that succeeds writes nothing and returns to the caller; a failed one takes the
    // FailIo path with its error number.
    if (const FileError error = run.con.CloseFile(file); error.Failed()) FailIo(run, error.number);
}

void ExitProgram(RunState& run, uint8_t exitCode) {
    RestoreMachine(run);
    run.con.Exit(exitCode);
}

void ShowUsage(RunState& run) {
    Console& con = run.con;
    con.WriteChar(Bell);
    con.EndLine();
    WriteLine(con, "   ");
    con.EndLine();
    WriteLine(con, UsageLine);
    con.EndLine();
    WriteLine(con, FullPathLine);
    ExitProgram(run, 1);
}

void FailIo(RunState& run, uint16_t error) {
    Console& con = run.con;
    RestoreMachine(run);
    // Set before the clear and the message, so that neither takes on attributes left by earlier
    // drawing.
    con.SetColor(White);
    con.SetReverse(false);
    if (run.screenDrawn) con.ClearScreen();
    con.EndLine();
    con.Write(Banner);
    con.Write("  ----- I/O error ");
    con.WriteNumber(error, 0);
    con.Write(" -----");
    con.EndLine();
    // The cast alone would wrap 256 to exit code 0; capped, 256 gives 255, while the message still
    // shows 256.
    con.Exit(static_cast<uint8_t>(error > 255 ? 255 : error));
}

}  // namespace hueza
