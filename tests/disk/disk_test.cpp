// The disk layer against images made by Debian's dosfstools and mtools, with the containers' few
// header bytes written here. After every write: fsck.fat finds nothing, mtools reads what was
// written, and every byte that changed is one the operation was allowed to change.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "DiskImages.h"
#include "platform/disk/Fat.h"
#include "platform/disk/Image.h"
#include "platform/disk/Search.h"

namespace hueza::disk {
namespace {

using namespace images;
namespace fs = std::filesystem;

// Opens IMAGE::PATH on the host as the front door will, and hands the volume and entry on.
Result WithTarget(const std::string& argument, const std::function<Result(Volume&, const Entry&)>& act,
                  uint64_t* bytesRead = nullptr) {
    const std::optional<ImagePath> path = SplitImagePath(argument);
    if (!path) return {FileFailure::Refused, "not IMAGE::PATH"};
    // The storage and image live only in this call and act works through them, so act has to copy
    // out what it wants to keep, as the callers do with the bytes they read.
    FileStorage storage(path->image);
    std::string error;
    std::optional<Image> image = Image::Open(storage, path->image, error);
    if (!image) return {FileFailure::Unsupported, error};
    std::optional<Volume> volume;
    Entry entry;
    Result result = OpenPath(*image, *path, volume, entry);
    if (result) result = act(*volume, entry);
    // Set after act has run and also when the path was not found; the two early returns above
    // leave it untouched.
    if (bytesRead != nullptr) *bytesRead = storage.bytesRead;
    return result;
}

// Opens the image, writes and closes it again within the call, so a ReadAll of the file afterwards
// sees the finished write.
Result WriteTarget(const std::string& argument, const Bytes& bytes) {
    return WithTarget(argument, [&](Volume& v, const Entry& e) { return v.WriteInPlace(e, bytes); });
}

// Lists the targets as IMAGE::PATH strings in the order FindTargets gives them, so a test that
// expects several has to sort first. An image that does not open records a failure and yields an
// empty list instead of ending the test.
std::vector<std::string> Search(const std::string& imagePath) {
    FileStorage storage(imagePath);
    std::string error;
    std::optional<Image> image = Image::Open(storage, imagePath, error);
    EXPECT_TRUE(image) << error;
    if (!image) return {};
    std::vector<std::string> problems, names;
    for (const ImagePath& found : FindTargets(*image, imagePath, TargetMark, problems))
        names.push_back(JoinImagePath(found));
    // The message after << is evaluated only when the expectation fails, which is when problems
    // has a first element; with no problems, front() is never called.
    EXPECT_TRUE(problems.empty()) << problems.front();
    return names;
}

// The 3,500 bytes a save writes: the target's first bytes changed here and there.
Bytes Saved(const Bytes& target) {
    // The target must hold at least 3,500 bytes, or the range runs past its end. The tests that
    // call this use targets of 4,000 to 6,000 bytes.
    Bytes saved(target.begin(), target.begin() + 3500);
    // Inverting a byte changes it whatever its value was. The steps hit offsets 20, 117, 214 and
    // so on to 3,415, which makes 36 changed bytes among 3,464 that are written with the value
    // they already had.
    for (size_t i = 20; i < saved.size(); i += 97) saved[i] = static_cast<uint8_t>(~saved[i]);
    return saved;
}

// The file as it should read after an in-place write: head replaces the first bytes, and the
// length and the rest stay. With a 5,000-byte target and a 3,500-byte save, bytes 3,500 to 4,999
// are still the old ones. The head must not be longer than the file.
Bytes WithHead(Bytes file, const Bytes& head) {
    std::copy(head.begin(), head.end(), file.begin());
    return file;
}

// ---- each format

struct FormatCase {
    // The kind chooses the volume and the container that the helpers write; the format is what
    // Image::Open has to report for it. The two are separate enums, and Hd5, for one, is to be
    // opened as Raw2hc.
    Kind kind;
    Format format;
    // The name counts twice: Image::Open is given it along with the content, and what follows its
    // first dot becomes the test's name.
    const char* file;
};

class DiskFormats : public DiskTest, public ::testing::WithParamInterface<FormatCase> {};

// One round for each container: make a volume, wrap it, then recognise, search, read and write it.
// The neighbours README.TXT and NOTES.TXT are there so that a write to the wrong cluster, or a
// search that takes any file, has something to hit.
TEST_P(DiskFormats, FindsReadsAndWritesOnlyTheTarget) {
    const FormatCase& c = GetParam();
    const std::string volume = NewVolume(c.kind, "part.vol");
    const Bytes target = TargetFile(5000, 1);
    Put(volume, "/README.TXT", Bytes(3000, 'r'));
    Put(volume, "/QK98/QK98.COM", target);
    Put(volume, "/QK98/NOTES.TXT", Bytes(2500, 'n'));
    const Disk disk = Wrap(c.kind, {volume}, c.file);

    FileStorage storage(disk.path);
    std::string error;
    const std::optional<Image> image = Image::Open(storage, disk.path, error);
    ASSERT_TRUE(image) << error;
    EXPECT_EQ(image->GetFormat(), c.format);
    EXPECT_EQ(Search(disk.path), std::vector<std::string>{disk.path + "::/QK98/QK98.COM"});
    Bytes read;
    // The path is typed in lower case while the entry is stored in capitals, so this also checks
    // that the lookup ignores case.
    ASSERT_TRUE(
        WithTarget(disk.path + "::/qk98/qk98.com", [&](Volume& v, const Entry& e) { return v.ReadFile(e, read); }));
    EXPECT_EQ(read, target);

    // Taken after the search and the read and just before the write, so every difference found
    // later comes from WriteInPlace alone.
    const Bytes before = ReadAll(disk.path);
    const Bytes saved = Saved(target);
    const Result written = WriteTarget(disk.path + "::/QK98/QK98.COM", saved);
    ASSERT_TRUE(written) << written.error;
    // The 0 is the volume's place in the list given to Wrap, counted from 0, whereas an image path
    // counts partitions from 1.
    ExpectWrittenInPlace(disk, before, 0, "/QK98/QK98.COM", target, WithHead(target, saved));
}

INSTANTIATE_TEST_SUITE_P(
    Disk, DiskFormats,
    ::testing::Values(
        FormatCase{Kind::Hdm, Format::Hdm, "floppy.hdm"}, FormatCase{Kind::D88, Format::D88, "floppy.d88"},
        FormatCase{Kind::Fdi, Format::Fdi, "floppy.fdi"}, FormatCase{Kind::Img, Format::Img, "floppy.img"},
        FormatCase{Kind::Hdi, Format::Hdi, "disk.hdi"}, FormatCase{Kind::Nhd, Format::Nhd, "disk.nhd"},
        FormatCase{Kind::Nfd0, Format::Nfd0, "floppy.nfd"}, FormatCase{Kind::Nfd1, Format::Nfd1, "floppy.r1.nfd"},
        FormatCase{Kind::Vfd, Format::Vfd, "floppy.fdd"}, FormatCase{Kind::Dcp, Format::Dcp, "floppy.dcp"},
        FormatCase{Kind::Dim, Format::Dim, "floppy.dim"}, FormatCase{Kind::Hd5, Format::Raw2hc, "floppy.hd5"},
        FormatCase{Kind::Dd6, Format::Raw640, "floppy.dd6"}, FormatCase{Kind::Dd9, Format::Raw720, "floppy.dd9"},
        FormatCase{Kind::Thd, Format::Thd, "disk.thd"}, FormatCase{Kind::Hdd, Format::Vhd98, "disk.hdd"},
        FormatCase{Kind::Slh, Format::Slh, "disk.slh"}, FormatCase{Kind::Vhd, Format::Vhd, "disk.vhd"},
        FormatCase{Kind::Raw, Format::Raw, "disk.bin"}),
    [](const ::testing::TestParamInfo<FormatCase>& c) {
        // gtest takes only letters, digits and underscores in these names, and they must differ
        // within the suite. Cutting at the first dot rather than the last keeps the two NFD cases
        // apart: floppy.nfd gives nfd, and floppy.r1.nfd gives r1_nfd.
        const std::string file = c.param.file;
        std::string name = file.substr(file.find('.') + 1);
        std::replace(name.begin(), name.end(), '.', '_');
        return name;
    });

// The writer's volume of each kind, as its boot sector describes it: the floppies' shapes, and a
// partition of 1024-byte logical sectors whose hidden sectors are the tracks before its cylinder on
// its own disk's geometry. A partition without its length is refused.
TEST_F(DiskTest, EachKindsVolumeHasItsOwnBootSectorFields) {
    struct Case {
        const char* kind;
        const char* options;
        uint32_t sectorSize, clusterSectors;  // 0: mkfs.fat's choice
        uint32_t rootEntries, sectors, media, trackSectors, heads, hidden;
    };
    // Hidden sectors count the disk's own sectors, while the volume's length counts logical ones.
    // For the first hdi, one cylinder is 8 heads of 17 sectors, so 136 are hidden, and 150
    // cylinders of 136 sectors of 512 bytes make 10200 sectors of 1024. The last row starts at
    // cylinder 2 with 33 sectors of 256 bytes: 2 * 8 * 33 = 528 hidden and 600 * 264 / 4 = 39600
    // sectors.
    const Case cases[] = {
        {"hdm", "", 1024, 1, 192, 1232, 0xFE, 8, 2, 0},
        {"d88", "", 1024, 1, 192, 1232, 0xFE, 8, 2, 0},
        {"img", "", 512, 0, 224, 2880, 0xF0, 18, 2, 0},
        {"hd5", "", 512, 0, 224, 2400, 0xF9, 15, 2, 0},
        {"dd6", "", 512, 0, 112, 1280, 0xFB, 8, 2, 0},
        {"dd9", "", 512, 0, 112, 1440, 0xF9, 9, 2, 0},
        {"hdi", " --cylinders 150", 1024, 2, 512, 10200, 0xF8, 17, 8, 136},
        {"thd", " --cylinders 150", 1024, 2, 512, 9900, 0xF8, 33, 8, 264},
        {"hdd", " --cylinders 150 --at-cylinder 3", 1024, 2, 512, 9600, 0xF8, 32, 8, 768},
        {"hdi", " --cylinders 600 --at-cylinder 2 --cluster-sectors 4 --geometry 8/33/256", 1024, 4, 512, 39600, 0xF8,
         33, 8, 528},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + c.options);
        const Bytes v = ReadAll(MakeVolume(c.kind, "made.vol", c.options));
        // The fields below are read at fixed offsets up to byte 31, and byte 35 for a long sector
        // count, so a file too short to hold a boot sector ends the test here.
        ASSERT_GE(v.size(), 512u);
        // A FAT boot sector keeps the sector count in 16 bits at byte 19; when that is 0, the
        // 32-bit field at byte 32 holds it.
        const uint32_t sectors = Le16(&v[19]) != 0 ? Le16(&v[19]) : Le32(&v[32]);
        EXPECT_EQ(Le16(&v[11]), c.sectorSize);
        if (c.clusterSectors != 0) {
            EXPECT_EQ(v[13], c.clusterSectors);
        }
        EXPECT_EQ(Le16(&v[17]), c.rootEntries);
        EXPECT_EQ(sectors, c.sectors);
        // The file must be exactly as long as its boot sector says, with nothing missing or
        // trailing. The product is taken in 64 bits.
        EXPECT_EQ(v.size(), uint64_t{sectors} * c.sectorSize);
        EXPECT_EQ(v[21], c.media);
        EXPECT_EQ(Le16(&v[24]), c.trackSectors);
        EXPECT_EQ(Le16(&v[26]), c.heads);
        EXPECT_EQ(Le32(&v[28]), c.hidden);
    }
    // Without --cylinders the tool must fail and must also leave no file behind that could be
    // taken for a volume.
    EXPECT_NE(Shell(std::string(HUEZA_DISK_IMAGE " volume hdi ") + Quote(Path("none.vol"))).second, 0);
    EXPECT_FALSE(fs::exists(Path("none.vol")));
}

// Kept out of order in each track, an NFD's or Virtual98 floppy's sectors are read and written
// where their IDs put them: the disk reads as the volume, and a write across two sectors reads
// back so from the file opened anew.
TEST_F(DiskTest, FloppySectorsOutOfOrderAreFoundByTheirIds) {
    const std::string volume = NewFloppy("raw.vol", true);
    Put(volume, "/QK98/QK98.COM", TargetFile(5000, 4));
    const Bytes raw = ReadAll(volume);
    // Opens the file anew on each call, so the bytes come from what was stored and not from an
    // image still held by the test. If the image does not open, the buffer is empty, Read is not
    // called, and the failure is recorded.
    const auto wholeDisk = [](const std::string& path) {
        FileStorage storage(path);
        std::string error;
        const std::optional<Image> image = Image::Open(storage, path, error);
        Bytes read(image ? image->DiskSize() : 0);
        EXPECT_TRUE(image && image->Read(0, read) == FileFailure::None) << error;
        return read;
    };
    for (const Kind kind : {Kind::Nfd0, Kind::Nfd1, Kind::Vfd}) {
        SCOPED_TRACE(KindNames[static_cast<size_t>(kind)]);
        // The file is called .img whatever its kind, so the container has to be recognised by its
        // content. KindNames is indexed by the enum's value, so the two must keep the same order.
        const Disk disk = Wrap(kind, {volume}, std::string(KindNames[static_cast<size_t>(kind)]) + ".img", true);
        EXPECT_EQ(wholeDisk(disk.path), raw);
        const Bytes before = ReadAll(disk.path);
        const Bytes piece(1500, 0xA5);
        // The offset is 9,192 in the disk's own order. With 1024-byte sectors, the 1,500 bytes
        // fill the last 24 of one sector, the whole of the next and the first 452 of a third, so
        // each part has to be placed on its own.
        const uint64_t at = 8 * 1024 + 1000;  // the end of track 1's first sector into its second
        {
            // The block ends the image and its storage before the file is read again below.
            FileStorage storage(disk.path);
            std::string error;
            std::optional<Image> image = Image::Open(storage, disk.path, error);
            ASSERT_TRUE(image) << error;
            ASSERT_EQ(image->Write(at, piece), FileFailure::None);
        }
        Bytes expected = raw;
        std::copy(piece.begin(), piece.end(), expected.begin() + static_cast<std::ptrdiff_t>(at));
        EXPECT_EQ(wholeDisk(disk.path), expected);
        // The container's headers and sector IDs must not change. The sectors already read back as
        // expected, so if the file differs in as many bytes as the volume does, no byte outside
        // the sectors was touched. The count comes from raw and expected, since some bytes may
        // have been A5h before.
        EXPECT_EQ(CountDifferences(before, ReadAll(disk.path)), CountDifferences(raw, expected));
    }
}

TEST_F(DiskTest, NamesTheTargetOfEveryPartitionAndWritesTheOneNamed) {
    // The second partition starts where the first ends: 150 cylinders from cylinder 1 reach up to
    // 150, so the next begins at 151.
    const std::string first = NewPartition("p1.vol", 150, 1), second = NewPartition("p2.vol", 150, 151);
    const Bytes one = TargetFile(4000, 2), two = TargetFile(6000, 3);
    Put(first, "/QK98.COM", one);
    Put(second, "/OTHER.TXT", Bytes(5000, 'o'));
    Put(second, "/TOOLS/FM/QK98.COM", two);
    Put(second, "/TOOLS/PLAIN.COM", Bytes(4000, 'p'));  // no signature
    const Disk disk = Wrap(Kind::Hdi, {first, second}, "two.hdi");

    // Sorted because the order of the search is not what is tested. The slash sorts before the
    // digit 2, which puts the first partition's path first. Partition 1 is listed without a
    // number.
    std::vector<std::string> names = Search(disk.path);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{disk.path + "::/QK98.COM", disk.path + "::2:/TOOLS/FM/QK98.COM"}));

    const Bytes before = ReadAll(disk.path);
    const Result written = WriteTarget(disk.path + "::2:/TOOLS/FM/QK98.COM", Saved(two));
    ASSERT_TRUE(written) << written.error;
    ExpectWrittenInPlace(disk, before, 1, "/TOOLS/FM/QK98.COM", two, WithHead(two, Saved(two)));
    // The write went to the second partition, so the first one is checked for itself as well.
    ExpectClean(Extract(disk, ReadAll(disk.path), 0, "first.vol"));
    // The disk has two partitions, so naming a third must fail instead of falling back to another
    // one.
    EXPECT_FALSE(WriteTarget(disk.path + "::3:/QK98.COM", Saved(one)));
}

