// The children a scenario can start (a command interpreter, the companion, an editor) as scripts
// in its directory, each recording the arguments it was given.
#pragma once

#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "Harness.h"

namespace hueza::test {

inline std::string FileText(const Harness& h, const std::string& name) {
    const std::vector<uint8_t> b = h.ReadFile(name);
    return std::string(b.begin(), b.end());
}

// A stand-in command interpreter that records its arguments, and a companion and an editor
// that record theirs; the companion also rewrites the target.
struct Tools {
    explicit Tools(Harness& harness) : h(harness) {
        Script("sh-stub", "printf '%s\\n' \"$@\" >> '" + h.Path("interpreter.log") + "'\nPATH='" + h.dir +
                              "':\"$PATH\" exec /bin/sh \"$@\"\n");
        Script("vovazu2", "printf '%s\\n' \"$@\" >> '" + h.Path("companion.log") + "'\n");
        Script("vi", "printf '%s\\n' \"$@\" >> '" + h.Path("editor.log") + "'\n");
        Script("my-editor", "printf '%s\\n' \"$@\" >> '" + h.Path("editor.log") + "'\n");
    }
    void Script(const std::string& name, const std::string& body) {
        std::ofstream out(h.Path(name));
        out << "#!/bin/sh\n" << body;
        out.close();
        ::chmod(h.Path(name).c_str(), 0755);
    }
    std::string Log(const std::string& name) const { return FileText(h, name); }
    Harness& h;
};

}  // namespace hueza::test
