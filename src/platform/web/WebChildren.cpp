// A browser starts no programs: the page says so in one line, and the program goes on as when
// the program is missing.
#include <emscripten.h>

#include "platform/pc98/PerPlatform.h"

EM_JS(void, PageNothingRuns, (const char* command), { Module.page.nothingRuns(UTF8ToString(command)); });

namespace hueza {

// The page's line is the report: the program goes on without a pause.
int RunChild(const std::string&, const std::string& program, const std::vector<std::string>& args) {
    std::string command = program;
    for (const std::string& a : args) command += " " + a;
    PageNothingRuns(command.c_str());
    return 0;
}

// A page has no programs to find.
std::string FindOnPath(std::string_view, std::string_view) { return {}; }

}  // namespace hueza
