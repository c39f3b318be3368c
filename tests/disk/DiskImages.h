// Disk images for the tests, made by Debian's dosfstools and mtools in the containers of the kit's
// writer (tools/pc98/disk_image.py), and the checks after a write: fsck.fat, mtools, the bytes compared.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/disk/Fat.h"
#include "platform/disk/Image.h"
#include "platform/disk/Search.h"
#include "settings/Settings.h"

namespace hueza::disk::images {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// ---- the host side: a file, read and written where asked

class FileStorage : public Storage {
public:
    explicit FileStorage(const std::string& path) : fd_(open(path.c_str(), O_RDWR)) {}
    ~FileStorage() override { close(fd_); }
    uint64_t Size() const override { return static_cast<uint64_t>(lseek(fd_, 0, SEEK_END)); }
    FileFailure Read(uint64_t offset, std::span<uint8_t> bytes) override {
        bytesRead += bytes.size();
        const bool read =
            pread(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset)) == static_cast<ssize_t>(bytes.size());
        return read ? FileFailure::None : FileFailure::Io;
    }
    FileFailure Write(uint64_t offset, std::span<const uint8_t> bytes) override {
        const bool written =
            pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset)) == static_cast<ssize_t>(bytes.size());
        return written ? FileFailure::None : FileFailure::Io;
    }
    uint64_t bytesRead = 0;

private:
    int fd_;
};

// A file that cannot be opened gives an empty vector, not an error.
inline Bytes ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Replaces what the file held. The stream is a temporary, so the bytes are flushed and the file
// closed by the end of the statement, ready for a tool started next.
inline void WriteAll(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Makes one shell word of a path with blanks or other special characters. The path must not hold a
// single quote itself, which would end the word.
inline std::string Quote(const std::string& s) { return "'" + s + "'"; }

// The command's output and exit status.
inline std::pair<std::string, int> Shell(const std::string& command) {
    std::string output;
    // Error output is joined to the normal output, so a tool's complaint appears in the test's
    // message. It also means that a warning ends up in the text callers parse or compare.
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    const int status = pclose(pipe);
    // A command ended by a signal has no exit status and gives -1, which the checks for 0 take as
    // a failure.
    return {output, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// A failure is recorded but does not stop the test, and the output is returned either way.
inline std::string Must(const std::string& command) {
    auto [output, status] = Shell(command);
    EXPECT_EQ(status, 0) << command << "\n" << output;
    return output;
}

inline size_t CountDifferences(const Bytes& a, const Bytes& b) {
    EXPECT_EQ(a.size(), b.size());
    size_t n = 0;
    // Different sizes already fail the check above; the loop then keeps to the shorter one so that
    // it stays inside both.
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) n += a[i] != b[i];
    return n;
}

// The file manager's signature, as the front door and the page search for it.
inline constexpr FileMark TargetMark{TargetSignature, SignaturePosition - 1u};

// A file that carries the file manager's signature; the rest a pattern of the seed.
inline Bytes TargetFile(size_t size, uint8_t seed) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + seed + i / 251);
    std::copy(TargetMark.bytes.begin(), TargetMark.bytes.end(),
              bytes.begin() + static_cast<std::ptrdiff_t>(TargetMark.at));
    return bytes;
}

// ---- a 2HD floppy's FATs and entries, patched to plant damage

constexpr size_t Fat1 = 1024, Fat2 = 3072;  // the 2HD floppy's two FATs

inline uint32_t GetFat12(const Bytes& v, uint32_t cluster) {
    const uint32_t pair = Le16(&v[Fat1 + cluster + cluster / 2]);
    return cluster % 2 != 0 ? pair >> 4 : pair & 0xFFF;
}

inline void SetFat12(Bytes& v, uint32_t cluster, uint32_t value, std::initializer_list<size_t> fats = {Fat1, Fat2}) {
    for (size_t fat : fats) {
        uint8_t* p = &v[fat + cluster + cluster / 2];
        const uint32_t pair = Le16(p);
        Put16(p, cluster % 2 != 0 ? (pair & 0x000F) | value << 4 : (pair & 0xF000) | value);
    }
}

