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

#include "disk/Fat.h"
#include "disk/Image.h"
#include "disk/Search.h"

namespace hueza::disk {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// ---- the host side: a file, read and written where asked

class FileStorage : public Storage {
public:
    explicit FileStorage(const std::string& path) : fd_(open(path.c_str(), O_RDWR)) {}
    ~FileStorage() override { close(fd_); }
    uint64_t Size() const override { return static_cast<uint64_t>(lseek(fd_, 0, SEEK_END)); }
    bool Read(uint64_t offset, std::span<uint8_t> bytes) override {
        bytesRead += bytes.size();
        return pread(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset)) == static_cast<ssize_t>(bytes.size());
    }
    bool Write(uint64_t offset, std::span<const uint8_t> bytes) override {
        return pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset)) ==
               static_cast<ssize_t>(bytes.size());
    }
    uint64_t bytesRead = 0;

private:
    int fd_;
};

Bytes ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string Quote(const std::string& s) { return "'" + s + "'"; }

// The command's output and exit status.
std::pair<std::string, int> Shell(const std::string& command) {
    std::string output;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    const int status = pclose(pipe);
    return {output, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

std::string Must(const std::string& command) {
    auto [output, status] = Shell(command);
    EXPECT_EQ(status, 0) << command << "\n" << output;
    return output;
}

size_t CountDifferences(const Bytes& a, const Bytes& b) {
    EXPECT_EQ(a.size(), b.size());
    size_t n = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) n += a[i] != b[i];
    return n;
}

// A file that carries the file manager's signature at bytes 3..16; the rest a pattern of the seed.
Bytes TargetFile(size_t size, uint8_t seed) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + seed + i / 251);
    std::copy(TargetSignature.begin(), TargetSignature.end(), bytes.begin() + TargetSignatureAt);
    return bytes;
}

// ---- the containers, written here around volumes made by mkfs.fat

enum class Kind { Hdm, D88, Fdi, Img, Hdi, Nhd };

constexpr uint32_t HardHeads = 8, HardSectors = 17, HardSectorSize = 512;
constexpr uint64_t CylinderBytes = HardHeads * HardSectors * HardSectorSize;
constexpr uint64_t D88Header = 0x2B0, D88SectorSlot = 16 + 1024;
constexpr uint8_t D88Order[8] = {1, 5, 2, 6, 3, 7, 4, 8};  // sectors kept out of order in each track

struct Disk {
    std::string path;
    Kind kind;
    std::vector<uint64_t> offsets;  // each volume's start in the file (a D88's sectors are mapped)
    std::vector<uint64_t> sizes;
};

uint64_t D88Place(uint64_t lba) {
    const uint64_t track = lba / 8, sector = lba % 8 + 1;
    const uint64_t slot = static_cast<uint64_t>(std::find(D88Order, D88Order + 8, sector) - D88Order);
    return D88Header + track * 8 * D88SectorSlot + slot * D88SectorSlot + 16;
}

Bytes VolumeBytes(const Disk& disk, const Bytes& file, size_t volume) {
    if (disk.kind != Kind::D88) {
        const auto from = file.begin() + static_cast<std::ptrdiff_t>(disk.offsets[volume]);
        return Bytes(from, from + static_cast<std::ptrdiff_t>(disk.sizes[volume]));
    }
    Bytes raw(disk.sizes[0]);
    for (uint64_t lba = 0; lba < raw.size() / 1024; ++lba) {
        std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(D88Place(lba)), 1024,
                    raw.begin() + static_cast<std::ptrdiff_t>(lba * 1024));
    }
    return raw;
}

void Put32At(Bytes& b, size_t at, uint32_t v) { Put32(&b[at], v); }

// Copies only the blocks that hold something, so a sparse volume stays sparse in the image.
void CopySparse(const std::string& from, const std::string& to, uint64_t offset) {
    std::ifstream in(from, std::ios::binary);
    const int fd = open(to.c_str(), O_WRONLY);
    std::vector<char> block(65536);
    for (uint64_t at = 0; in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0;
         at += block.size()) {
        const size_t n = static_cast<size_t>(in.gcount());
        if (std::any_of(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n), [](char c) { return c != 0; })) {
            ASSERT_EQ(pwrite(fd, block.data(), n, static_cast<off_t>(offset + at)), static_cast<ssize_t>(n));
        }
    }
    close(fd);
}

class DiskTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("MTOOLS_SKIP_CHECK", "1", 1);
        setenv("MTOOLS_NO_VFAT", "1", 1);
        dir_ = fs::temp_directory_path() / ("hueza-disk-" + std::to_string(getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        if (!HasFailure()) fs::remove_all(dir_);
    }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    std::string NewFloppy(const std::string& name, bool twoHd) {
        std::string path = Path(name);
        Must(twoHd ? "mkfs.fat -C -S 1024 -s 1 -f 2 -F 12 -r 192 -g 2/8 -M 0xFE " + Quote(path) + " 1232"
                   : "mkfs.fat -C " + Quote(path) + " 1440");
        return path;
    }
    // A FAT16 partition of 1024-byte logical sectors for a disk of 512-byte sectors, as PC-98 MS-DOS
    // makes it, to be placed at this cylinder.
    std::string NewPartition(const std::string& name, uint64_t cylinders, uint64_t atCylinder, int clusterSectors = 2) {
        std::string path = Path(name);
        Must("mkfs.fat -C -F 16 -S 1024 -s " + std::to_string(clusterSectors) + " -g 8/17 -h " +
             std::to_string(atCylinder * HardHeads * HardSectors) + " -M 0xF8 " + Quote(path) + " " +
             std::to_string(cylinders * CylinderBytes / 1024));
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
    // placed one after the other from cylinder 1.
    Disk Wrap(Kind kind, const std::vector<std::string>& volumes, const std::string& name) {
        Disk disk{Path(name), kind, {}, {}};
        for (const std::string& v : volumes) disk.sizes.push_back(fs::file_size(v));
        if (kind == Kind::Hdm || kind == Kind::Img) {
            fs::copy_file(volumes[0], disk.path);
            disk.offsets = {0};
        } else if (kind == Kind::Fdi) {
            Bytes file(4096);
            const uint32_t fields[] = {0, 0x90, 4096, static_cast<uint32_t>(disk.sizes[0]), 1024, 8, 2, 77};
            for (size_t i = 0; i < 8; ++i) Put32At(file, 4 * i, fields[i]);
            const Bytes raw = ReadAll(volumes[0]);
            file.insert(file.end(), raw.begin(), raw.end());
            WriteAll(disk.path, file);
            disk.offsets = {4096};
        } else if (kind == Kind::D88) {
            const Bytes raw = ReadAll(volumes[0]);
            Bytes file(D88Header + 154 * 8 * D88SectorSlot);
            std::copy_n("HUEZA TEST", 10, file.begin());
            file[0x1B] = 0x20;
            Put32At(file, 0x1C, static_cast<uint32_t>(file.size()));
            for (uint32_t track = 0; track < 154; ++track) {
                const uint64_t start = D88Header + track * 8 * D88SectorSlot;
                Put32At(file, 0x20 + 4 * track, static_cast<uint32_t>(start));
                for (uint32_t slot = 0; slot < 8; ++slot) {
                    uint8_t* h = &file[start + slot * D88SectorSlot];
                    h[0] = static_cast<uint8_t>(track / 2), h[1] = static_cast<uint8_t>(track % 2);
                    h[2] = D88Order[slot], h[3] = 3, h[4] = 8, h[14] = 0x00, h[15] = 0x04;
                    const uint64_t lba = track * 8 + D88Order[slot] - 1u;
                    std::copy_n(raw.begin() + static_cast<std::ptrdiff_t>(lba * 1024), 1024, h + 16);
                }
            }
            WriteAll(disk.path, file);
            disk.offsets = {0};
        } else {
            const uint64_t header = kind == Kind::Hdi ? 4096 : 512;
            uint64_t cylinders = 1;
            for (uint64_t size : disk.sizes) cylinders += size / CylinderBytes;
            Bytes head(header + 2 * HardSectorSize);
            if (kind == Kind::Hdi) {
                const uint32_t fields[] = {0,
                                           0,
                                           4096,
                                           static_cast<uint32_t>(cylinders * CylinderBytes),
                                           HardSectorSize,
                                           HardSectors,
                                           HardHeads,
                                           static_cast<uint32_t>(cylinders)};
                for (size_t i = 0; i < 8; ++i) Put32At(head, 4 * i, fields[i]);
            } else {
                std::copy_n("T98HDDIMAGE.R0", 15, head.begin());
                Put32At(head, 0x110, 512);
                Put32At(head, 0x114, static_cast<uint32_t>(cylinders));
                Put16(&head[0x118], HardHeads);
                Put16(&head[0x11A], HardSectors);
                Put16(&head[0x11C], HardSectorSize);
            }
            std::copy_n("IPL1", 4, head.begin() + static_cast<std::ptrdiff_t>(header + 4));
            head[header + 0x1FE] = 0x55, head[header + 0x1FF] = 0xAA;
            uint64_t cylinder = 1;
            for (size_t p = 0; p < volumes.size(); ++p) {
                uint8_t* e = &head[header + HardSectorSize + 32 * p];
                const uint64_t last = cylinder + disk.sizes[p] / CylinderBytes - 1;
                e[0] = 0xA0, e[1] = 0xA1;
                Put16(e + 6, static_cast<uint32_t>(cylinder));
                Put16(e + 10, static_cast<uint32_t>(cylinder));
                Put16(e + 14, static_cast<uint32_t>(last));
                std::copy_n("MS-DOS          ", 16, e + 16);
                disk.offsets.push_back(header + cylinder * CylinderBytes);
                cylinder = last + 1;
            }
            WriteAll(disk.path, head);
            fs::resize_file(disk.path, header + cylinders * CylinderBytes);
            for (size_t p = 0; p < volumes.size(); ++p) CopySparse(volumes[p], disk.path, disk.offsets[p]);
        }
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
        EXPECT_EQ(CountDifferences(before, after), CountDifferences(oldBytes, newBytes));
    }

    fs::path dir_;
};

// Opens IMAGE::PATH on the host as the front door will, and hands the volume and entry on.
Result WithTarget(const std::string& argument, const std::function<Result(Volume&, const Entry&)>& act,
                  uint64_t* bytesRead = nullptr) {
    const std::optional<ImagePath> path = SplitImagePath(argument);
    if (!path) return {"not IMAGE::PATH"};
    FileStorage storage(path->image);
    std::string error;
    std::optional<Image> image = Image::Open(storage, path->image, error);
    if (!image) return {error};
    std::optional<Volume> volume;
    Entry entry;
    Result result = OpenPath(*image, *path, volume, entry);
    if (result) result = act(*volume, entry);
    if (bytesRead != nullptr) *bytesRead = storage.bytesRead;
    return result;
}

Result WriteTarget(const std::string& argument, const Bytes& bytes) {
    return WithTarget(argument, [&](Volume& v, const Entry& e) { return v.WriteInPlace(e, bytes); });
}

std::vector<std::string> Search(const std::string& imagePath) {
    FileStorage storage(imagePath);
    std::string error;
    std::optional<Image> image = Image::Open(storage, imagePath, error);
    EXPECT_TRUE(image) << error;
    if (!image) return {};
    std::vector<std::string> problems, names;
    for (const ImagePath& found : FindTargets(*image, imagePath, problems)) names.push_back(JoinImagePath(found));
    EXPECT_TRUE(problems.empty()) << problems.front();
    return names;
}

// The 3,500 bytes a save writes: the target's first bytes changed here and there.
Bytes Saved(const Bytes& target) {
    Bytes saved(target.begin(), target.begin() + 3500);
    for (size_t i = 20; i < saved.size(); i += 97) saved[i] = static_cast<uint8_t>(~saved[i]);
    return saved;
}

Bytes WithHead(Bytes file, const Bytes& head) {
    std::copy(head.begin(), head.end(), file.begin());
    return file;
}

// ---- each format

struct FormatCase {
    Kind kind;
    Format format;
    const char* file;
};

class DiskFormats : public DiskTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(DiskFormats, FindsReadsAndWritesOnlyTheTarget) {
    const FormatCase& c = GetParam();
    const bool hard = c.kind == Kind::Hdi || c.kind == Kind::Nhd;
    const std::string volume = hard ? NewPartition("part.vol", 150, 1) : NewFloppy("floppy.vol", c.kind != Kind::Img);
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
    ASSERT_TRUE(
        WithTarget(disk.path + "::/qk98/qk98.com", [&](Volume& v, const Entry& e) { return v.ReadFile(e, read); }));
    EXPECT_EQ(read, target);

    const Bytes before = ReadAll(disk.path);
    const Bytes saved = Saved(target);
    const Result written = WriteTarget(disk.path + "::/QK98/QK98.COM", saved);
    ASSERT_TRUE(written) << written.error;
    ExpectWrittenInPlace(disk, before, 0, "/QK98/QK98.COM", target, WithHead(target, saved));
}

INSTANTIATE_TEST_SUITE_P(Disk, DiskFormats,
                         ::testing::Values(FormatCase{Kind::Hdm, Format::Hdm, "floppy.hdm"},
                                           FormatCase{Kind::D88, Format::D88, "floppy.d88"},
                                           FormatCase{Kind::Fdi, Format::Fdi, "floppy.fdi"},
                                           FormatCase{Kind::Img, Format::Img, "floppy.img"},
                                           FormatCase{Kind::Hdi, Format::Hdi, "disk.hdi"},
                                           FormatCase{Kind::Nhd, Format::Nhd, "disk.nhd"}),
                         [](const ::testing::TestParamInfo<FormatCase>& c) {
                             const std::string file = c.param.file;
                             return file.substr(file.find('.') + 1);
                         });

TEST_F(DiskTest, NamesTheTargetOfEveryPartitionAndWritesTheOneNamed) {
    const std::string first = NewPartition("p1.vol", 150, 1), second = NewPartition("p2.vol", 150, 151);
    const Bytes one = TargetFile(4000, 2), two = TargetFile(6000, 3);
    Put(first, "/QK98.COM", one);
    Put(second, "/OTHER.TXT", Bytes(5000, 'o'));
    Put(second, "/TOOLS/FM/QK98.COM", two);
    Put(second, "/TOOLS/PLAIN.COM", Bytes(4000, 'p'));  // no signature
    const Disk disk = Wrap(Kind::Hdi, {first, second}, "two.hdi");

    std::vector<std::string> names = Search(disk.path);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{disk.path + "::/QK98.COM", disk.path + "::2:/TOOLS/FM/QK98.COM"}));

    const Bytes before = ReadAll(disk.path);
    const Result written = WriteTarget(disk.path + "::2:/TOOLS/FM/QK98.COM", Saved(two));
    ASSERT_TRUE(written) << written.error;
    ExpectWrittenInPlace(disk, before, 1, "/TOOLS/FM/QK98.COM", two, WithHead(two, Saved(two)));
    ExpectClean(Extract(disk, ReadAll(disk.path), 0, "first.vol"));
    EXPECT_FALSE(WriteTarget(disk.path + "::3:/QK98.COM", Saved(one)));
}

