/*
 * Reads the operands of the modes without the screen into Operands, with their settings unpacked.
 * ReadOperands works through a list of targets and writes refusals to err. ReadOperandOrSwapped
 * reads one target and, when it is refused, asks SwappedOperands whether the other operand is the
 * program file, so that one line can name the mix-up.
 */
#include "frontdoor/BatchTargets.h"

#include <memory>
#include <ostream>
#include <sstream>

#include "platform/pc98/HostWords.h"

namespace hueza {

bool ReadOperands(const std::vector<const Target*>& targets, std::vector<Operand>& operands, std::ostream& err,
                  TargetAccess access) {
    bool all = true;
    for (const Target* target : targets) {
        const TargetRead file = target->Read(access);
        // A refusal does not end the loop, so one run names each refused file. The refused target
        // still gets its Operand, which keeps operands in step with targets.
        if (file.Refused()) {
            err << file.refusal;
            all = false;
        }
        Operand& operand = operands.emplace_back(Operand{target->argument, file.read, {}, target});
        UnpackImage(operand.read.bytes, operand.values);
    }
    return all;
}

std::string SwappedOperands(const Target& target, const std::string& other, HostDos& dos, disk::ImageSource& images,
                            std::string_view order) {
    // The target is read again for reading only: one refused merely because it cannot be written
    // passes here, and its own refusal stands.
    if (other == "-" || other.empty() || !target.Read(TargetAccess::Read).Refused()) return {};
    const std::unique_ptr<Target> opened = OpenTarget(other, dos, images);
    if (opened->problem != TargetProblem::None || opened->Read(TargetAccess::Read).Refused()) return {};
    const bool image = opened->InImage();
    const char* words = image
                            ? N_("%s holds the program file and %s does not: the operands are the wrong way round (%s)")
                            : N_("%s is the program file and %s is not: the operands are the wrong way round (%s)");
    return "hueza: " + Tr(words, ShownName(other), ShownName(target.argument), order) + "\n";
}

bool ReadOperandOrSwapped(const Target& target, const std::string& other, HostDos& dos, disk::ImageSource& images,
                          std::string_view order, std::vector<Operand>& operands, std::ostream& err,
                          TargetAccess access) {
    // Held back, because the line about swapped operands may replace it.
    std::ostringstream refusal;
    if (ReadOperands({&target}, operands, refusal, access)) return true;
    const std::string swapped = SwappedOperands(target, other, dos, images, order);
    err << (swapped.empty() ? refusal.str() : swapped);
    return false;
}

}  // namespace hueza
