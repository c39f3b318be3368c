// HUEZA.COM: the program on the MS-DOS console layer. platform/dos/Start.S calls in here.
#include "flow/Program.h"
#include "platform/dos/DosConsole.h"

namespace {
hueza::DosConsole console;
}

extern "C" [[noreturn]] void hueza_dos_main() { hueza::RunHueza(console); }
extern "C" [[noreturn]] void hueza_dos_stop() { console.Stop(); }
// A critical error DOS answers by ending the program: the user's keys first.
extern "C" void hueza_dos_critical_abort() { console.PutBackUserState(); }
// The end for a fault the program cannot go on from (string_view's range check).
extern "C" [[noreturn]] void hueza_dos_abort() { console.Exit(255); }