// The directory entry with this stored name ("F2      BIN").
inline uint8_t* EntryNamed(Bytes& v, std::string_view name) {
    for (size_t at = 0; at + 32 <= v.size(); at += 32) {
        if (std::equal(name.begin(), name.end(), v.begin() + static_cast<std::ptrdiff_t>(at))) return &v[at];
    }
    ADD_FAILURE() << "no entry " << name;
    return v.data();
}

// ---- names that mtools does not make as DOS stores them

// A Shift-JIS name with 5Ch as a trail byte (ソフト, 表示, 能) and a blank inside a name: each is
// made under a stand-in ASCII name of the same 11 stored bytes, then respelled in place.
struct Spelling {
    std::string standIn, stored;
};
inline const std::vector<Spelling> DosSpellings = {
    {"SOFUTO     ", "\x83\x5C\x83\x74\x83\x67     "},  // ソフト
    {"HYOJ       ", "\x95\x5C\x8E\xA6       "},        // 表示
    {"NO         ", "\x94\x5C         "},              // 能
    {"HYOJ    CFG", "\x95\x5C\x8E\xA6    CFG"},        // 表示.CFG
    {"MYXDIR     ", "MY DIR     "},
    {"QKX98   COM", "QK 98   COM"},
};

// Every directory entry of the volume file stored under one spelling takes the other.
inline void Respell(const std::string& volume, bool toStandIns) {
    Bytes bytes = ReadAll(volume);
    for (size_t at = 0; at + 32 <= bytes.size(); at += 32) {
        for (const Spelling& s : DosSpellings) {
            const Bytes from(toStandIns ? s.stored.begin() : s.standIn.begin(),
                             toStandIns ? s.stored.end() : s.standIn.end());
            const std::string& to = toStandIns ? s.standIn : s.stored;
            if (std::equal(from.begin(), from.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at)))
                std::copy(to.begin(), to.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
        }
    }
    WriteAll(volume, bytes);
}

// ---- the containers, written by tools/pc98/disk_image.py around volumes made by mkfs.fat

// Raw: a hard disk as dd dumps it.
enum class Kind { Hdm, D88, Fdi, Img, Hdi, Nhd, Nfd0, Nfd1, Vfd, Dcp, Dim, Hd5, Dd6, Dd9, Thd, Hdd, Slh, Vhd, Raw };
// The writer's name of each kind, and a file name that goes with it.
inline constexpr const char* KindNames[] = {"hdm", "d88", "fdi", "img", "hdi", "nhd", "nfd0", "nfd1", "vfd", "dcp",
                                            "dim", "hd5", "dd6", "dd9", "thd", "hdd", "slh",  "vhd",  "raw"};
inline std::string FileOf(Kind kind) {
    const std::string name = KindNames[static_cast<size_t>(kind)];
    return "d." + (name.starts_with("nfd") ? std::string("nfd")
                   : name == "vfd"         ? std::string("fdd")
                   : name == "raw"         ? std::string("bin")  // a dump goes by any name
                                           : name);
}
inline bool IsHard(Kind kind) { return kind == Kind::Hdi || kind == Kind::Nhd || kind >= Kind::Thd; }

constexpr uint32_t HardHeads = 8, HardSectors = 17, HardSectorSize = 512;
constexpr uint64_t CylinderBytes = HardHeads * HardSectors * HardSectorSize;

// A hard disk's heads, sectors per track and bytes per sector: an IDE disk's, or a SASI disk's.
struct HardLayout {
    uint32_t heads = HardHeads, sectors = HardSectors, sectorSize = HardSectorSize;
    std::string Text() const {
        return std::to_string(heads) + "/" + std::to_string(sectors) + "/" + std::to_string(sectorSize);
    }
    bool operator==(const HardLayout&) const = default;
};
inline constexpr HardLayout Sasi{8, 33, 256};
constexpr uint64_t D88Header = 0x2B0, D88SectorSlot = 16 + 1024;

