// What the volume does when the disk or the image lets it down: damage planted by hand, writes
// that fail or are lost. Whatever goes wrong, fsck.fat finds nothing afterwards and the image is
// as it was: byte for byte after a failed write, outside the free clusters after lost ones.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include "DiskImages.h"
#include "platform/disk/VolumeFiles.h"

namespace hueza::disk {
namespace {

using namespace images;

constexpr DosStamp Stamp{(2024 - 1980) << 9 | 5 << 5 | 6, 7 << 11 | 8 << 5 | 5};

// The volume's layout and the clusters its first FAT calls free, from its own boot sector.
struct Map {
    size_t dataStart = 0, clusterSize = 0;
    std::vector<bool> free;
};

Map MapOf(const Bytes& v) {
    const size_t sector = Le16(&v[11]), total = Le16(&v[19]) != 0 ? Le16(&v[19]) : Le32(&v[32]);
    const size_t fatStart = Le16(&v[14]) * sector, fatSectors = Le16(&v[22]);
    const size_t dataSector = Le16(&v[14]) + v[16] * fatSectors + (Le16(&v[17]) * 32 + sector - 1) / sector;
    Map map{dataSector * sector, v[13] * sector, {}};
    const size_t clusters = (total - dataSector) / v[13];
    map.free.resize(clusters + 2);
    for (uint32_t c = 2; c < clusters + 2; ++c) {
        const uint32_t next = clusters < 4085 ? (c % 2 != 0 ? Le16(&v[fatStart + c + c / 2]) >> 4
                                                            : Le16(&v[fatStart + c + c / 2]) & 0xFFFu)
                                              : Le16(&v[fatStart + 2 * c]);
        map.free[c] = next == 0;
    }
    return map;
}

// Every byte that differs lies in a cluster that was free before.
void ExpectChangedOnlyFreeClusters(const Bytes& before, const Bytes& after) {
    ASSERT_EQ(before.size(), after.size());
    const Map map = MapOf(before);
    for (size_t i = 0; i < before.size(); ++i) {
        if (before[i] == after[i]) continue;
        const size_t cluster = i < map.dataStart ? 0 : (i - map.dataStart) / map.clusterSize + 2;
        if (cluster < 2 || cluster >= map.free.size() || !map.free[cluster]) {
            ADD_FAILURE() << "byte " << i << " changed, outside the free clusters";
            return;
        }
    }
}

// An image in memory whose writes go wrong: the N-th fails (after writing half of it, if asked),
// or every write keeps only what Keep leaves of it and still reports success.
class FaultyStorage : public Storage {
public:
    explicit FaultyStorage(Bytes bytes) : memory_(std::move(bytes)) {}
    uint64_t Size() const override { return memory_.Size(); }
    FileFailure Read(uint64_t offset, std::span<uint8_t> bytes) override { return memory_.Read(offset, bytes); }
    FileFailure Write(uint64_t offset, std::span<const uint8_t> bytes) override {
        if (++writes_ == failAt) {
            if (halfWritten) memory_.Write(offset, bytes.first(bytes.size() / 2));
            return failure;
        }
        if (keep) return memory_.Write(offset, bytes.first(keep(offset, bytes.size()))), FileFailure::None;
        return memory_.Write(offset, bytes);
    }
    const std::vector<uint8_t>& Held() const { return memory_.Bytes(); }

