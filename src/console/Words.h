// The mark of an English line that a front door may say in the user's language: the catalogue's
// tool collects every N_("..."), wherever it stands, and the line is translated where it is said.
// The program folders and the disk layer word their lines with it; it translates nothing itself.
#pragma once

namespace hueza {

constexpr const char* N_(const char* english) { return english; }

}  // namespace hueza
