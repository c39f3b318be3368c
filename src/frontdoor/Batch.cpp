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

int Apply(const CommandLine& request, HeadlessPc98& pc98, BatchStreams streams, const Target& opened,
          disk::ImageSource& images) {
    const std::string& config = request.files[0];
    constexpr std::string_view order = "--apply CFG FILE";
    std::string content;
    std::ostringstream unread;  // a disk image given as CFG is too long for one: the order is said instead
    if (!ReadConfigText(config, pc98.dos, {streams.in, streams.out, unread, streams.inputClosed},
                        Tr("%s is left as it was", ShownName(request.files[1])) + "\n", content)) {
        const std::string swapped = SwappedOperands(opened, config, pc98.dos, images, order);
        streams.err << (swapped.empty() ? unread.str() : swapped);
        return 1;
    }
    std::vector<Operand> targets;
    if (!ReadOperandOrSwapped(opened, config, pc98.dos, images, order, targets, streams.err,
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
    if (!ListChanges(target, image, values, changes)) {  // nothing to save, so nothing written
        // A plain file's own date says so; an image's writes are said, and so is the lack of one.
        if (opened.InImage())
            streams.err << "hueza: " << ShownName(opened.Shown()) << ": "
                        << (config == "-" ? "standard input" : ShownName(config))
                        << " changes no setting; nothing was written\n";
        return 0;
    }
    if (request.dryRun) {
        streams.out << changes.str();
        ListOwnBits(target, image, values, streams.out);
        return 0;
    }
    // The editor's own save: the stamp kept, the old bytes put back after a failed write.
    PackImage(values, image);
    // On the stand-in DOS that holds the target, by its path there.
    HeadlessPc98 holder(opened.Dos());
    const int saved = ReportSave(SaveImage(holder.con, opened.path, image, target.read), opened, streams.err);
    if (saved == 0 && opened.InImage()) streams.err << WrittenLine(opened.Shown());
    return saved;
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
            // Which of the image's files it was, where the image was named alone or by a DOS path.
            if (!line.json && opened[0]->InImage())
                streams.err << "hueza: read from the image: " << ShownName(opened[0]->Shown()) << '\n';
            return Print(targets[0], line.json, streams.out);
        }
        case Mode::Export: return Export(line, pc98, streams, *opened[0], images);
        case Mode::Apply: return Apply(line, pc98, streams, *opened[0], images);
        case Mode::Diff: return Diff(opened, streams);
        default: return 1;
    }
}

}  // namespace hueza