TEST_F(DiskTest, FollowsAFragmentedChainInASubdirectory) {
    const std::string volume = NewFloppy("floppy.vol", true);
    for (int i = 0; i < 6; ++i)
        Put(volume, "/QK98/F" + std::to_string(i) + ".BIN", Bytes(1000, static_cast<uint8_t>(i)));
    Must("mdel -i " + Quote(volume) + " ::/QK98/F1.BIN ::/QK98/F3.BIN ::/QK98/F5.BIN");
    const Bytes target = TargetFile(5000, 4);
    Put(volume, "/QK98/QK98.COM", target);
    const std::vector<uint32_t> clusters = Clusters(volume, "/QK98/QK98.COM");
    ASSERT_EQ(clusters.size(), 5u);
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
    };
    const Case cases[] = {
        {"disk.hdi::/QK98/QK98.COM", true, "disk.hdi", 1, "/QK98/QK98.COM"},
        {"disk.hdi::2:/QK98/QK98.COM", true, "disk.hdi", 2, "/QK98/QK98.COM"},
        {"disk.hdi::QK98\\QK98.COM", true, "disk.hdi", 1, "/QK98/QK98.COM"},
        {"odd::dir/disk.hdi::/QK98.COM", true, "odd::dir/disk.hdi", 1, "/QK98.COM"},
        {"disk.hdi::", true, "disk.hdi", 1, "/"},
        {"disk.hdi", false, "", 0, ""},
        {"::/QK98.COM", false, "", 0, ""},
        {"disk.hdi::0:/QK98.COM", false, "", 0, ""},
        {"disk.hdi::C:/QK98.COM", false, "", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        const std::optional<ImagePath> split = SplitImagePath(c.argument);
        ASSERT_EQ(split.has_value(), c.split);
        if (!split) continue;
        EXPECT_EQ(split->image, c.image);
        EXPECT_EQ(split->partition, c.partition);
        EXPECT_EQ(split->path, c.path);
        EXPECT_EQ(SplitImagePath(JoinImagePath(*split))->path, split->path);
    }
}