// The offsets and sizes run parallel, indexed by volume. The single offset of a D88 is 0 and
// serves no lookup, because its sectors are neither in order nor adjacent.
struct Disk {
    std::string path;
    Kind kind;
    std::vector<uint64_t> offsets;  // each volume's start in the file (a D88's sectors are mapped)
    std::vector<uint64_t> sizes;
};

inline Bytes VolumeBytes(const Disk& disk, const Bytes& file, size_t volume) {
    if (disk.kind != Kind::D88) {
        const auto from = file.begin() + static_cast<std::ptrdiff_t>(disk.offsets[volume]);
        return Bytes(from, from + static_cast<std::ptrdiff_t>(disk.sizes[volume]));
    }
    // Each sector where its own header (cylinder, head, number) puts it, in whatever order a track keeps them.
    Bytes raw(disk.sizes[0]);
    for (uint64_t track = 0; track < raw.size() / (8 * 1024); ++track) {
        uint64_t at = Le32(&file[0x20 + 4 * track]);
        for (int slot = 0; slot < 8; ++slot, at += D88SectorSlot) {
            const uint64_t lba = (file[at] * 2u + file[at + 1]) * 8u + file[at + 2] - 1u;
            std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(at + 16), 1024,
                        raw.begin() + static_cast<std::ptrdiff_t>(lba * 1024));
        }
    }
    return raw;
}

class DiskTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set in the test's own environment, from which the mtools commands started through Shell
        // inherit them.
        setenv("MTOOLS_SKIP_CHECK", "1", 1);
        setenv("MTOOLS_NO_VFAT", "1", 1);
        // The process id and the test's name keep tests that run at the same time in separate
        // directories. A leftover of the same name is removed first, because mkfs.fat -C and the
        // copying in Wrap expect their files not to exist.
        dir_ = fs::temp_directory_path() / ("hueza-disk-" + std::to_string(getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // After a failure the directory stays, so the images can be looked at.
        if (!HasFailure()) fs::remove_all(dir_);
    }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    // The volumes, made by the writer's volume command: each kind's mkfs.fat arguments live there.
    std::string NewFloppy(const std::string& name, bool twoHd) { return MakeVolume(twoHd ? "hdm" : "img", name, ""); }
    // The volume a kind holds whole, or its partition at this cylinder.
    std::string NewVolume(Kind kind, const std::string& name, uint64_t cylinders = 150, uint64_t atCylinder = 1) {
        if (!IsHard(kind)) return MakeVolume(KindNames[static_cast<size_t>(kind)], name, "");
        return MakeVolume(KindNames[static_cast<size_t>(kind)], name, PartitionOptions(cylinders, atCylinder));
    }
    // A FAT16 partition of 1024-byte logical sectors for a disk of 512-byte sectors, as PC-98 MS-DOS
    // makes it, to be placed at this cylinder.
    std::string NewPartition(const std::string& name, uint64_t cylinders, uint64_t atCylinder, int clusterSectors = 2,
                             const HardLayout& layout = {}) {
        return MakeVolume("hdi", name,
                          PartitionOptions(cylinders, atCylinder) + " --cluster-sectors " +
                              std::to_string(clusterSectors) + " --geometry " + layout.Text());
    }
    static std::string PartitionOptions(uint64_t cylinders, uint64_t atCylinder) {
        return " --cylinders " + std::to_string(cylinders) + " --at-cylinder " + std::to_string(atCylinder);
    }
    std::string MakeVolume(const std::string& kind, const std::string& name, const std::string& options) {
        std::string path = Path(name);
        Must(std::string(HUEZA_DISK_IMAGE " volume ") + kind + " " + Quote(path) + options);
        return path;
    }
    // Puts a host file into a volume file, making its directories.
    void Put(const std::string& volume, const std::string& at, const Bytes& bytes) {
        const std::string host = Path("put.tmp");
        WriteAll(host, bytes);
        std::string dirs;
        for (size_t slash = at.find('/', 1); slash != std::string::npos; slash = at.find('/', slash + 1)) {
            if (Shell("mdir -i " + Quote(volume) + " ::" + at.substr(0, slash)).second != 0) {
                Must("mmd -i " + Quote(volume) + " ::" + at.substr(0, slash));
            }
        }
        Must("mcopy -i " + Quote(volume) + " " + Quote(host) + " ::" + at);
    }

    // The container around the volumes: a floppy kind takes one, a hard disk one per partition,
    // placed one after the other from cylinder 1. A D88's sectors are kept out of order in each
    // track, an NFD's or Virtual98 floppy's where interleaved says so; a hard disk in another
    // layout than its kind's own where one is given.
    Disk Wrap(Kind kind, const std::vector<std::string>& volumes, const std::string& name, bool interleaved = false) {
        return Wrap(kind, volumes, name, HardLayout{}, interleaved);
    }
    Disk Wrap(Kind kind, const std::vector<std::string>& volumes, const std::string& name, const HardLayout& layout,
              bool interleaved = false) {
        Disk disk{Path(name), kind, {}, {}};
        std::string options = kind == Kind::D88 ? " --name 'HUEZA TEST' --interleave"
                              : interleaved     ? " --interleave"
                                                : "";
        if (IsHard(kind) && !(layout == HardLayout{})) options += " --geometry " + layout.Text();
        std::string command =
            std::string(HUEZA_DISK_IMAGE " ") + KindNames[static_cast<size_t>(kind)] + options + " " + Quote(disk.path);
        for (const std::string& v : volumes) {
            disk.sizes.push_back(fs::file_size(v));
            command += " " + Quote(v);
        }
        std::istringstream offsets(Must(command));
        for (uint64_t at = 0; offsets >> at;) disk.offsets.push_back(at);
        EXPECT_EQ(disk.offsets.size(), volumes.size()) << command;
        disk.offsets.resize(volumes.size());  // a failed test still indexes within them
        return disk;
    }

    // A volume of the disk as a file of its own, for fsck.fat and mtools.
    std::string Extract(const Disk& disk, const Bytes& file, size_t volume, const std::string& name) {
        std::string path = Path(name);
        WriteAll(path, VolumeBytes(disk, file, volume));
        return path;
    }
    void ExpectClean(const std::string& volume) {
        auto [output, status] = Shell("fsck.fat -n " + Quote(volume));
        EXPECT_EQ(status, 0) << output;
    }
    Bytes Type(const std::string& volume, const std::string& path) {
        auto [output, status] = Shell("mtype -i " + Quote(volume) + " ::" + path);
        EXPECT_EQ(status, 0) << output;
        return Bytes(output.begin(), output.end());
    }
    std::vector<uint32_t> Clusters(const std::string& volume, const std::string& path) {
        std::istringstream runs(Must("mshowfat -i " + Quote(volume) + " ::" + path).substr(path.size() + 2));
        std::vector<uint32_t> clusters;
        for (std::string run; runs >> run;) {
            uint32_t from = 0, to = 0;
            const int n = std::sscanf(run.c_str(), "<%u-%u>", &from, &to);
            for (uint32_t c = from; c <= (n == 2 ? to : from); ++c) clusters.push_back(c);
        }
        return clusters;
    }

    // After a write into the file: fsck is clean, mtools reads the new bytes, and the bytes that
    // changed in the whole image are exactly the file's bytes that changed.
    void ExpectWrittenInPlace(const Disk& disk, const Bytes& before, size_t volume, const std::string& path,
                              const Bytes& oldBytes, const Bytes& newBytes) {
        const Bytes after = ReadAll(disk.path);
        const std::string v = Extract(disk, after, volume, "after.vol");
        ExpectClean(v);
        EXPECT_EQ(Type(v, path), newBytes);
        // As the new bytes are read back above, an equal count leaves no room for another change:
        // ten changed bytes of content and one in a directory entry would make 11 against 10. The
        // old and new contents must be equally long, or the count itself fails.
        EXPECT_EQ(CountDifferences(before, after), CountDifferences(oldBytes, newBytes));
    }

    fs::path dir_;
};

}  // namespace hueza::disk::images
