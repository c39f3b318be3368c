#include "frontdoor/BatchTargets.h"

#include <ostream>
#include <sstream>

#include "platform/pc98/HostWords.h"

namespace hueza {

bool ReadOperands(const std::vector<const Target*>& targets, std::vector<Operand>& operands, std::ostream& err,
                  TargetAccess access) {
    bool all = true;
    for (const Target* target : targets) {
        const TargetRead file = target->Read(access);
        if (file.Refused()) {
            err << file.refusal;
            all = false;
        }
        Operand& operand = operands.emplace_back(Operand{target->argument, file.read, {}, target});
        UnpackImage(operand.read.bytes, operand.values);
    }
    return all;
}

bool ReadOperandOrSwapped(const Target& target, const std::string& other, const std::string& directory,
                          std::string_view order, std::vector<Operand>& operands, std::ostream& err,
                          TargetAccess access) {
    std::ostringstream refusal;
    if (ReadOperands({&target}, operands, refusal, access)) return true;
    if (other != "-" && !other.empty() && !ReadTargetFile(other, directory, TargetAccess::Read).Refused()) {
        err << "hueza: "
            << Tr("%s is the program file and %s is not: the operands are the wrong way round (%s)", ShownName(other),
                  ShownName(target.argument), order)
            << "\n";
    } else {
        err << refusal.str();
    }
    return false;
}

}  // namespace hueza
