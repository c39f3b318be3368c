// The stand-in DOS's files inside an image: the calls the editor's save and [F]'s export make, in
// their order, and what the image holds afterwards (fsck.fat, mtools, the bytes that changed).
#include <gtest/gtest.h>

#include <cerrno>

#include "DiskImages.h"
#include "platform/disk/VolumeFiles.h"

namespace hueza::disk {
namespace {

using namespace images;
namespace fs = std::filesystem;

class Guard final : public ImageGuard {
public:
    FileFailure MayWrite() override { return refusal; }
    FileFailure Lock() override { return ++locks, FileFailure::None; }
    void Unlock() override { --locks; }
    FileFailure refusal = FileFailure::None;
    int locks = 0;
};

constexpr DosStamp Now{(2025 - 1980) << 9 | 3 << 5 | 4, 5 << 11 | 6 << 5 | 7};

// The volume of an image file, its DOS files over it and the guard, for one test's calls.
struct Mounted {
    explicit Mounted(const std::string& path, int partition = 1) : storage(path) {
        std::string error;
        image = Image::Open(storage, path, error);
        EXPECT_TRUE(image) << error;
        const auto& parts = image->Partitions();
        volume = Volume::Mount(*image, parts[static_cast<size_t>(partition - 1)], error);
        EXPECT_TRUE(volume) << error;
        files = std::make_unique<VolumeFiles>(*volume, &guard, [] { return Now; });
    }
    FileStorage storage;
    std::optional<Image> image;
    std::optional<Volume> volume;
    Guard guard;
    std::unique_ptr<VolumeFiles> files;
};

class VolumeFilesTest : public DiskTest {
protected:
    // A 2HD floppy whose target lies in pieces in /QK98, with a file before and after it.
    std::string FragmentedFloppy() {
        std::string volume = NewFloppy("frag.hdm", true);
        for (int i = 0; i < 6; ++i) Put(volume, "/QK98/F" + std::to_string(i) + ".BIN", Bytes(1000, uint8_t(i)));
        Must("mdel -i " + Quote(volume) + " ::/QK98/F1.BIN ::/QK98/F3.BIN ::/QK98/F5.BIN");
        Put(volume, "/QK98/QK98.COM", TargetFile(5000, 4));
        Put(volume, "/QK98/QK.CFG", Bytes(2100, 'o'));
        Put(volume, "/QK98/LOCKED.CFG", Bytes(10, 'l'));
        Must("mattrib -i " + Quote(volume) + " +r ::/QK98/LOCKED.CFG");
        return volume;
    }
};

// ESC Y's calls: open, lock, stamp, write 3,500 bytes at 0, read them back, the stamp set back
// (to another value here, which must not reach the entry), close.
TEST_F(VolumeFilesTest, TheSaveWritesOnlyTheTargetsBytesAndKeepsItsEntry) {
    const std::string volume = FragmentedFloppy();
    const Bytes before = ReadAll(volume), old = TargetFile(5000, 4);
    const std::string listing = Must("mdir -i " + Quote(volume) + " ::/QK98");
    Bytes saved(old.begin(), old.begin() + 3500);
    for (size_t i = 100; i < 3500; i += 97) saved[i] = static_cast<uint8_t>(~saved[i]);
    {
        Mounted m(volume);
        VolumeFiles& f = *m.files;
        const DosFiles::Opened opened = f.OpenFile("/qk98/./QK98.COM", DosFiles::Open::Existing);
        ASSERT_GE(opened.id, 0) << opened.error.detail;
        EXPECT_EQ(f.Lock(opened.id), FileFailure::None);
        EXPECT_EQ(m.guard.locks, 1);
        uint64_t length = 0;
        EXPECT_EQ(f.Length(opened.id, length), FileFailure::None);
        EXPECT_EQ(length, 5000u);
        FileStamp stamp;
        EXPECT_EQ(f.GetStamp(opened.id, stamp), FileFailure::None);
        EXPECT_EQ(f.Write(opened.id, saved.data(), saved.size()).count, 3500u);
        EXPECT_EQ(f.Seek(opened.id, 0, DosFiles::From::Start), FileFailure::None);
        Bytes back(3500);
        EXPECT_EQ(f.Read(opened.id, back.data(), back.size()).count, 3500u);
        EXPECT_EQ(back, saved);
        EXPECT_EQ(f.SetStamp(opened.id, FileStamp{stamp.seconds + 86400 * 400, 0}), FileFailure::None);
        // The file in the image cannot grow: a write past its end is refused, nothing written.
        EXPECT_EQ(f.Seek(opened.id, 4990, DosFiles::From::Start), FileFailure::None);
        EXPECT_EQ(f.Write(opened.id, saved.data(), 20).error, FileFailure::NoSpace);
        EXPECT_EQ(f.Close(opened.id), FileFailure::None);
        EXPECT_EQ(m.guard.locks, 0);
    }
    ExpectClean(volume);
    Bytes now = old;
    std::copy(saved.begin(), saved.end(), now.begin());
    EXPECT_EQ(Type(volume, "/QK98/QK98.COM"), now);
    EXPECT_EQ(CountDifferences(before, ReadAll(volume)), CountDifferences(old, now));
    EXPECT_EQ(Must("mdir -i " + Quote(volume) + " ::/QK98"), listing) << "an entry or the free space changed";
}

// [F]'s calls: a free-space look, the temporary name made new, written, read back, closed, then
// put in the place of the old QK.CFG, whose clusters come free.
TEST_F(VolumeFilesTest, TheExportTakesTheOldFilesPlaceThroughATemporaryName) {
    const std::string volume = FragmentedFloppy();
    const Bytes config(3428, 'n');
    {
        Mounted m(volume);
        VolumeFiles& f = *m.files;
        const int64_t free = f.FreeBytes("/QK98");
        EXPECT_EQ(f.OpenFile("/QK98/QK.CFG", DosFiles::Open::CreateNew).error, FileFailure::Exists);
        const DosFiles::Opened made = f.OpenFile("/QK98/HUEZA$0.TMP", DosFiles::Open::CreateNew);
        ASSERT_GE(made.id, 0) << made.error.detail;
        EXPECT_EQ(f.OpenFile("/QK98/hueza$0.tmp", DosFiles::Open::CreateNew).error, FileFailure::Exists);
        EXPECT_EQ(f.Write(made.id, config.data(), config.size()).count, config.size());
        EXPECT_EQ(f.Seek(made.id, 0, DosFiles::From::Start), FileFailure::None);
        Bytes back(config.size());
        EXPECT_EQ(f.Read(made.id, back.data(), back.size()).count, config.size());
        EXPECT_EQ(back, config);
        EXPECT_EQ(f.Close(made.id), FileFailure::None);
        DosFiles::Looked looked{DosFiles::Looked::Kind::Other, 0xFF};
        EXPECT_EQ(f.Look("/QK98/HUEZA$0.TMP", looked), FileFailure::None);
        EXPECT_EQ(looked.kind, DosFiles::Looked::Kind::File);
        EXPECT_EQ(looked.attributes, 0);
        EXPECT_EQ(f.Replace("/QK98/HUEZA$0.TMP", "/QK98/QK.CFG"), FileFailure::None);
        EXPECT_EQ(f.Look("/QK98/HUEZA$0.TMP", looked), FileFailure::NotFound);
        // 4 clusters taken, the old file's 3 given back.
        EXPECT_EQ(f.FreeBytes("/QK98"), free - 1024);
    }
    ExpectClean(volume);
    EXPECT_EQ(Type(volume, "/QK98/QK.CFG"), config);
    const std::string listing = Must("mdir -i " + Quote(volume) + " ::/QK98");
    EXPECT_EQ(listing.find("HUEZA"), std::string::npos) << listing;
    EXPECT_NE(listing.find("2025-03-04"), std::string::npos) << "the time of writing\n" << listing;
}

// What the export refuses to touch, and what it is told about the names.
TEST_F(VolumeFilesTest, TellsWhatDosWouldAboutNamesAndRefusesTheImagesOwnRefusals) {
    const std::string volume = FragmentedFloppy();
    const Bytes before = ReadAll(volume);
    {
        Mounted m(volume);
        VolumeFiles& f = *m.files;
        using Kind = DosFiles::Looked::Kind;
        DosFiles::Looked looked;
        EXPECT_EQ(f.Look("/QK98/LOCKED.CFG", looked), FileFailure::None);
        EXPECT_EQ(looked.kind, Kind::File);
        EXPECT_EQ(looked.attributes, ReadOnlyAttribute);
        for (const char* directory : {"/QK98", "/"}) {
            EXPECT_EQ(f.Look(directory, looked), FileFailure::None);
            EXPECT_EQ(looked.kind, Kind::Directory);
            EXPECT_EQ(looked.attributes, DirectoryAttribute);
        }
        EXPECT_EQ(f.Look("/QK98/NONE.CFG", looked), FileFailure::NotFound);
        EXPECT_EQ(f.OpenFile("/QK98/LOCKED.CFG", DosFiles::Open::Existing).error, FileFailure::ReadOnly);
        EXPECT_EQ(f.OpenFile("/QK98", DosFiles::Open::Existing).error, FileFailure::Denied);
        EXPECT_EQ(f.OpenFile("/NONE/X.CFG", DosFiles::Open::CreateNew).error, FileFailure::NotFound);
        // The reason is the volume's, not read from its line, which may carry the name given.
        const FileResult missingDirectory = f.OpenFile("/read-only/X.CFG", DosFiles::Open::CreateNew).error;
        EXPECT_EQ(missingDirectory, FileFailure::NotFound);
        EXPECT_EQ(missingDirectory.detail, "read-only: no such file or directory");
        const FileResult missingFile = f.Replace("/QK98/write-protected", "/QK98/X.CFG");
        EXPECT_EQ(missingFile, FileFailure::NotFound);
        EXPECT_EQ(missingFile.detail, "write-protected: no such file");
        // [F]'s look at whether the name is taken: a missing file is not made, an existing one
        // opened to add to and closed as it was is not rewritten (the image stays as it was, below).
        EXPECT_EQ(f.OpenFile("/QK98/NONE.CFG", DosFiles::Open::Append).error, FileFailure::NotFound);
        const DosFiles::Opened appended = f.OpenFile("/QK98/QK.CFG", DosFiles::Open::Append);
        EXPECT_EQ(appended.error, FileFailure::None);
        EXPECT_EQ(f.Close(appended.id), FileFailure::None);
        EXPECT_EQ(f.Replace("/QK98/QK.CFG", "/QK98/LOCKED.CFG"), FileFailure::ReadOnly);
        EXPECT_TRUE(f.SameFile("/qk98/../QK98/qk98.com", "/QK98/QK98.COM"));
        EXPECT_FALSE(f.SameFile("/QK98/QK.CFG", "/QK98/QK98.COM"));
        EXPECT_FALSE(f.SameFile("/QK98/NONE", "/QK98/NONE"));
        std::vector<DosFiles::Entry> entries;
        EXPECT_EQ(f.Search("/QK98", entries), FileFailure::None);
        std::vector<std::string> names;
        for (const auto& e : entries) names.push_back(e.name);
        EXPECT_EQ(names, (std::vector<std::string>{"F0.BIN", "QK98.COM", "F2.BIN", "QK.CFG", "F4.BIN", "LOCKED.CFG"}))
            << "in the order the directory keeps them, deleted slots taken again";

        // A guard that refuses (a read-only image, one changed since it was opened): no open at all.
        m.guard.refusal = FileFailure::WriteProtected;
        EXPECT_EQ(f.OpenFile("/QK98/QK98.COM", DosFiles::Open::Existing).error, FileFailure::WriteProtected);
        EXPECT_EQ(f.OpenFile("/QK98/NEW.CFG", DosFiles::Open::CreateNew).error, FileFailure::WriteProtected);
        EXPECT_EQ(f.Replace("/QK98/QK.CFG", "/QK98/F0.BIN"), FileFailure::WriteProtected);
        EXPECT_EQ(f.Delete("/QK98/QK.CFG"), FileFailure::WriteProtected);
    }
    EXPECT_EQ(ReadAll(volume), before);
}

// Either slash separates, but not the 5Ch trail byte of ソ (83 5C) or 能 (94 5C).
TEST(VolumeFilesPaths, NormalKeepsShiftJisTrailBytes) {
    const std::pair<std::string, std::string> cases[] = {
        {"\\QK98\\QK98.COM", "/QK98/QK98.COM"},
        {"\\\x83\x5C\x83\x74\x83\x67\\QK98.COM", "/\x83\x5C\x83\x74\x83\x67/QK98.COM"},
        {"/\x94\x5C\\..\\\x94\x5C\\.\\QK.CFG", "/\x94\x5C/QK.CFG"},
        {"\x94\x5C\\\x94\x5C", "/\x94\x5C/\x94\x5C"},
        {"/\x83/QK98.COM", "/\x83/QK98.COM"},  // '/' is never a trail byte
    };
    for (const auto& [path, normal] : cases) EXPECT_EQ(VolumeFiles::Normal(path), normal) << path;
}

// A chain that does not fit the file's size: the open is refused with the volume's reason.
TEST_F(VolumeFilesTest, ABrokenChainIsNotOpened) {
    const std::string volume = NewFloppy("cut.hdm", true);
    Put(volume, "/QK98.COM", TargetFile(5000, 1));
    const std::vector<uint32_t> clusters = Clusters(volume, "/QK98.COM");
    Bytes bytes = ReadAll(volume);
    // FAT12: the third cluster's entry made the chain's end, in both copies.
    for (uint64_t fat : {1024u, 3072u}) {
        const uint32_t c = clusters[2], at = static_cast<uint32_t>(fat) + c + c / 2;
        const uint32_t pair = Le16(&bytes[at]);
        Put16(&bytes[at], c % 2 != 0 ? (pair & 0x000F) | 0xFFF << 4 : (pair & 0xF000) | 0xFFF);
    }
    WriteAll(volume, bytes);
    {
        Mounted m(volume);
        const FileResult opened = m.files->OpenFile("/QK98.COM", DosFiles::Open::Existing).error;
        EXPECT_EQ(opened, FileFailure::Broken);
        EXPECT_NE(opened.detail.find("shorter than its size"), std::string::npos) << opened.detail;
    }
    EXPECT_EQ(ReadAll(volume), bytes);
}

TEST(VolumeFilesStamps, DosStampsAndSecondsGoBothWays) {
    struct Case {
        DosStamp dos;
        uint64_t seconds;
    };
    const Case cases[] = {
        {{(2024 - 1980) << 9 | 5 << 5 | 6, 7 << 11 | 8 << 5 | 5}, 1714979290},
        {{1 << 5 | 1, 0}, 315532800},
        {{127 << 9 | 12 << 5 | 31, 23 << 11 | 59 << 5 | 29}, 4354819198},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VolumeFiles::ToFileStamp(c.dos).seconds, c.seconds);
        const DosStamp back = VolumeFiles::ToDosStamp({c.seconds, 0});
        EXPECT_EQ(back.date, c.dos.date);
        EXPECT_EQ(back.time, c.dos.time);
    }
    EXPECT_EQ(VolumeFiles::ToDosStamp({0, 0}).date, 1 << 5 | 1) << "before 1980 is 1980";
}

}  // namespace
}  // namespace hueza::disk
