// The volume's writes: a file in place, a new file or one put in another's place, a rename, a
// removal. Each keeps what it overwrote, reads back what it wrote, and puts every byte back when
// a step fails.
#include <algorithm>
#include <array>

#include "console/Console.h"
#include "platform/disk/Fat.h"

namespace hueza::disk {

namespace {

Result FreeTemporaryName(const std::vector<Entry>& siblings, std::string& name) {
    name = TemporaryName;
    const auto taken = [&] {
        return std::any_of(siblings.begin(), siblings.end(), [&](const Entry& e) { return SameDosName(e.name, name); });
    };
    while (taken() && name[TemporaryDigitAt] < '9') ++name[TemporaryDigitAt];
    if (taken()) return {FileFailure::Refused, Told("no temporary name is free in the directory")};
    return {};
}

constexpr std::array<uint8_t, 1> DeletedMark{entry::Deleted};

}  // namespace

struct Volume::NewFile {
    Entry made;  // under its temporary name
    std::optional<Entry> old;
    std::vector<uint32_t> oldClusters, taken;
    bool grow = false;  // the last cluster taken is the directory's new one
};

Result Volume::Writable() const {
    if (area_.Disk().WriteProtected()) return {FileFailure::WriteProtected, Told("the image is write-protected")};
    return {};
}

Result Volume::WriteInPlace(const Entry& file, std::span<const uint8_t> bytes) {
    if (Result writable = Writable(); !writable) return writable;
    if (bytes.size() > file.size)
        return {FileFailure::Refused, Told("%s: shorter than the bytes to be written", file.name)};
    // The entry and the FAT as they are on the disk now, not as they were read.
    entry::Bytes stored{};
    if (const FileFailure read = area_.Read(file.place, stored); Failed(read))
        return {read, Told("cannot read the entry of %s", file.name)};
    const Entry now = ParseEntry(stored.data(), file.place);
    if (now.name != file.name || now.firstCluster != file.firstCluster || now.size != file.size ||
        now.attributes != file.attributes) {
        return {FileFailure::Broken, Told("%s: its directory entry changed", file.name)};
    }
    std::vector<uint32_t> clusters;
    if (Result loaded = fat_.Load(); !loaded) return loaded;
    if (Result releasable = Releasable(file, clusters); !releasable) return releasable;
    Undo undo{fat_.Bytes(), {}};  // a save cut short puts the file's old bytes back
    for (size_t k = 0, from = 0; from < bytes.size(); ++k, from += clusterSize_) {
        const size_t piece = std::min<size_t>(clusterSize_, bytes.size() - from);
        if (Result written = Overwrite(undo, ClusterPlace(clusters[k]), bytes.subspan(from, piece)); !written)
            return PutBack(undo, {written.why, Told("cannot write %s", file.name)});
    }
    return {};
}

// The bytes there kept in the undo before they are written, so that even a half-done write is put back.
Result Volume::Overwrite(Undo& undo, uint64_t place, std::span<const uint8_t> bytes) {
    std::vector<uint8_t> was(bytes.size());
    if (const FileFailure read = area_.Read(place, was); Failed(read)) return {read, Told("cannot read the image")};
    undo.pieces.push_back({place, std::move(was), std::vector<uint8_t>(bytes.begin(), bytes.end())});
    if (const FileFailure written = area_.Write(place, bytes); Failed(written))
        return {written, Told("cannot write the image")};
    return {};
}

Result Volume::WriteEntry(Undo& undo, const Entry& entry) {
    entry::Bytes bytes{};
    if (!EncodeEntry(entry, bytes)) return {FileFailure::Refused, Told("%s: not a DOS file name", entry.name)};
    if (Result written = Overwrite(undo, entry.place, bytes); !written) {
        return {written.why, Told("cannot write the directory entry of %s", entry.name)};
    }
    return {};
}

// The entry and its long name marked deleted; its clusters are the caller's to free.
Result Volume::Delete(Undo& undo, const Entry& entry) {
    std::vector<uint64_t> places = entry.longNamePlaces;
    places.push_back(entry.place);
    for (uint64_t place : places) {
        if (Result marked = Overwrite(undo, place, DeletedMark); !marked)
            return {marked.why, Told("cannot delete %s", entry.name)};
    }
    return {};
}

// The read-back of a change: every FAT copy as the FAT in memory, every piece as last written.
Result Volume::Kept(const Undo& undo) const {
    Result lost{FileFailure::Io, Told("the image did not keep what was written")};
    if (!fat_.Kept()) return lost;
    std::vector<uint64_t> checked;
    std::vector<uint8_t> back;
    for (auto piece = undo.pieces.rbegin(); piece != undo.pieces.rend(); ++piece) {
        if (std::find(checked.begin(), checked.end(), piece->place) != checked.end()) continue;
        checked.push_back(piece->place);
        back.resize(piece->now.size());
        if (Failed(area_.Read(piece->place, back)) || back != piece->now) return lost;
    }
    return {};
}

// The FAT written, the change read back; or, after a failed step, all put back.
Result Volume::Finish(Undo& undo, Result step) {
    if (step) step = fat_.Flush();
    if (step) step = Kept(undo);
    return step ? step : PutBack(undo, std::move(step));
}

// After a failed step: the pieces as they were, newest first, and the FAT's sectors that differ from
// what it was, in every copy. Each step is tried even when one fails; the first failure is told.
Result Volume::PutBack(const Undo& undo, Result failure) {
    Result first;
    for (auto piece = undo.pieces.rbegin(); piece != undo.pieces.rend(); ++piece) {
        if (Failed(area_.Write(piece->place, piece->was)) && first)
            first = {FileFailure::Io, Told("cannot put the bytes back")};
    }
    if (!fat_.Restore(undo.fat) && first) first = {FileFailure::Io, Told("cannot put the FAT back")};
    if (!first)
        failure = {failure.why, Told("%s; putting the volume back failed too (%s)", failure.words, first.words)};
    return failure;
}

Result Volume::Rename(const Entry& directory, std::string_view from, std::string_view to) {
    if (Result writable = Writable(); !writable) return writable;
    if (!IsDosName(to)) return {FileFailure::Refused, Told("%s: not a DOS file name", to)};
    if (Result loaded = fat_.Fresh(); !loaded) return loaded;
    std::optional<Entry> source, old;
    if (Result found = Sibling(directory, from, source); !found) return found;
    if (!source) return {FileFailure::NotFound, Told("%s: no such file", from)};
    if (Result found = Sibling(directory, to, old); !found) return found;
    if (!source->IsFile()) return {FileFailure::Refused, Told("%s: not a file", source->name)};
    std::vector<uint32_t> oldClusters;
    Entry renamed = *source;
    renamed.name = std::string(to);
    if (old && old->place == source->place) old.reset();
    if (old) {
        if (Result releasable = Releasable(*old, oldClusters); !releasable) return releasable;
        renamed.attributes = old->attributes;
    }
    // The old entry goes first: cut short here, its clusters are only lost, never shared.
    Undo undo{fat_.Bytes(), {}};
    Result step = old ? Delete(undo, *old) : Result{};
    for (uint32_t c : oldClusters) fat_.SetNext(c, FatTable::Free);
    for (uint64_t place : source->longNamePlaces) {  // a long name belongs to the old name only
        if (!step) break;
        if (Result marked = Overwrite(undo, place, DeletedMark); !marked)
            step = {marked.why, Told("cannot rename %s", source->name)};
    }
    if (step) step = WriteEntry(undo, renamed);
    return Finish(undo, std::move(step));
}

Result Volume::Remove(const Entry& directory, std::string_view name) {
    if (Result writable = Writable(); !writable) return writable;
    if (Result loaded = fat_.Fresh(); !loaded) return loaded;
    std::optional<Entry> file;
    if (Result found = Sibling(directory, name, file); !found) return found;
    if (!file) return {FileFailure::NotFound, Told("%s: no such file", name)};
    std::vector<uint32_t> clusters;
    if (Result releasable = Releasable(*file, clusters); !releasable) return releasable;
    Undo undo{fat_.Bytes(), {}};
    Result step = Delete(undo, *file);
    for (uint32_t c : clusters) fat_.SetNext(c, FatTable::Free);
    return Finish(undo, std::move(step));
}

// The first free clusters, as many as asked.
Result Volume::TakeFree(uint64_t count, std::vector<uint32_t>& taken) const {
    taken = fat_.TakeFree(count);
    if (taken.size() == count) return {};
    return {FileFailure::NoSpace,
            Told("not enough free space on the disk (%s bytes free)", std::to_string(FreeBytes()))};
}

// The cluster zeroed and put at the end of the directory's chain, in the FAT in memory.
Result Volume::GrowDirectory(Undo& undo, const Entry& directory, uint32_t cluster) {
    std::vector<uint32_t> chain;
    if (Result chained = fat_.Chain(directory.firstCluster, chain); !chained) return chained;
    if (Result cleared = Overwrite(undo, ClusterPlace(cluster), std::vector<uint8_t>(clusterSize_)); !cleared)
        return {cleared.why, Told("cannot write the directory")};
    fat_.SetNext(chain.back(), cluster);
    fat_.SetEnd(cluster);
    return {};
}

// The bytes into these free clusters, and their chain into the FAT in memory.
Result Volume::WriteChain(Undo& undo, std::span<const uint8_t> bytes, const std::vector<uint32_t>& clusters) {
    std::vector<uint8_t> cluster(clusterSize_);
    for (size_t k = 0; k < clusters.size(); ++k) {
        const size_t from = k * clusterSize_, piece = std::min<size_t>(clusterSize_, bytes.size() - from);
        std::fill(std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(from), piece, cluster.begin()), cluster.end(),
                  0);
        if (Result written = Overwrite(undo, ClusterPlace(clusters[k]), cluster); !written)
            return {written.why, Told("cannot write the new file")};
        if (k + 1 < clusters.size()) {
            fat_.SetNext(clusters[k], clusters[k + 1]);
        } else {
            fat_.SetEnd(clusters[k]);
        }
    }
    return {};
}