TEST_F(DiskTest, FollowsAFragmentedChainInASubdirectory) {
    const std::string volume = NewFloppy("floppy.vol", true);
    // Each 1,000-byte file fills one 1024-byte cluster. Deleting every second one leaves single
    // free clusters between files that stay, and the target's five clusters then have to be spread
    // over the gaps.
    for (int i = 0; i < 6; ++i)
        Put(volume, "/QK98/F" + std::to_string(i) + ".BIN", Bytes(1000, static_cast<uint8_t>(i)));
    Must("mdel -i " + Quote(volume) + " ::/QK98/F1.BIN ::/QK98/F3.BIN ::/QK98/F5.BIN");
    const Bytes target = TargetFile(5000, 4);
    Put(volume, "/QK98/QK98.COM", target);
    const std::vector<uint32_t> clusters = Clusters(volume, "/QK98/QK98.COM");
    ASSERT_EQ(clusters.size(), 5u);
    // Where the clusters fall is up to mtools. If it laid them out in a row, the write below would
    // pass without following a chain, so the test insists on a break after the first cluster.
    ASSERT_NE(clusters[1], clusters[0] + 1) << "the target should lie in pieces";
    const Disk disk = Wrap(Kind::Hdm, {volume}, "frag.hdm");

    const Bytes before = ReadAll(disk.path);
    ASSERT_TRUE(WriteTarget(disk.path + "::/QK98/QK98.COM", Saved(target)));
    ExpectWrittenInPlace(disk, before, 0, "/QK98/QK98.COM", target, WithHead(target, Saved(target)));
}