    size_t failAt = 0;
    FileFailure failure = FileFailure::Io;  // what the failed write answers
    bool halfWritten = false;
    std::function<size_t(uint64_t offset, size_t size)> keep;  // how many of the bytes stay

private:
    MemoryStorage memory_;
    size_t writes_ = 0;
};

using Act = std::function<Result(Volume&, const Entry& directory)>;

// The act on the directory of an image in the storage, the volume mounted afresh.
Result RunOn(Storage& storage, const std::string& directory, const Act& act) {
    std::string error;
    std::optional<Image> image = Image::Open(storage, "floppy.hdm", error);
    if (!image) return {FileFailure::Unsupported, error};
    std::optional<Volume> volume;
    Entry entry;
    Result result = OpenPath(*image, {"floppy.hdm", 1, directory}, volume, entry);
    return result ? act(*volume, entry) : result;
}

std::vector<std::string> Names(Storage& storage, const std::string& directory) {
    std::vector<std::string> names;
    const Result listed = RunOn(storage, "/", [&](Volume& v, const Entry&) {
        std::vector<Entry> entries;
        Result r = v.List(directory, entries);
        for (const Entry& e : entries) names.push_back(e.name);
        return r;
    });
    EXPECT_TRUE(listed) << listed.error;
    return names;
}

Act Create(const std::string& name, size_t size) {
    return [name, size](Volume& v, const Entry& d) { return v.CreateOrReplace(d, name, Bytes(size, 'c'), Stamp); };
}

// The storage's first volume behind the files interface, as the front door opens it.
struct OpenedFiles {
    explicit OpenedFiles(Storage& storage) {
        std::string error;
        image = Image::Open(storage, "floppy.hdm", error);
        if (image) volume = Volume::Mount(*image, image->Partitions()[0], error);
        if (volume) files.emplace(*volume, nullptr, [] { return Stamp; });
        EXPECT_TRUE(files) << error;
    }
    std::optional<Image> image;
    std::optional<Volume> volume;
    std::optional<VolumeFiles> files;
};

class VolumeSafety : public DiskTest {
protected:
    // A 2HD floppy: /QK98 with the target and two files, /D with five empty files.
    void SetUp() override {
        DiskTest::SetUp();
        volume_ = NewFloppy("floppy.hdm", true);
        Put(volume_, "/QK98/QK98.COM", TargetFile(5000, 6));
        Put(volume_, "/QK98/KEEP.TXT", Bytes(1500, 'k'));
        Put(volume_, "/QK98/OLD.CFG", Bytes(2100, 'o'));
        for (const char* name : {"A", "B", "C", "D", "E"}) Put(volume_, std::string("/D/") + name, {});
    }
    // The bytes as a volume file, for fsck.fat.
    void ExpectCleanImage(const Bytes& bytes) {
        WriteAll(Path("after.hdm"), bytes);
        ExpectClean(Path("after.hdm"));
    }
    std::string volume_;
};

// ---- damage elsewhere on the volume: refused before a byte is written

TEST_F(VolumeSafety, ANewFileIsRefusedOnADamagedVolume) {
    const std::vector<uint32_t> old = Clusters(volume_, "/QK98/OLD.CFG"), keep = Clusters(volume_, "/QK98/KEEP.TXT");
    const uint32_t qk98 = Clusters(volume_, "/QK98").front();
    Must("mmd -i " + Quote(volume_) + " ::/D/SUB");
    struct Case {
        const char* what;
        std::function<void(Bytes&)> patch;
        const char* directory;
        const char* name;
        const char* error;
    };
    const Case cases[] = {
        {"a lost chain: the FAT calls an entry's clusters free",
         [&](Bytes& v) {
             for (uint32_t c : old) SetFat12(v, c, 0);
         },
         "/QK98", "QK.CFG", "/QK98/OLD.CFG: its entry names cluster"},
        {"a size without clusters", [&](Bytes& v) { Put16(EntryNamed(v, "OLD     CFG") + 26, 0); }, "/QK98", "QK.CFG",
         "/QK98/OLD.CFG: its size says clusters, its entry names none"},
        {"a used entry after the end marker", [&](Bytes& v) { EntryNamed(v, "B          ")[0] = 0; }, "/D", "QK.CFG",
         "D: a used entry after its end marker"},
        {"a directory in a loop", [&](Bytes& v) { Put16(EntryNamed(v, "SUB        ") + 26, qk98); }, "/QK98", "QK.CFG",
         "in a loop"},
        {"another chain runs into the file replaced", [&](Bytes& v) { SetFat12(v, keep.back(), old.front()); }, "/QK98",
         "OLD.CFG", "crosses"},
    };
    const Bytes clean = ReadAll(volume_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes image = clean;
        c.patch(image);
        MemoryStorage storage(image);
        const Result made = RunOn(storage, c.directory, Create(c.name, 2500));
        EXPECT_EQ(made.why, FileFailure::Broken) << made.error;
        EXPECT_NE(made.error.find(c.error), std::string::npos) << made.error;
        EXPECT_TRUE(storage.Bytes() == image) << "the image changed";
    }
}

// As DOS reads it, a directory ends at its first 00h slot; a new entry goes before or into it.
TEST_F(VolumeSafety, ANewEntryTakesAFreeSlotBeforeOrAtTheEndMarker) {
    struct Case {
        const char* what;
        std::function<void(uint8_t* b, uint8_t* c)> patch;
    };
    const Case cases[] = {
        {"B the end marker and C free after it, D hidden behind them",
         [](uint8_t* b, uint8_t* c) { std::fill_n(b, 32, 0), std::fill_n(c, 32, 0); }},
        {"B deleted, C the end marker, D hidden behind it", [](uint8_t* b, uint8_t* c) { b[0] = 0xE5, c[0] = 0; }},
    };
    const Bytes clean = ReadAll(volume_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes image = clean;
        uint8_t* b = EntryNamed(image, "B          ");
        const size_t slot = static_cast<size_t>(b - image.data());
        c.patch(b, EntryNamed(image, "C          "));
        FaultyStorage storage(image);
        const Result made = RunOn(storage, "/D", Create("QK.CFG", 2500));
        ASSERT_TRUE(made) << made.error;
        EXPECT_EQ(storage.Held()[slot], 'Q') << "the new entry in B's slot";
        EXPECT_EQ(Names(storage, "/D"), (std::vector<std::string>{"A", "QK.CFG"}));
        ExpectCleanImage(storage.Held());
        EXPECT_EQ(Type(Path("after.hdm"), "/D/QK.CFG"), Bytes(2500, 'c'));
    }
}

// ---- a write that fails: every step of every change, each put back

TEST_F(VolumeSafety, AWriteFailingAtAnyStepLeavesTheVolumeAsItWas) {
    struct Case {
        const char* what;
        std::function<void()> setUp;
        Act act;
    };
    const Case cases[] = {
        {"a new file", [] {}, Create("QK.CFG", 2500)},
        {"a file replaced, its long name with it",
         [&] {
             WriteAll(Path("Qk.Cfg"), Bytes(3000, 'l'));
             Must("env -u MTOOLS_NO_VFAT mcopy -i " + Quote(volume_) + " " + Quote(Path("Qk.Cfg")) + " ::/QK98/Qk.Cfg");
         },
         Create("QK.CFG", 1200)},
        {"a full directory grown by a cluster",
         [&] {
             std::string names;
             for (int i = 0; i < 27; ++i) {  // with ".", "..", and the three files, the cluster's 32 slots
                 WriteAll(Path("E" + std::to_string(i)), {});
                 names += " " + Quote(Path("E" + std::to_string(i)));
             }
             Must("mcopy -i " + Quote(volume_) + names + " ::/QK98/");
             ASSERT_EQ(Clusters(volume_, "/QK98").size(), 1u);
         },
         Create("QK.CFG", 2000)},
        {"a file renamed over another", [] {},
         [](Volume& v, const Entry& d) { return v.Rename(d, "KEEP.TXT", "OLD.CFG"); }},
        {"a file removed", [] {}, [](Volume& v, const Entry& d) { return v.Remove(d, "OLD.CFG"); }},
        {"a save into the file's own clusters", [] {},
         [](Volume& v, const Entry&) {
             Entry file;
             Result found = v.Find("/QK98/QK98.COM", file);
             return found ? v.WriteInPlace(file, Bytes(3500, 's')) : found;
         }},
    };
    const Bytes fresh = ReadAll(volume_);
    for (const Case& c : cases) {
        WriteAll(volume_, fresh);
        c.setUp();
        const Bytes before = ReadAll(volume_);
        for (const bool half : {false, true}) {
            size_t n = 1;
            for (;; ++n) {
                SCOPED_TRACE(std::string(c.what) + ", write " + std::to_string(n) + (half ? " half written" : ""));
                FaultyStorage storage(before);
                storage.failAt = n;
                storage.halfWritten = half;
                const Result result = RunOn(storage, "/QK98", c.act);
                ExpectCleanImage(storage.Held());
                if (result) break;
                EXPECT_EQ(result.why, FileFailure::Io) << result.error;
                EXPECT_TRUE(storage.Held() == before) << "the image changed, free clusters too";
                ASSERT_LT(n, 100u);
            }
            EXPECT_GT(n, 2u) << c.what;
        }
    }
}

// A storage that says yes and keeps nothing, or part: the read-back tells, and no entry stays.
TEST_F(VolumeSafety, ANewFileTheImageDidNotKeepLeavesNoEntry) {
    const Bytes before = ReadAll(volume_);
    const uint64_t secondFat = Fat2, rootStart = Fat2 + (Fat2 - Fat1), dataStart = MapOf(before).dataStart;
    struct Case {
        const char* what;
        std::function<size_t(uint64_t offset, size_t size)> keep;
    };
    const Case cases[] = {
        {"nothing kept", [](uint64_t, size_t) { return size_t{0}; }},
        {"half of each write kept", [](uint64_t, size_t size) { return size / 2; }},
        {"the second FAT lost",
         [&](uint64_t offset, size_t size) { return offset >= secondFat && offset < rootStart ? 0 : size; }},
        {"the file's clusters lost", [&](uint64_t offset, size_t size) { return offset >= dataStart ? 0 : size; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FaultyStorage storage(before);
        storage.keep = c.keep;
        const Result made = RunOn(storage, "/", Create("QK.CFG", 2500));
        EXPECT_EQ(made.why, FileFailure::Io) << made.error;
        EXPECT_NE(made.error.find("the image did not keep what was written"), std::string::npos) << made.error;
        storage.keep = nullptr;
        EXPECT_EQ(Names(storage, "/"), (std::vector<std::string>{"QK98", "D"}));
        ExpectCleanImage(storage.Held());
        ExpectChangedOnlyFreeClusters(before, storage.Held());
    }
}

// ---- a save whose entry changed after it was read

TEST_F(VolumeSafety, ASaveIsRefusedWhenTheEntryChangedSinceItWasRead) {
    struct Case {
        const char* what;
        std::function<void(uint8_t* entry)> patch;
    };
    const Case cases[] = {
        {"its size", [](uint8_t* e) { Put32(e + 28, 4000); }},
        {"made read-only", [](uint8_t* e) { e[11] |= Entry::ReadOnly; }},
        {"made hidden", [](uint8_t* e) { e[11] |= 0x02; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryStorage storage(ReadAll(volume_));
        const Result result = RunOn(storage, "/QK98/QK98.COM", [&](Volume& v, const Entry& file) {
            Bytes changed = storage.Bytes();
            c.patch(EntryNamed(changed, "QK98    COM"));
            storage.Write(0, changed);
            Result saved = v.WriteInPlace(file, Bytes(3500, 's'));
            EXPECT_TRUE(storage.Bytes() == changed) << "the image changed";
            return saved;
        });
        EXPECT_EQ(result.why, FileFailure::Broken);
        EXPECT_NE(result.error.find("QK98.COM: its directory entry changed"), std::string::npos) << result.error;
    }
}

// ---- the FAT's own edges

// On a 1.44 MB floppy FAT12 entry 341 is bytes 511 and 512 of the FAT: half in each sector.
TEST_F(VolumeSafety, AFat12EntryAcrossTwoSectorsIsWrittenAndReadBack) {
    const std::string floppy = NewFloppy("floppy.img", false);
    Put(floppy, "/FILLER.BIN", Bytes((339 - 2) * 512, 'f'));  // clusters 2 to 338
    FileStorage storage(floppy);
    Bytes bytes(3 * 512);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 13 + i / 512);
    ASSERT_TRUE(RunOn(storage, "/",
                      [&](Volume& v, const Entry& root) { return v.CreateOrReplace(root, "SPAN.BIN", bytes, Stamp); }));
    EXPECT_EQ(Clusters(floppy, "/SPAN.BIN"), (std::vector<uint32_t>{339, 340, 341}));
    ExpectClean(floppy);
    EXPECT_EQ(Type(floppy, "/SPAN.BIN"), bytes);
    Bytes back;
    EXPECT_TRUE(RunOn(storage, "/SPAN.BIN", [&](Volume& v, const Entry& file) { return v.ReadFile(file, back); }));
    EXPECT_EQ(back, bytes);
}

// 4,084 clusters are FAT12, 4,085 FAT16: a file into the last clusters, read back by mtools.
TEST_F(VolumeSafety, TheFat12AndFat16BoundaryIsReadAndWritten) {
    struct Case {
        uint32_t clusters;
        int bits;
        const char* make;  // mkfs.fat makes no FAT16 of fewer than 4,087 clusters: two sectors are cut off
        uint32_t sectors;
    };
    const Case cases[] = {{4084, 12, "-F 12", 4113}, {4085, 16, "-F 16", 4118}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clusters);
        const std::string volume = Path("edge" + std::to_string(c.clusters) + ".vol");
        Must(std::string("mkfs.fat -C -s 1 -S 1024 -r 512 -R 1 -f 2 -g 1/1 ") + c.make + " " + Quote(volume) + " " +
             std::to_string(c.sectors + (c.bits == 16 ? 2 : 0)));
        Bytes made = ReadAll(volume);
        Put16(&made[19], c.sectors);
        made.resize(c.sectors * 1024);
        WriteAll(volume, made);
        ASSERT_NE(Must("fsck.fat -n " + Quote(volume)).find("/" + std::to_string(c.clusters) + " clusters"),
                  std::string::npos);
        Put(volume, "/FILLER.BIN", Bytes((c.clusters - 3) * 1024, 'f'));
        // An FDI header of one 1024-byte sector a track around it.
        Bytes image(4096);
        const uint32_t fields[] = {0, 0x90, 4096, c.sectors * 1024, 1024, 1, 1, c.sectors};
        for (size_t i = 0; i < 8; ++i) Put32(&image[4 * i], fields[i]);
        made = ReadAll(volume);
        image.insert(image.end(), made.begin(), made.end());
        MemoryStorage storage(image);
        const Bytes bytes = TargetFile(3 * 1024, 9);
        Result result = RunOn(storage, "/", [&](Volume& v, const Entry& root) {
            EXPECT_EQ(v.FatBits(), c.bits);
            return v.CreateOrReplace(root, "LAST.BIN", bytes, Stamp);
        });
        ASSERT_TRUE(result) << result.error;
        WriteAll(volume, Bytes(storage.Bytes().begin() + 4096, storage.Bytes().end()));
        ExpectClean(volume);
        EXPECT_EQ(Type(volume, "/LAST.BIN"), bytes);
        EXPECT_EQ(Clusters(volume, "/LAST.BIN").back(), c.clusters + 1) << "the disk's last cluster";
    }
}

// ---- names and space as DOS has them

// A Shift-JIS name whose lead byte is E5h is stored with 05h, or it would read as deleted.
TEST_F(VolumeSafety, ANameStartingWithE5hIsStoredAs05hAndFoundAgain) {
    const std::string name =
        "\xE5\x8A"
        "A.TXT";  // a kanji, then a letter
    MemoryStorage storage(ReadAll(volume_));
    ASSERT_TRUE(RunOn(storage, "/QK98", Create(name, 700)));
    EXPECT_EQ(Names(storage, "/QK98"), (std::vector<std::string>{"QK98.COM", "KEEP.TXT", "OLD.CFG", name}));
    Entry found;
    Bytes back;
    EXPECT_TRUE(RunOn(storage, "/QK98/" + name, [&](Volume& v, const Entry& file) {
        found = file;
        return v.ReadFile(file, back);
    }));
    EXPECT_EQ(back, Bytes(700, 'c'));
    const Bytes image = storage.Bytes();
    const Bytes stored(image.begin() + static_cast<std::ptrdiff_t>(found.place),
                       image.begin() + static_cast<std::ptrdiff_t>(found.place) + 11);
    EXPECT_EQ(stored, (Bytes{0x05, 0x8A, 'A', ' ', ' ', ' ', ' ', ' ', 'T', 'X', 'T'}));
    ExpectCleanImage(image);
}

// A new file made, written whole and closed through the files, as [F] writes it: the close's answer,
// where an image's new file is made.
FileResult WriteNewFile(VolumeFiles& files, const std::string& path, size_t size) {
    const DosFiles::Opened opened = files.OpenFile(path, DosFiles::Open::CreateNew);
    EXPECT_GE(opened.id, 0) << opened.error.detail;
    if (opened.id < 0) return opened.error;
    const Bytes bytes(size, 'c');
    EXPECT_EQ(files.Write(opened.id, bytes.data(), bytes.size()).count, bytes.size());
    return files.Close(opened.id);
}

// A full disk is DOS's "disk full" all the way up: NoSpace from the volume, ENOSPC from its files,
// whose one line keeps saying so for the front door's message.
TEST_F(VolumeSafety, AFullDiskIsNoSpaceNotAnIoError) {
    uint64_t free = 0;
    FileStorage probe(volume_);
    ASSERT_TRUE(RunOn(probe, "/", [&](Volume& v, const Entry&) { return free = v.FreeBytes(), Result{}; }));
    Put(volume_, "/FILLER.BIN", Bytes(free - 2 * 1024, 'f'));
    const Bytes before = ReadAll(volume_);
    FileStorage storage(volume_);
    const Result made = RunOn(storage, "/QK98", Create("QK.CFG", 3428));
    EXPECT_EQ(made.why, FileFailure::NoSpace) << made.error;
    EXPECT_NE(made.error.find("not enough free space"), std::string::npos) << made.error;
    OpenedFiles mounted(storage);
    ASSERT_TRUE(mounted.files);
    VolumeFiles& files = *mounted.files;
    const FileResult closed = WriteNewFile(files, "/QK98/QK.CFG", 3428);
    EXPECT_EQ(closed, FileFailure::NoSpace);
    EXPECT_NE(closed.detail.find("not enough free space"), std::string::npos) << closed.detail;
    // [F] then deletes what it made, which is not there.
    EXPECT_EQ(files.Delete("/QK98/QK.CFG"), FileFailure::NotFound);
    EXPECT_EQ(ReadAll(volume_), before);
}

// What the image's holder says of a failed write is what the files answer, with the volume's one
// line: an image changed under HUEZA or write-protected is not told as an input/output error.
TEST_F(VolumeSafety, TheStoragesFailureKindReachesTheFiles) {
    const Bytes before = ReadAll(volume_);
    for (const FileFailure kind :
         {FileFailure::Changed, FileFailure::WriteProtected, FileFailure::NoSpace, FileFailure::Io}) {
        SCOPED_TRACE(static_cast<int>(kind));
        FaultyStorage storage(before);
        storage.failAt = 1;
        storage.failure = kind;
        OpenedFiles mounted(storage);
        ASSERT_TRUE(mounted.files);
        const FileResult closed = WriteNewFile(*mounted.files, "/QK98/QK.CFG", 100);
        EXPECT_EQ(closed.failure, kind);
        EXPECT_EQ(closed.detail, "cannot write the new file");
        EXPECT_TRUE(storage.Held() == before) << "the image was not put back";
    }
}

}  // namespace
}  // namespace hueza::disk