// ---- refusals: nothing is written for a chain that does not fit its file

constexpr size_t Fat1 = 1024, Fat2 = 3072;  // the 2HD floppy's two FATs

uint32_t GetFat12(const Bytes& v, uint32_t cluster) {
    const uint32_t pair = Le16(&v[Fat1 + cluster + cluster / 2]);
    return cluster % 2 != 0 ? pair >> 4 : pair & 0xFFF;
}

void SetFat12(Bytes& v, uint32_t cluster, uint32_t value, std::initializer_list<size_t> fats = {Fat1, Fat2}) {
    for (size_t fat : fats) {
        uint8_t* p = &v[fat + cluster + cluster / 2];
        const uint32_t pair = Le16(p);
        Put16(p, cluster % 2 != 0 ? (pair & 0x000F) | value << 4 : (pair & 0xF000) | value);
    }
}

// The directory entry with this stored name ("F2      BIN").
uint8_t* EntryNamed(Bytes& v, std::string_view name) {
    for (size_t at = 0; at + 32 <= v.size(); at += 32) {
        if (std::equal(name.begin(), name.end(), v.begin() + static_cast<std::ptrdiff_t>(at))) return &v[at];
    }
    ADD_FAILURE() << "no entry " << name;
    return v.data();
}

class DiskRefusals : public DiskTest {
protected:
    // A fragmented target among other files, on a 2HD floppy.
    void SetUp() override {
        DiskTest::SetUp();
        volume_ = NewFloppy("floppy.hdm", true);
        for (int i = 0; i < 6; ++i) Put(volume_, "/QK98/F" + std::to_string(i) + ".BIN", Bytes(1000, 'f'));
        Must("mdel -i " + Quote(volume_) + " ::/QK98/F1.BIN ::/QK98/F3.BIN ::/QK98/F5.BIN");
        target_ = TargetFile(5000, 5);
        Put(volume_, "/QK98/QK98.COM", target_);
        chain_ = Clusters(volume_, "/QK98/QK98.COM");
        other_ = Clusters(volume_, "/QK98/F0.BIN").front();
        ASSERT_EQ(chain_.size(), 5u);
    }
    // The result of the operation on the patched image, which must come back byte for byte.
    Result Refused(const Bytes& image, const std::function<Result(Volume&, const Entry&)>& act,
                   const std::string& path = "/QK98/QK98.COM") {
        MemoryStorage storage(image);
        std::string error;
        std::optional<Image> opened = Image::Open(storage, "floppy.hdm", error);
        if (!opened) return {error};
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
    const uint32_t freeCluster = 400;
    struct Case {
        const char* what;
        std::function<void(Bytes&)> patch;
        const char* error;
    };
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
             SetFat12(v, chain_[4], freeCluster);
             SetFat12(v, freeCluster, 0xFFF);
         },
         "longer than its size"},
        {"a file shorter than the save",
         [&](Bytes& v) {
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
    image[0x1A] = 0x10;
    MemoryStorage storage(image);
    std::string error;
    std::optional<Image> opened = Image::Open(storage, disk.path, error);
    ASSERT_TRUE(opened) << error;
    std::optional<Volume> volume;
    Entry entry;
    ASSERT_TRUE(OpenPath(*opened, {disk.path, 1, "/QK98/QK98.COM"}, volume, entry));
    EXPECT_EQ(volume->WriteInPlace(entry, Saved(target_)).error, "the image is write-protected");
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
    repeated[D88Header + 2] = 5;  // track 0 names sector 5 twice and sector 1 never
    Bytes mixed = ReadAll(d88.path);
    mixed[D88Header + D88SectorSlot + 3] = 2;
    Bytes anex(4096);
    const uint32_t fields[] = {0, 0, 4096, 99999, 512, 8, 2, 77};
    for (size_t i = 0; i < 8; ++i) Put32(&anex[4 * i], fields[i]);
    const Case cases[] = {
        {"a D88 sector twice", repeated, "not one plain grid"},
        {"a D88 sector of another size", mixed, "mixed sizes"},
        {"an Anex86 header whose geometry is not its size", anex, "not a disk image"},
        {"a file of no known size", Bytes(5000, 0), "not a disk image"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryStorage storage(c.image);
        std::string error;
        EXPECT_FALSE(Image::Open(storage, "x.fdi", error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

// ---- the export's file: created or replaced beside the target

struct Layout {
    size_t fats, rootStart, dataStart, clusterSize;
};

Layout LayoutOf(const Bytes& v) {
    const size_t sector = Le16(&v[11]), fatStart = Le16(&v[14]) * sector;
    const size_t fats = fatStart + v[16] * Le16(&v[22]) * sector;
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
        std::set<uint32_t> allowed;
        for (uint32_t c : Clusters(volume_, path)) allowed.insert(c);
        if (directory != "/") {
            for (uint32_t c : Clusters(volume_, directory)) allowed.insert(c);
        }
        for (size_t i = 0; i < after.size(); ++i) {
            if (before[i] == after[i] || i < layout.dataStart) continue;
            const uint32_t cluster = static_cast<uint32_t>((i - layout.dataStart) / layout.clusterSize + 2);
            if (!allowed.contains(cluster)) {
                ADD_FAILURE() << "byte " << i << " changed, in cluster " << cluster;
                return;
            }
        }
        for (size_t i = 0; i < Fat1; ++i) ASSERT_EQ(before[i], after[i]) << "the boot sector changed";
    }
    std::string Listing(const std::string& directory) { return Must("mdir -i " + Quote(volume_) + " ::" + directory); }

    static constexpr DosStamp Stamp{(2024 - 1980) << 9 | 5 << 5 | 6, 7 << 11 | 8 << 5 | 10 / 2};
    std::string volume_;
};

TEST_F(DiskCreation, WritesANewFileWithTheGivenStamp) {
    const Bytes before = ReadAll(volume_), config(2500, 'c');
    uint64_t freeBefore = 0, freeAfter = 0;
    const Result made = Create("/QK98", "qk.cfg", config, &freeBefore, &freeAfter);
    ASSERT_TRUE(made) << made.error;
    ExpectCreated(before, "/QK98", "QK.CFG", config);
    const std::string listing = Listing("/QK98");
    EXPECT_NE(listing.find("QK       CFG      2500 2024-05-06   7:08"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("HUEZA"), std::string::npos) << listing;
    EXPECT_EQ(freeBefore - freeAfter, 3u * 1024);
    std::string grouped = std::to_string(freeAfter);  // mdir writes 1 239 040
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
    EXPECT_EQ(listing.find("QK       CFG"), listing.rfind("QK       CFG")) << listing;
    EXPECT_EQ(freeAfter, freeBefore + 4 * 1024 - 2 * 1024);
}

TEST_F(DiskCreation, ReplacesAFileWithALongNameAndItsPieces) {
    const std::string host = Path("Qk.Cfg");  // mixed case: only a long name keeps it
    WriteAll(host, Bytes(3000, 'l'));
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
        WriteAll(host, {});
        names += " " + Quote(host);
    }
    Must("mcopy -i " + Quote(volume_) + names + " ::/QK98/");
    ASSERT_EQ(Clusters(volume_, "/QK98").size(), 1u);
    // One slot is still free: the first file takes it, the second needs a new cluster.
    ASSERT_TRUE(Create("/QK98", "FIRST.CFG", Bytes(100, '1')));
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
    ASSERT_TRUE(Create("/", "PROBE.TMP", {}, &free));
    Put(volume_, "/FILLER.BIN", Bytes(free - 3 * 1024, 'f'));
    const Bytes before = ReadAll(volume_), config(2500, 'c');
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
             SetFat12(v, 600, 0xFFF, {Fat2});
             WriteAll(volume_, v);
         },
         "/QK98", "QK.CFG", "FAT copies differ"},
    };
    const Bytes fresh = ReadAll(volume_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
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

    const auto start = std::chrono::steady_clock::now();
    FileStorage storage(disk.path);
    std::string error;
    std::optional<Image> image = Image::Open(storage, disk.path, error);
    ASSERT_TRUE(image) << error;
    std::vector<std::string> problems;
    const std::vector<ImagePath> found = FindTargets(*image, disk.path, problems);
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
