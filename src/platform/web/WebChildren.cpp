// A browser starts no programs: the page says so in one line, and the program goes on as when
// the program is missing.
#include <emscripten.h>

#include "platform/pc98/PerPlatform.h"

EM_JS(void, PageNothingRuns, (const char* command), { Module.page.nothingRuns(UTF8ToString(command)); });

namespace hueza {

void RunChild(const std::string&, const std::string& program, const std::vector<std::string>& args) {
    std::string command = program;
    for (const std::string& a : args) command += " " + a;
    PageNothingRuns(command.c_str());
}

}  // namespace hueza
