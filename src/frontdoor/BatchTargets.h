// The operands of the modes without the screen: each FILE opened where it lives, read as the
// program reads it, on a PC-98 nobody looks at.
#pragma once

#include <iosfwd>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "frontdoor/Target.h"
#include "platform/pc98/HostConsole.h"
#include "settings/Settings.h"

namespace hueza {

// The console the save and the export stand on: a machine nobody looks at, and no keyboard.
class NoKeys final : public KeySource {
public:
    void WaitForKeys(Machine&) override { throw std::logic_error("a batch mode asked for a key"); }
};

struct HeadlessPc98 {
    explicit HeadlessPc98(HostDos& hostDos)
        : dos(hostDos), con(machine, dos, keys, {}, [](const std::string&) { return std::nullopt; }) {}
    Machine machine;
    HostDos& dos;
    NoKeys keys;
    HostConsole con;
};

struct Operand {
    std::string path;  // as given
    TargetBytes read;
    ItemValues values{};
    const Target* where = nullptr;
};

// Read as the program reads them, but only to be read unless they are to be written.
bool ReadOperands(const std::vector<const Target*>& targets, std::vector<Operand>& operands, std::ostream& err,
                  TargetAccess access = TargetAccess::Read);

// The target read for a mode whose other operand may be the program file instead: when the
// target is refused and that one (relative to directory) is the program file, the operands were
// given the wrong way round, and the line says so in place of the target's refusal.
bool ReadOperandOrSwapped(const Target& target, const std::string& other, const std::string& directory,
                          std::string_view order, std::vector<Operand>& operands, std::ostream& err,
                          TargetAccess access = TargetAccess::Read);

}  // namespace hueza