TEST_F(DiskTest, SplitsAndJoinsImagePaths) {
    struct Case {
        const char* argument;
        bool split;
        const char* image;
        int partition;
        const char* path;
        char drive = '\0';
    };
    // The rows fix these rules: the last "::" divides image from path, a missing partition number
    // means 1 and 0 is refused, backslashes become slashes, and a missing leading slash is added.
    // A single letter before the colon is a drive, kept in upper case; two letters are refused. A
    // 5Ch that is the second byte of a Shift-JIS character stays as it is.
    const Case cases[] = {
        {"disk.hdi::/QK98/QK98.COM", true, "disk.hdi", 1, "/QK98/QK98.COM"},
        {"disk.hdi::2:/QK98/QK98.COM", true, "disk.hdi", 2, "/QK98/QK98.COM"},
        {"disk.hdi::QK98\\QK98.COM", true, "disk.hdi", 1, "/QK98/QK98.COM"},
        {"odd::dir/disk.hdi::/QK98.COM", true, "odd::dir/disk.hdi", 1, "/QK98.COM"},
        {"disk.hdi::", true, "disk.hdi", 1, "/"},
        {"disk.hdi::\\\x83\x5C\\\x94\x5C\\QK98.COM", true, "disk.hdi", 1, "/\x83\x5C/\x94\x5C/QK98.COM"},  // ソ and 能
        {"disk.hdi", false, "", 0, ""},
        {"::/QK98.COM", false, "", 0, ""},
        {"disk.hdi::0:/QK98.COM", false, "", 0, ""},
        {"disk.hdi::C:\\QK98\\QK98.COM", true, "disk.hdi", 1, "/QK98/QK98.COM", 'C'},  // mapped once the disk is known
        {"disk.hdi::d:QK98.COM", true, "disk.hdi", 1, "/QK98.COM", 'D'},
        {"disk.hdi::CD:/QK98.COM", false, "", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        const std::optional<ImagePath> split = SplitImagePath(c.argument);
        ASSERT_EQ(split.has_value(), c.split);
        // For a refused argument there is nothing more to compare; the other columns of those rows
        // are fillers.
        if (!split) continue;
        EXPECT_EQ(split->image, c.image);
        EXPECT_EQ(split->partition, c.partition);
        EXPECT_EQ(split->path, c.path);
        EXPECT_EQ(split->drive, c.drive);
        // Joining and splitting again must give the same path, so that a name printed by the
        // search can be typed back in.
        EXPECT_EQ(SplitImagePath(JoinImagePath(*split))->path, split->path);
    }
}

// A Shift-JIS directory name's trail byte 5Ch is no separator, and a blank inside a name is part
// of it: every path the search lists opens, and so does each other spelling of it.
TEST_F(DiskTest, OpensEveryNameTheSearchLists) {
    const std::string volume = NewFloppy("names.hdm", true);
    Put(volume, "/SOFUTO/QK98.COM", TargetFile(3000, 1));
    // The ASCII names stand in for the final ones and are as long in bytes: SOFUTO has six like
    // the three characters of its replacement, HYOJ four and NO two. The X in MYXDIR and QKX98
    // holds the place of a blank. The seeds 1, 2 and 3 tell the three targets apart when they are
    // read.
    Put(volume, "/HYOJ/NO/QK98.COM", TargetFile(3000, 2));
    Put(volume, "/MYXDIR/QKX98.COM", TargetFile(3000, 3));
    Respell(volume, false);
    // Each target's path as the search lists it, then as it may be typed otherwise.
    struct Case {
        uint8_t seed;
        std::vector<std::string> paths;
    };
    // The rows must stay in byte order of their first path, because names is built in this order
    // and compared with the sorted list: M is 4Dh, then come 83h and 95h. std::string compares
    // bytes as unsigned, so the Shift-JIS names sort after the ASCII one.
    const Case cases[] = {
        {3, {"/MY DIR/QK 98.COM", "my dir\\qk 98.com"}},
        {1, {"/\x83\x5C\x83\x74\x83\x67/QK98.COM", "\\\x83\x5C\x83\x74\x83\x67\\qk98.com"}},    // ソフト
        {2, {"/\x95\x5C\x8E\xA6/\x94\x5C/QK98.COM", "\\\x95\x5C\x8E\xA6\\\x94\x5C/QK98.COM"}},  // 表示, 能
    };
    std::vector<std::string> listed = Search(volume), names;
    std::sort(listed.begin(), listed.end());
    for (const Case& c : cases) names.push_back(volume + "::" + c.paths[0]);
    EXPECT_EQ(listed, names);
    for (const Case& c : cases) {
        for (const std::string& path : c.paths) {
            SCOPED_TRACE(path);
            Bytes read;
            const Result opened =
                WithTarget(volume + "::" + path, [&](Volume& v, const Entry& e) { return v.ReadFile(e, read); });
            EXPECT_TRUE(opened) << opened.error;
            EXPECT_EQ(read, TargetFile(3000, c.seed));
        }
    }
    // Near misses must not match: a blank after the directory's name, a blank before it, and a
    // Shift-JIS lead byte without its trail byte. The callback itself reports no failure, so
    // NotFound has to come from the lookup.
    for (const char* missing : {"/MY DIR /QK 98.COM", "/ MY DIR/QK 98.COM", "/\x83/QK98.COM"}) {
        const Result refused = WithTarget(volume + "::" + missing, [](Volume&, const Entry&) { return Result{}; });
        EXPECT_EQ(refused.why, FileFailure::NotFound) << missing;
    }
}

// ---- refusals: nothing is written for a chain that does not fit its file

class DiskRefusals : public DiskTest {
protected:
    // A fragmented target among other files, on a 2HD floppy.
    void SetUp() override {
        // The base class goes first because the helpers below need its set-up.
        DiskTest::SetUp();
        volume_ = NewFloppy("floppy.hdm", true);
        for (int i = 0; i < 6; ++i) Put(volume_, "/QK98/F" + std::to_string(i) + ".BIN", Bytes(1000, 'f'));
        Must("mdel -i " + Quote(volume_) + " ::/QK98/F1.BIN ::/QK98/F3.BIN ::/QK98/F5.BIN");
        target_ = TargetFile(5000, 5);
        Put(volume_, "/QK98/QK98.COM", target_);
        // The chain and the neighbour's first cluster are read once from the intact volume; the
        // patches in the tests use them as the places to damage.
        chain_ = Clusters(volume_, "/QK98/QK98.COM");
        other_ = Clusters(volume_, "/QK98/F0.BIN").front();
        // The patches index up to chain_[4]. A fatal failure in SetUp keeps gtest from running the
        // test body, so they never index a shorter chain.
        ASSERT_EQ(chain_.size(), 5u);
    }
    // The result of the operation on the patched image, which must come back byte for byte.
    Result Refused(const Bytes& image, const std::function<Result(Volume&, const Entry&)>& act,
                   const std::string& path = "/QK98/QK98.COM") {
        // The image is worked on in memory, so the caller's bytes stay as they were and can be
        // compared with the storage at the end. That comparison runs whether the path or the
        // operation failed, but not when the image does not open.
        MemoryStorage storage(image);
        std::string error;
        std::optional<Image> opened = Image::Open(storage, "floppy.hdm", error);
        if (!opened) return {FileFailure::Unsupported, error};
        std::optional<Volume> volume;
        Entry entry;
        Result result = OpenPath(*opened, {"floppy.hdm", 1, path}, volume, entry);
        if (result) result = act(*volume, entry);
        EXPECT_TRUE(storage.Bytes() == image) << "the image changed";
        return result;
    }

    std::string volume_;
    Bytes target_;
    std::vector<uint32_t> chain_;
    uint32_t other_ = 0;
};

TEST_F(DiskRefusals, ABrokenChainOrAShortFileIsNotWritten) {
    // Used to lengthen the chain by one cluster; it must be free in the intact volume, which is
    // asserted below.
    const uint32_t freeCluster = 400;
    struct Case {
        const char* what;
        std::function<void(Bytes&)> patch;
        const char* error;
    };
    // Each patch breaks one thing. In a FAT12 entry, 0 marks a free cluster, FF7h a bad one and
    // FFFh the end of a chain; FF0h is a plain number, but beyond what a floppy this size has. In
    // a directory entry, byte 11 holds the attributes, byte 26 the first cluster and byte 28 the
    // size. A size of 6,000 needs six clusters where the chain has five.
    const Case cases[] = {
        {"cut short", [&](Bytes& v) { SetFat12(v, chain_[2], 0); }, "cut short"},
        {"a loop", [&](Bytes& v) { SetFat12(v, chain_[4], chain_[1]); }, "loop"},
        {"outside the disk", [&](Bytes& v) { SetFat12(v, chain_[1], 0xFF0); }, "outside the disk"},
        {"a bad cluster", [&](Bytes& v) { SetFat12(v, chain_[1], 0xFF7); }, "bad cluster"},
        {"another file's chain runs into it", [&](Bytes& v) { SetFat12(v, other_, chain_[2]); }, "crosses"},
        {"another file starts inside it", [&](Bytes& v) { Put16(EntryNamed(v, "F2      BIN") + 26, chain_[3]); },
         "crosses"},
        {"its size past the chain", [&](Bytes& v) { Put32(EntryNamed(v, "QK98    COM") + 28, 6000); },
         "shorter than its size"},
        {"the chain past its size",
         [&](Bytes& v) {
             // The old last cluster now points to a sixth, which is properly ended, so the chain
             // itself is sound. Only the size of 5,000, which needs five clusters, disagrees with
             // it.
             SetFat12(v, chain_[4], freeCluster);
             SetFat12(v, freeCluster, 0xFFF);
         },
         "longer than its size"},
        {"a file shorter than the save",
         [&](Bytes& v) {
             // The size and the chain are shortened together: 3,000 bytes need three clusters, and
             // the third is made the last. The file is then consistent in itself, and the refusal
             // can only be about the 3,500 bytes to be saved.
             Put32(EntryNamed(v, "QK98    COM") + 28, 3000);
             SetFat12(v, chain_[2], 0xFFF);
         },
         "shorter than the bytes"},
        {"a read-only file", [&](Bytes& v) { EntryNamed(v, "QK98    COM")[11] |= Entry::ReadOnly; }, "read-only"},
    };
    const Bytes clean = ReadAll(volume_);
    ASSERT_EQ(GetFat12(clean, freeCluster), 0u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes image = clean;
        c.patch(image);
        const Result result =
            Refused(image, [&](Volume& v, const Entry& e) { return v.WriteInPlace(e, Saved(target_)); });
        EXPECT_NE(result.error.find(c.error), std::string::npos) << result.error;
    }
}

TEST_F(DiskRefusals, AWriteProtectedD88IsNotWritten) {
    const Disk disk = Wrap(Kind::D88, {volume_}, "protected.d88");
    Bytes image = ReadAll(disk.path);
    // The write-protect byte of the D88 header. Opening the image and finding the file must still
    // work; the two writes below are what it stops.
    image[0x1A] = 0x10;
    MemoryStorage storage(image);
    std::string error;
    std::optional<Image> opened = Image::Open(storage, disk.path, error);
    ASSERT_TRUE(opened) << error;
    std::optional<Volume> volume;
    Entry entry;
    ASSERT_TRUE(OpenPath(*opened, {disk.path, 1, "/QK98/QK98.COM"}, volume, entry));
    EXPECT_EQ(volume->WriteInPlace(entry, Saved(target_)).error, "the image is write-protected");
    // The entry is a file and not a directory, yet the expected message is about the protection,
    // so that check has to come before the one on the entry.
    EXPECT_EQ(volume->CreateOrReplace(entry, "QK.CFG", Bytes(10, 'c'), {}).error, "the image is write-protected");
    EXPECT_TRUE(storage.Bytes() == image);
}

TEST_F(DiskRefusals, ImagesNotFullyUnderstoodAreNotOpened) {
    const Disk d88 = Wrap(Kind::D88, {volume_}, "grid.d88");
    struct Case {
        const char* what;
        Bytes image;
        const char* error;
    };
    Bytes repeated = ReadAll(d88.path);
    // Byte 2 of a D88 sector header is the sector's number, and this is the first header of the
    // first track.
    repeated[D88Header + 2] = 5;  // track 0 names sector 5 twice and sector 1 never
    Bytes mixed = ReadAll(d88.path);
    // Byte 3 is the size code, 128 shifted left by it, so 2 makes the second sector 512 bytes
    // among larger ones.
    mixed[D88Header + D88SectorSlot + 3] = 2;
    Bytes anex(4096);
    // In order, from the third field: header size, data size, sector size, sectors, heads and
    // cylinders. The geometry gives 512 * 8 * 2 * 77 = 630,784 bytes, which is not the 99,999
    // stated.
    const uint32_t fields[] = {0, 0, 4096, 99999, 512, 8, 2, 77};
    for (size_t i = 0; i < 8; ++i) Put32(&anex[4 * i], fields[i]);
    const Case cases[] = {
        {"a D88 sector twice", repeated, "not one plain grid"},
        {"a D88 sector of another size", mixed, "mixed sizes"},
        {"an Anex86 header whose geometry is not its size", anex, "FDI by its name, but not by its content"},
        {"a file of no known size", Bytes(5000, 0), "FDI by its name, but not by its content"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryStorage storage(c.image);
        std::string error;
        // Each image goes by the name x.fdi. The two D88s are still judged as D88s by their
        // content, while the other two match nothing and get the message about the name.
        EXPECT_FALSE(Image::Open(storage, "x.fdi", error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

// ---- the export's file: created or replaced beside the target

struct Layout {
    // Byte offsets from the start of the volume, and the cluster size in bytes. The first is where
    // the last FAT copy ends, which is also where the root directory starts.
    size_t fats, rootStart, dataStart, clusterSize;
};

Layout LayoutOf(const Bytes& v) {
    const size_t sector = Le16(&v[11]), fatStart = Le16(&v[14]) * sector;
    const size_t fats = fatStart + v[16] * Le16(&v[22]) * sector;
    // The root directory is rounded up to whole sectors: 192 entries of 32 bytes are 6,144 bytes,
    // exactly six sectors of 1024. Clusters start right after it.
    return {fats, fats, fats + (Le16(&v[17]) * 32 + sector - 1) / sector * sector, v[13] * sector};
}

class DiskCreation : public DiskTest {
protected:
    void SetUp() override {
        DiskTest::SetUp();
        volume_ = NewFloppy("floppy.hdm", true);
        Put(volume_, "/QK98/QK98.COM", TargetFile(5000, 6));
        Put(volume_, "/QK98/KEEP.TXT", Bytes(1500, 'k'));
    }
    Result Create(const std::string& directory, const std::string& name, const Bytes& bytes,
                  uint64_t* freeBefore = nullptr, uint64_t* freeAfter = nullptr) {
        return WithTarget(volume_ + "::" + directory, [&](Volume& v, const Entry& e) {
            // Both counts are asked of the same open volume, so they show whether CreateOrReplace
            // keeps the free space up to date in memory. If the directory is not found, neither is
            // set.
            if (freeBefore != nullptr) *freeBefore = v.FreeBytes();
            Result made = v.CreateOrReplace(e, name, bytes, Stamp);
            if (freeAfter != nullptr) *freeAfter = v.FreeBytes();
            return made;
        });
    }
    // fsck is clean, mtools reads the bytes, and only the FATs, the root directory, the new file's
    // clusters and its directory's changed.
    void ExpectCreated(const Bytes& before, const std::string& directory, const std::string& name, const Bytes& bytes) {
        ExpectClean(volume_);
        const std::string path = (directory == "/" ? "" : directory) + "/" + name;
        EXPECT_EQ(Type(volume_, path), bytes);
        const Bytes after = ReadAll(volume_);
        const Layout layout = LayoutOf(after);
        // The allowed clusters are taken from the volume as it is after the write, so a cluster
        // the directory has gained is included. Clusters that a replaced file gave up and nobody
        // took are not, and their old bytes must still be there.
        std::set<uint32_t> allowed;
        for (uint32_t c : Clusters(volume_, path)) allowed.insert(c);
        if (directory != "/") {
            for (uint32_t c : Clusters(volume_, directory)) allowed.insert(c);
        }
        for (size_t i = 0; i < after.size(); ++i) {
            if (before[i] == after[i] || i < layout.dataStart) continue;
            // Data clusters are numbered from 2: the first byte of the data area is in cluster 2,
            // and with 1024-byte clusters the byte 1,024 further on is in cluster 3.
            const uint32_t cluster = static_cast<uint32_t>((i - layout.dataStart) / layout.clusterSize + 2);
            if (!allowed.contains(cluster)) {
                ADD_FAILURE() << "byte " << i << " changed, in cluster " << cluster;
                return;
            }
        }
        // The loop above passes over everything before the data area, so the part in front of the
        // first FAT is checked here on its own.
        for (size_t i = 0; i < Fat1; ++i) ASSERT_EQ(before[i], after[i]) << "the boot sector changed";
    }
    std::string Listing(const std::string& directory) { return Must("mdir -i " + Quote(volume_) + " ::" + directory); }

    // A DOS date packs the years since 1980, the month and the day into 7, 4 and 5 bits; a time
    // packs hours, minutes and two-second units into 5, 6 and 5. This one is 2024-05-06 07:08:10,
    // the 10 seconds stored as 5.
    static constexpr DosStamp Stamp{(2024 - 1980) << 9 | 5 << 5 | 6, 7 << 11 | 8 << 5 | 10 / 2};
    std::string volume_;
};

TEST_F(DiskCreation, WritesANewFileWithTheGivenStamp) {
    const Bytes before = ReadAll(volume_), config(2500, 'c');
    uint64_t freeBefore = 0, freeAfter = 0;
    // The name is given in small letters and must end up in the directory in capitals.
    const Result made = Create("/QK98", "qk.cfg", config, &freeBefore, &freeAfter);
    ASSERT_TRUE(made) << made.error;
    ExpectCreated(before, "/QK98", "QK.CFG", config);
    const std::string listing = Listing("/QK98");
    EXPECT_NE(listing.find("QK       CFG      2500 2024-05-06   7:08"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("HUEZA"), std::string::npos) << listing;
    // 2,500 bytes take three clusters of 1,024. The directory had room for the entry, so it took
    // none.
    EXPECT_EQ(freeBefore - freeAfter, 3u * 1024);
    std::string grouped = std::to_string(freeAfter);  // mdir writes 1 239 040
    // Works from the right so that the positions still to come do not shift: 1239040 becomes 1239
    // 040, then 1 239 040.
    for (size_t at = grouped.size(); at > 3; at -= 3) grouped.insert(at - 3, " ");
    EXPECT_NE(listing.find(grouped + " bytes free"), std::string::npos) << listing;
}

TEST_F(DiskCreation, ReplacesTheOldFileAndFreesItsChain) {
    Put(volume_, "/QK98/QK.CFG", Bytes(4000, 'o'));
    const Bytes before = ReadAll(volume_), config(1500, 'n');
    uint64_t freeBefore = 0, freeAfter = 0;
    ASSERT_TRUE(Create("/QK98", "QK.CFG", config, &freeBefore, &freeAfter));
    ExpectCreated(before, "/QK98", "QK.CFG", config);
    const std::string listing = Listing("/QK98");
    // The first and the last match are the same, so the name is listed once and the old entry did
    // not stay beside the new one.
    EXPECT_EQ(listing.find("QK       CFG"), listing.rfind("QK       CFG")) << listing;
    // The old 4,000 bytes gave back four clusters and the new 1,500 took two, so 2,048 bytes more
    // are free.
    EXPECT_EQ(freeAfter, freeBefore + 4 * 1024 - 2 * 1024);
}

TEST_F(DiskCreation, ReplacesAFileWithALongNameAndItsPieces) {
    const std::string host = Path("Qk.Cfg");  // mixed case: only a long name keeps it
    WriteAll(host, Bytes(3000, 'l'));
    // With the variable set, mtools writes short names only; it is removed for this one command,
    // so that the entry gets its long-name pieces in the slots before it.
    Must("env -u MTOOLS_NO_VFAT mcopy -i " + Quote(volume_) + " " + Quote(host) + " ::/QK98/Qk.Cfg");
    ASSERT_NE(Listing("/QK98").find("Qk.Cfg"), std::string::npos) << "the old file should carry a long name";
    const Bytes before = ReadAll(volume_), config(1200, 'n');
    ASSERT_TRUE(Create("/QK98", "QK.CFG", config));
    ExpectCreated(before, "/QK98", "QK.CFG", config);
    EXPECT_EQ(Listing("/QK98").find("Qk.Cfg"), std::string::npos);
}

TEST_F(DiskCreation, GrowsAFullSubdirectoryByACluster) {
    std::string names;
    for (int i = 0; i < 27; ++i) {  // with ".", "..", QK98.COM and KEEP.TXT, 31 of the cluster's 32 slots
        const std::string host = Path("E" + std::to_string(i) + ".TXT");
        // Empty files own no cluster, so they use up directory slots and nothing else.
        WriteAll(host, {});
        names += " " + Quote(host);
    }
    Must("mcopy -i " + Quote(volume_) + names + " ::/QK98/");
    ASSERT_EQ(Clusters(volume_, "/QK98").size(), 1u);
    // One slot is still free: the first file takes it, the second needs a new cluster.
    ASSERT_TRUE(Create("/QK98", "FIRST.CFG", Bytes(100, '1')));
    // Confirms that the directory is now full but not yet grown; otherwise the next file would not
    // test the growth.
    ASSERT_EQ(Clusters(volume_, "/QK98").size(), 1u);
    const Bytes before = ReadAll(volume_), config(2000, '2');
    const Result made = Create("/QK98", "QK.CFG", config);
    ASSERT_TRUE(made) << made.error;
    EXPECT_EQ(Clusters(volume_, "/QK98").size(), 2u);
    ExpectCreated(before, "/QK98", "QK.CFG", config);
    EXPECT_EQ(Type(volume_, "/QK98/FIRST.CFG"), Bytes(100, '1'));
}

TEST_F(DiskCreation, TakesTheLastFreeClustersExactly) {
    uint64_t free = 0;
    // An empty file needs no cluster, and the root directory has a fixed size, so the free space
    // noted before it was made still holds afterwards. The filler then leaves three clusters,
    // exactly what 2,500 bytes need.
    ASSERT_TRUE(Create("/", "PROBE.TMP", {}, &free));
    Put(volume_, "/FILLER.BIN", Bytes(free - 3 * 1024, 'f'));
    const Bytes before = ReadAll(volume_), config(2500, 'c');
    // Starts at 1 so that a count that was never set cannot pass for the expected 0.
    uint64_t after = 1;
    ASSERT_TRUE(Create("/QK98", "QK.CFG", config, nullptr, &after));
    EXPECT_EQ(after, 0u);
    ExpectCreated(before, "/QK98", "QK.CFG", config);
}

TEST_F(DiskCreation, RefusesWhatCannotBeWritten) {
    struct Case {
        const char* what;
        std::function<void()> setUp;
        std::string directory, name;
        const char* error;
    };
    const Case cases[] = {
        {"a full root directory",
         [&] {
             std::string names;
             // These 191 files and the directory QK98 fill the 192 entries of the root directory,
             // which cannot grow.
             for (int i = 0; i < 191; ++i) {
                 const std::string host = Path("R" + std::to_string(i));
                 WriteAll(host, {});
                 names += " " + Quote(host);
             }
             Must("mcopy -i " + Quote(volume_) + names + " ::/");
         },
         "/", "QK.CFG", "the root directory is full"},
        {"a full disk",
         [&] {
             uint64_t free = 0;
             // A failed ASSERT here leaves only the lambda, not the test. The filler leaves two
             // clusters, one fewer than the 2,500 bytes need.
             ASSERT_TRUE(Create("/", "PROBE.TMP", {}, &free));
             Put(volume_, "/FILLER.BIN", Bytes(free - 2 * 1024, 'f'));
         },
         "/QK98", "QK.CFG", "not enough free space"},
        {"a read-only file of the name",
         [&] {
             Put(volume_, "/QK98/QK.CFG", Bytes(10, 'o'));
             Must("mattrib -i " + Quote(volume_) + " +r ::/QK98/QK.CFG");
         },
         "/QK98", "QK.CFG", "read-only"},
        {"a directory of the name", [&] { Must("mmd -i " + Quote(volume_) + " ::/QK98/QK.CFG"); }, "/QK98", "QK.CFG",
         "a directory"},
        {"a name DOS does not take", [] {}, "/QK98", "Q*.CFG", "not a DOS file name"},
        {"a file as the directory", [] {}, "/QK98/KEEP.TXT", "QK.CFG", "not a directory"},
        {"FAT copies that differ",
         [&] {
             Bytes v = ReadAll(volume_);
             // Only the second FAT copy is changed, so the two no longer agree.
             SetFat12(v, 600, 0xFFF, {Fat2});
             WriteAll(volume_, v);
         },
         "/QK98", "QK.CFG", "FAT copies differ"},
    };
    const Bytes fresh = ReadAll(volume_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the same volume, and before is read after its set-up, so what the
        // set-up wrote is not counted as a change.
        WriteAll(volume_, fresh);
        c.setUp();
        const Bytes before = ReadAll(volume_);
        const Result made = Create(c.directory, c.name, Bytes(2500, 'c'));
        EXPECT_NE(made.error.find(c.error), std::string::npos) << made.error;
        EXPECT_TRUE(ReadAll(volume_) == before) << "the image changed";
    }
}

// ---- a big disk: only what is needed is read

TEST_F(DiskTest, OpensAndSearchesA256MegabyteDiskReadingLittle) {
    // One cylinder less, because the partition starts at cylinder 1 and cylinder 0 comes on top of
    // it. The division rounds down, so the size is checked below against 256 million bytes and not
    // the full 256 MB.
    const uint64_t cylinders = 256 * 1024 * 1024 / CylinderBytes - 1;
    const std::string volume = NewPartition("big.vol", cylinders, 1, 8);
    for (int d = 0; d < 4; ++d) {
        for (int f = 0; f < 8; ++f)
            Put(volume, "/D" + std::to_string(d) + "/F" + std::to_string(f) + ".TXT", Bytes(3000, 'x'));
    }
    const Bytes target = TargetFile(5000, 7);
    Put(volume, "/D3/QK98/QK98.COM", target);
    const Disk disk = Wrap(Kind::Hdi, {volume}, "big.hdi");
    ASSERT_GE(fs::file_size(disk.path), 256u * 1000 * 1000);

    // The clock covers opening, searching, finding the path and reading; making the disk before
    // and comparing the bytes after are left out. The storage's byte count starts with the same
    // opening.
    const auto start = std::chrono::steady_clock::now();
    FileStorage storage(disk.path);
    std::string error;
    std::optional<Image> image = Image::Open(storage, disk.path, error);
    ASSERT_TRUE(image) << error;
    std::vector<std::string> problems;
    const std::vector<ImagePath> found = FindTargets(*image, disk.path, TargetMark, problems);
    ASSERT_EQ(found.size(), 1u);
    std::optional<Volume> opened;
    Entry entry;
    ASSERT_TRUE(OpenPath(*image, found[0], opened, entry));
    Bytes read;
    ASSERT_TRUE(opened->ReadFile(entry, read));
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(read, target);
    EXPECT_LT(ms, 250.0);  // a few milliseconds; the bound leaves room for a loaded machine and the sanitizers
    EXPECT_LT(storage.bytesRead, 1024u * 1024);  // two reads of its 64 KB FAT, some directories and the file
    RecordProperty("milliseconds", std::to_string(ms));
    RecordProperty("bytes_read", std::to_string(storage.bytesRead));
    std::printf("256 MB .hdi: open, search, open the target and read it: %.2f ms, %llu bytes read\n", ms,
                static_cast<unsigned long long>(storage.bytesRead));
}

}  // namespace
}  // namespace hueza::disk
