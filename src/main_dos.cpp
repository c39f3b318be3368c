// HUEZA.COM: the program on the MS-DOS console layer. platform/dos/Start.S calls in here.
#include "flow/Program.h"
#include "platform/dos/DosConsole.h"

namespace {
hueza::DosConsole console;
}

extern "C" [[noreturn]] void hueza_dos_main() { hueza::RunHueza(console); }
extern "C" [[noreturn]] void hueza_dos_stop() { console.Stop(); }
// The end for a fault the program cannot go on from (string_view's range check).
extern "C" [[noreturn]] void hueza_dos_abort() { console.Exit(255); }
