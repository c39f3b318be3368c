// Hard disks without a container (a dd dump of a PC-98's disk or CF card) and the PC-98 partition
// table as the emulators read it: the geometry found from the table and the boot sectors, or
// given; the entries that name an MS-DOS partition.
#include <gtest/gtest.h>

#include <cstring>

#include "DiskImages.h"
#include "platform/disk/Fat.h"
#include "platform/disk/Image.h"
#include "platform/disk/Search.h"

namespace hueza::disk {
namespace {

using namespace images;

// An .hdi made here is this header followed by the disk's bytes, so cutting it off gives the dump,
// and an offset in one file differs from the other's by this much.
constexpr uint64_t HdiHeader = 4096;

class RawDisk : public DiskTest {
protected:
    // A disk of two partitions, a target in the second, as an .hdi and as the dump of its disk.
    Disk TwoPartitions(const HardLayout& layout, Disk& hdi) {
        // The partitions take cylinders 1 to 70 and 71 to 150; with cylinder 0 in front, the disk
        // has 151, the number the tests with a given geometry rely on.
        const std::string first = NewPartition("p1.vol", 70, 1, 1, layout);
        const std::string second = NewPartition("p2.vol", 80, 71, 1, layout);
        Put(first, "/AUTOEXEC.BAT", Bytes(700, 'a'));
        Put(second, "/QK98/QK98.COM", target_);
        hdi = Wrap(Kind::Hdi, {first, second}, "disk.hdi", layout);
        const Bytes file = ReadAll(hdi.path);
        Disk dump{Path("disk.bin"), Kind::Raw, {}, hdi.sizes};
        WriteAll(dump.path, Bytes(file.begin() + HdiHeader, file.end()));
        // Wrap's offsets count from the start of the .hdi file, header included, so they are moved
        // to fit the dump; ExpectWrittenInPlace needs them that way.
        for (uint64_t at : hdi.offsets) dump.offsets.push_back(at - HdiHeader);
        return dump;
    }
    const Bytes target_ = TargetFile(6000, 9);
};

// The dump opens with the geometry its .hdi stores, found from the table and the boot sectors,
// reading only a few sectors to find it; the search and a write go as on the .hdi.
TEST_F(RawDisk, ADumpOfAnHdisDiskOpensAsTheHdiDoes) {
    for (const HardLayout& layout : {HardLayout{}, Sasi}) {
        SCOPED_TRACE(layout.Text());
        Disk hdi;
        const Disk dump = TwoPartitions(layout, hdi);
        FileStorage hdiFile(hdi.path), dumpFile(dump.path);
        std::string error;
        const std::optional<Image> fromHdi = Image::Open(hdiFile, hdi.path, error);
        const std::optional<Image> fromDump = Image::Open(dumpFile, dump.path, error);
        ASSERT_TRUE(fromHdi && fromDump) << error;
        // Must stay ahead of anything else that reads through dumpFile, since its count goes on
        // growing: up to here it holds just what opening the dump has cost.
        EXPECT_LT(dumpFile.bytesRead, 4096u);
        EXPECT_EQ(fromDump->GetFormat(), Format::Raw);
        EXPECT_EQ(fromDump->SectorSize(), layout.sectorSize);
        EXPECT_EQ(fromDump->DiskSize(), fromHdi->DiskSize());
        ASSERT_EQ(fromDump->Partitions().size(), 2u);
        for (size_t p = 0; p < 2; ++p) {
            EXPECT_EQ(fromDump->Partitions()[p].offset, fromHdi->Partitions()[p].offset);
            EXPECT_EQ(fromDump->Partitions()[p].size, fromHdi->Partitions()[p].size);
        }

        // A second opening of the same storage, this time not const, because the search and the
        // write work on it. The count checked above is no longer of interest.
        std::optional<Image> image = Image::Open(dumpFile, dump.path, error);
        std::vector<std::string> problems;
        const std::vector<ImagePath> found = FindTargets(*image, dump.path, TargetMark, problems);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(JoinImagePath(found[0]), dump.path + "::2:/QK98/QK98.COM");
        std::optional<Volume> volume;
        Entry entry;
        ASSERT_TRUE(OpenPath(*image, found[0], volume, entry));
        Bytes saved(target_.begin(), target_.begin() + 3000);
        // Inverts bytes 40, 141, 242 and so on; the target's other 3,000 bytes are not part of the
        // save and must stay.
        for (size_t i = 40; i < saved.size(); i += 101) saved[i] = static_cast<uint8_t>(~saved[i]);
        const Bytes before = ReadAll(dump.path);
        ASSERT_TRUE(volume->WriteInPlace(entry, saved));
        Bytes expected = target_;
        std::copy(saved.begin(), saved.end(), expected.begin());
        ExpectWrittenInPlace(dump, before, 1, "/QK98/QK98.COM", target_, expected);
        // The second layout makes files of the same names, so it starts from an empty directory
        // and cannot pick up anything from the first.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
}

// Where the boot sectors do not say the geometry, the dump is refused with a line that says what
// could not be found and how to give it; given, it opens in it.
TEST_F(RawDisk, AGeometryThatCannotBeFoundIsSaidAndCanBeGiven) {
    Disk hdi;
    const Disk dump = TwoPartitions({}, hdi);
    Bytes noHeads = ReadAll(dump.path);
    // Done in both partitions, since one intact boot sector could be enough to give the number of
    // heads away.
    for (uint64_t at : dump.offsets) Put16(&noHeads[at + 26], 0);  // the BPB's heads
    Bytes noTable = noHeads;
    // With 512-byte sectors, these bytes are the disk's second sector, which holds the partition
    // table. The copy was made after the heads were cleared, so this disk lacks both.
    std::fill_n(noTable.begin() + 512, 512, 0);
    struct Case {
        const char* what;
        const Bytes& disk;
        const char* error;
    };
    for (const Case& c : {Case{"boot sectors without the heads", noHeads, "no FAT boot sector"},
                          Case{"an empty table", noTable, "has no MS-DOS partition"}}) {
        SCOPED_TRACE(c.what);
        MemoryStorage storage(c.disk);
        std::string error;
        EXPECT_FALSE(Image::Open(storage, "disk.bin", error));
        EXPECT_NE(error.find("geometry could not be derived"), std::string::npos) << error;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_NE(error.find("IMAGE::geometry=CYLINDERS/HEADS/SECTORS/SECTOR-SIZE::PATH"), std::string::npos);
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }

    MemoryStorage storage(noHeads);
    std::string error;
    // The same bytes that were refused above now open. 151 cylinders of 8 heads, 17 sectors and
    // 512 bytes are 10,514,432 bytes, the dump's whole length.
    std::optional<Image> given = Image::OpenRaw(storage, {151, 8, 17, 512}, error);
    ASSERT_TRUE(given) << error;
    ASSERT_EQ(given->Partitions().size(), 2u);
    EXPECT_EQ(given->Partitions()[1].offset, dump.offsets[1]);
    std::vector<std::string> problems;
    EXPECT_EQ(FindTargets(*given, "disk.bin", TargetMark, problems).size(), 1u);

    struct Refused {
        Geometry geometry;
        const char* error;
    };
    // Each geometry breaks one rule only: 152 cylinders are one too many for the disk, while the
    // other two would fit into it and are refused for the sector size and the number of heads.
    for (const Refused& r : {Refused{{152, 8, 17, 512}, "is 10584064 bytes, more than the disk's 10514432"},
                             Refused{{151, 8, 17, 500}, "a sector size other than 256, 512 or 1024"},
                             Refused{{1, 256, 1, 512}, "more than 255 heads"}}) {
        EXPECT_FALSE(Image::OpenRaw(storage, r.geometry, error));
        EXPECT_NE(error.find(r.error), std::string::npos) << error;
    }
}

TEST(Geometry, IsReadAsCylindersHeadsSectorsAndSectorSize) {
    const std::optional<Geometry> g = ParseGeometry("615/8/17/512");
    ASSERT_TRUE(g);
    EXPECT_EQ(g->cylinders, 615u);
    EXPECT_EQ(g->heads, 8u);
    EXPECT_EQ(g->sectors, 17u);
    EXPECT_EQ(g->sectorSize, 512u);
    // In turn: a number too few, one too many, an empty one at the end, at the start and in the
    // middle, a letter, a zero, a minus sign, a number too big for 32 bits, and nothing at all.
    for (const char* bad : {"615/8/17", "615/8/17/512/1", "615/8/17/512/", "/8/17/512", "615//17/512", "615/x/17/512",
                            "0/8/17/512", "615/8/17/-512", "99999999999/8/17/512", ""}) {
        EXPECT_FALSE(ParseGeometry(bad)) << bad;
    }
}

TEST(ImagePaths, CarryARawDumpsGeometry) {
    struct Case {
        const char* argument;
        const char* image;
        const char* geometry;
        const char* path;
    };
    // SplitImagePath leaves the geometry attached to the image's name, and CutGeometry then takes
    // it off; without one, the second part is empty. When the geometry comes last, it is not
    // mistaken for a path, and the path stays empty.
    for (const Case& c :
         {Case{"d.bin::geometry=615/8/17/512::/QK98/QK98.COM", "d.bin", "615/8/17/512", "/QK98/QK98.COM"},
          Case{"d.bin::geometry=615/8/17/512::2:/QK.COM", "d.bin", "615/8/17/512", "/QK.COM"},
          Case{"d.bin::geometry=615/8/17/512", "d.bin", "615/8/17/512", ""},
          Case{"d.bin::/QK98/QK98.COM", "d.bin", "", "/QK98/QK98.COM"}}) {
        SCOPED_TRACE(c.argument);
        const std::optional<ImagePath> split = SplitImagePath(c.argument);
        ASSERT_TRUE(split);
        EXPECT_EQ(split->path, c.path);
        const auto [image, geometry] = CutGeometry(split->image);
        EXPECT_EQ(image, c.image);
        EXPECT_EQ(geometry, c.geometry);
    }
}

// ---- the table's entries, as DOSBox-X takes them

struct EntryCase {
    const char* what;
    uint32_t sectorSize;
    size_t index;  // the entry's place in the table
    uint8_t mid, sid;
    uint16_t endCylinder;  // of a disk of 10
    const char* name;
    bool found;
};

// An .hdi of 10 cylinders whose table holds one entry, from cylinder 1.
Bytes DiskWithEntry(const EntryCase& c) {
    // The sector size picks the geometry: 33 sectors a track with 256 bytes, otherwise 17. The
    // test works out the first cylinder's length from the same numbers.
    const uint32_t sectors = c.sectorSize == 256 ? 33 : 17, heads = 8, cylinders = 10;
    const uint32_t size = cylinders * heads * sectors * c.sectorSize;
    Bytes disk(HdiHeader + size);
    const uint32_t header[] = {0, 0, HdiHeader, size, c.sectorSize, sectors, heads, cylinders};
    for (size_t i = 0; i < 8; ++i) Put32(&disk[4 * i], header[i]);
    std::copy_n("IPL1", 4, &disk[HdiHeader + 4]);
    // The table is the disk's second sector, with 32 bytes an entry: 16 entries in 512 bytes, 8 in
    // 256. Index 8 with 256-byte sectors therefore lands in the third sector, outside the table.
    uint8_t* e = &disk[HdiHeader + c.sectorSize + 32 * c.index];
    e[0] = c.mid;
    e[1] = c.sid;
    // The first cylinder is at byte 10 of the entry and the last at byte 14; the fields not set
    // here stay zero.
    Put16(e + 10, 1);
    Put16(e + 14, c.endCylinder);
    // Copied without its terminating zero into the 16 bytes that end the entry; a longer name
    // would run into the next one.
    std::copy_n(c.name, std::strlen(c.name), e + 16);
    return disk;
}

TEST(PartitionTable, NamesThePartitionsDosboxXMounts) {
    // Without a name, mids A1h, AFh and 20h count if the top bit of sid is set, while A0h and B0h,
    // just outside the range, do not. A name starting with MS-DOS, msdos or Windows counts
    // whatever the mid, even with a sid of 0. An end beyond the disk's 10 cylinders rules the
    // entry out.
    const EntryCase cases[] = {
        {"mid A1h, active", 512, 0, 0xA1, 0xA1, 9, "", true},
        {"mid AFh, active", 512, 0, 0xAF, 0xE1, 9, "", true},
        {"mid 20h, active", 512, 0, 0x20, 0x81, 9, "", true},
        {"mid 20h, asleep", 512, 0, 0x20, 0x01, 9, "", false},
        {"mid A0h, unnamed", 512, 0, 0xA0, 0xA1, 9, "", false},
        {"mid B0h", 512, 0, 0xB0, 0xA1, 9, "", false},
        {"past the disk's cylinders", 512, 0, 0xA1, 0xA1, 11, "", false},
        {"named MS-DOS", 512, 0, 0xA0, 0x21, 9, "MS-DOS", true},
        {"named msdos, another mid", 512, 0, 0x14, 0x00, 9, "msdos 6.20", true},
        {"named Windows", 512, 0, 0x00, 0x00, 9, "Windows 95", true},
        {"another system's", 512, 0, 0x14, 0x94, 9, "FreeBSD", false},
        {"the 16th entry of a 512-byte sector", 512, 15, 0xA1, 0xA1, 9, "", true},
        {"the 8th entry of a 256-byte sector", 256, 7, 0xA1, 0xA1, 9, "", true},
        {"past a 256-byte sector's 8 entries", 256, 8, 0xA1, 0xA1, 9, "MS-DOS", false},
    };
    for (const EntryCase& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryStorage storage(DiskWithEntry(c));
        std::string error;
        const std::optional<Image> image = Image::Open(storage, "disk.hdi", error);
        ASSERT_TRUE(image) << error;
        // The .hdi opens even when no entry counts, since its header gives the geometry; a raw
        // dump with such a table could not be opened.
        ASSERT_EQ(image->Partitions().size(), c.found ? 1u : 0u);
        // The entry starts at cylinder 1, so the partition's offset is one cylinder: 8 * 17 * 512
        // = 69,632 bytes, or 8 * 33 * 256 = 67,584 with the small sectors.
        const uint64_t cylinder = uint64_t{8} * (c.sectorSize == 256 ? 33 : 17) * c.sectorSize;
        if (c.found) {
            EXPECT_EQ(image->Partitions()[0].offset, cylinder);
        }
    }
}

}  // namespace
}  // namespace hueza::disk