// Where the new file goes and what it takes, before anything is written: the file it replaces
// may be released, a temporary name is free, no entry claims a free cluster, and there is room.
Result Volume::PlanNewFile(const Entry& directory, std::string_view name, uint64_t size, NewFile& plan) const {
    std::vector<Entry> siblings;
    FreeSlots slots;
    if (Result listed = ReadDirectory(directory, siblings, &slots); !listed) return listed;
    const Entry* old = nullptr;
    if (Result once = FindNamed(siblings, name, old); !once) return once;
    if (old != nullptr) {
        plan.old = *old;
        if (Result releasable = Releasable(*old, plan.oldClusters); !releasable) return releasable;
    }
    if (Result named = FreeTemporaryName(siblings, plan.made.name); !named) return named;
    if (Result claimed = ClaimedClustersUsed(); !claimed) return claimed;
    // The clusters: the file's, then one more when the directory has no free slot.
    plan.grow = slots.places.empty();
    if (plan.grow && slots.usedPastEnd)
        return {FileFailure::Broken, Told("%s: a used entry after its end marker", directory.name)};
    if (plan.grow && directory.place == 0) return {FileFailure::Refused, Told("the root directory is full")};
    if (Result free = TakeFree((size + clusterSize_ - 1) / clusterSize_ + (plan.grow ? 1 : 0), plan.taken); !free)
        return free;
    plan.made.attributes = Entry::Archive;
    plan.made.size = static_cast<uint32_t>(size);
    plan.made.place = plan.grow ? ClusterPlace(plan.taken.back()) : slots.places.front();
    return {};
}

