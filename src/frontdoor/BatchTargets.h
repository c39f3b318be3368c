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

// The line for operands given the wrong way round: the target is refused, and other (a host file
// or a file in a disk image, as FILE is taken) is the program file. Empty when they are not.
std::string SwappedOperands(const Target& target, const std::string& other, HostDos& dos, disk::ImageSource& images,
                            std::string_view order);

// The target read for a mode whose other operand may be the program file instead: when the
// target is refused and the other one is the program file, that line takes the refusal's place.
bool ReadOperandOrSwapped(const Target& target, const std::string& other, HostDos& dos, disk::ImageSource& images,
                          std::string_view order, std::vector<Operand>& operands, std::ostream& err,
                          TargetAccess access = TargetAccess::Read);

}  // namespace hueza
