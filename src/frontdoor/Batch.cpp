#include "frontdoor/Batch.h"

#include <memory>
#include <ostream>
#include <sstream>

#include "frontdoor/BatchConfig.h"
#include "frontdoor/BatchExport.h"
#include "frontdoor/BatchSave.h"
#include "frontdoor/BatchShow.h"
#include "frontdoor/BatchTargets.h"
#include "platform/pc98/HostWords.h"

namespace hueza {

namespace {

int Apply(const CommandLine& request, HeadlessPc98& pc98, BatchStreams streams, const Target& opened) {
    const std::string& config = request.files[0];
    std::string content;
    if (!ReadConfigText(config, pc98.dos, streams, Tr("%s is left as it was", ShownName(request.files[1])) + "\n",
                        content))
        return 1;
    std::vector<Operand> targets;
    if (!ReadOperandOrSwapped(opened, config, pc98.dos.CurrentDirectory(), "--apply CFG FILE", targets, streams.err,
                              request.dryRun ? TargetAccess::Read : TargetAccess::ReadWrite))
        return 1;
    const Operand& target = targets[0];

    SettingsImage image = target.read.bytes;
    ItemValues values = target.values;
    StreamReport report(streams.err, config == "-" ? Tr("standard input") : ShownName(config));
    const bool read = ReadConfig(content, image, values, report);
    report.Finish();
    if (!read) {
        streams.err << "hueza: " << ShownName(target.path) << ": " << Tr("left as it was") << "\n";
        return 1;
    }
    std::ostringstream changes;
    if (!ListChanges(target, image, values, changes)) return 0;  // nothing to save, so nothing written
    if (request.dryRun) {
        streams.out << changes.str();
        ListOwnBits(target, image, values, streams.out);
        return 0;
    }
    // The editor's own save: the stamp kept, the old bytes put back after a failed write.
    PackImage(values, image);
    // On the stand-in DOS that holds the target, by its path there.
    HeadlessPc98 holder(opened.Dos());
    return ReportSave(SaveImage(holder.con, opened.path, image, target.read), opened, streams.err);
}

int Diff(const std::vector<const Target*>& opened, BatchStreams streams) {
    std::vector<Operand> targets;
    if (!ReadOperands(opened, targets, streams.err)) return DiffTrouble;
    return ListChanges(targets[0], targets[1].read.bytes, targets[1].values, streams.out) ? Different : 0;
}

}  // namespace

int RunBatch(const CommandLine& line, HostDos& dos, BatchStreams streams, disk::ImageSource& images) {
    std::vector<std::unique_ptr<Target>> held;
    std::vector<const Target*> opened;
    for (const size_t operand : TargetOperands(line)) {
        const Target& target = *held.emplace_back(OpenTarget(line.files[operand], dos, images));
        if (target.problem != TargetProblem::None) {
            streams.err << target.Message();
            streams.out << target.Listing();
            return line.mode == Mode::Diff ? DiffTrouble : 1;
        }
        opened.push_back(&target);
    }
    HeadlessPc98 pc98(dos);
    switch (line.mode) {
        case Mode::Print: {
            std::vector<Operand> targets;
            if (!ReadOperands(opened, targets, streams.err)) return 1;
            return Print(targets[0], line.json, streams.out);
        }
        case Mode::Export: return Export(line, pc98, streams, *opened[0]);
        case Mode::Apply: return Apply(line, pc98, streams, *opened[0]);
        case Mode::Diff: return Diff(opened, streams);
        default: return 1;
    }
}

}  // namespace hueza
