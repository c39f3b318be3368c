// hueza --demo: a fresh copy of the demo target that the build or the package carries, so a
// newcomer can try HUEZA without a QK98.COM of their own.
#pragma once

#include <string>

namespace hueza {

// Where the demo target is looked for, beside the program: the build's demo/QK98.COM, then the
// installed share/hueza/demo/QK98.COM of the prefix the program is in.
std::string DemoTargetNear(const std::string& programDirectory);

// Copies the demo target into a new folder under TMPDIR (else /tmp), keeping its date and time;
// the path of the copy, or empty with the reason, one English line, in why.
std::string CopyDemoTarget(const std::string& programDirectory, std::string& why);

}  // namespace hueza