// Each step leaves a volume fsck.fat takes: clusters, their FAT entries, the entry; then all read back.
Result Volume::WriteNewFile(Undo& undo, const Entry& directory, NewFile& plan, std::span<const uint8_t> bytes) {
    Result step = plan.grow ? GrowDirectory(undo, directory, plan.taken.back()) : Result{};
    if (plan.grow) plan.taken.pop_back();
    plan.made.firstCluster = plan.taken.empty() ? 0 : plan.taken.front();
    if (step) step = WriteChain(undo, bytes, plan.taken);
    if (step) step = fat_.Flush();
    if (step) step = WriteEntry(undo, plan.made);
    if (step) step = Kept(undo);
    return step;
}

Result Volume::CreateOrReplace(const Entry& directory, std::string_view name, std::span<const uint8_t> bytes,
                               DosStamp stamp) {
    if (Result writable = Writable(); !writable) return writable;
    if (!IsDosName(name)) return {FileFailure::Refused, Told("%s: not a DOS file name", name)};
    if (!directory.IsDirectory()) return {FileFailure::NotADirectory, Told("%s: not a directory", directory.name)};
    if (Result loaded = fat_.Fresh(); !loaded) return loaded;
    NewFile plan;
    plan.made.time = stamp.time;
    plan.made.date = stamp.date;
    if (Result planned = PlanNewFile(directory, name, bytes.size(), plan); !planned) return planned;
    // Written whole under the temporary name, then swapped in for the old file.
    Undo undo{fat_.Bytes(), {}};
    Result step = WriteNewFile(undo, directory, plan, bytes);
    if (step && plan.old) step = Delete(undo, *plan.old);
    for (uint32_t c : plan.oldClusters) fat_.SetNext(c, FatTable::Free);
    plan.made.name = std::string(name);
    if (step) step = WriteEntry(undo, plan.made);
    return Finish(undo, std::move(step));
}

}  // namespace hueza::disk
