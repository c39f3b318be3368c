// hueza on a disk image, run as a user runs it, against the plain-file path on the same target:
// the same QK.CFG, the same bytes saved, and nothing else of the image changed.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "Fixture.h"
#include "PlainRun.h"
#include "Pty.h"
#include "disk/DiskImages.h"

namespace hueza::disk {
namespace {

using namespace images;
using test::PlainInput;
using test::RunPlain;

class ImageTargetTest : public DiskTest {
protected:
    void SetUp() override {
        DiskTest::SetUp();
        TargetFixture::Demo().WriteTo(Path("QK98.COM"));
        target_ = ReadAll(Path("QK98.COM"));
        fs::permissions(dir_, fs::perms::all);  // nobody's runs write their exports here
        // The configuration the applies take: the frame's colour changed.
        const test::Ran exported = Hueza({"--export", "QK98.COM", "-"});
        std::string config = exported.out;
        const size_t frame = config.find("wind\t= 7");
        EXPECT_NE(frame, std::string::npos);
        config[frame + 7] = '3';
        std::ofstream(Path("new.cfg"), std::ios::binary) << config;
    }
    test::Ran Hueza(const std::vector<std::string>& args, const PlainInput& input = {}) {
        return RunPlain(args, dir_.string(), input);
    }
    // --apply new.cfg IMAGE with the CFG from a FIFO, so that change runs once HUEZA holds the
    // image open and before it writes.
    // held: what HUEZA's descriptor names once it holds the image, where that is not its path.
    test::Ran ApplyWhileChanged(const std::string& image, const std::function<void()>& change,
                                const std::string& held = "") {
        const std::string fifoPath = Path("cfg.fifo"), imagePath = held.empty() ? Path(image) : held;
        fs::remove(fifoPath);
        EXPECT_EQ(::mkfifo(fifoPath.c_str(), 0600), 0);
        std::thread feeder([&] {
            std::ofstream fifo(fifoPath, std::ios::binary);  // open once HUEZA's side opens
            const auto holds = [&] {
                for (const auto& process : fs::directory_iterator("/proc")) {
                    std::error_code none;
                    for (const auto& fd : fs::directory_iterator(process.path() / "fd", none))
                        if (fs::read_symlink(fd.path(), none) == imagePath) return true;
                }
                return false;
            };
            for (int i = 0; i < 500 && !holds(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            change();
            fifo << std::ifstream(Path("new.cfg"), std::ios::binary).rdbuf();
        });
        test::Ran applied = Hueza({"--apply", "-", image}, {.inFile = fifoPath});
        feeder.join();
        return applied;
    }
    // A volume whose target lies in pieces in /QK98 between other files.
    std::string Volume(Kind kind, const std::string& name, uint64_t atCylinder = 1) {
        std::string v = NewVolume(kind, name, 150, atCylinder);
        for (int i = 0; i < 6; ++i) Put(v, "/QK98/F" + std::to_string(i) + ".BIN", Bytes(1500, uint8_t(i)));
        Must("mdel -i " + Quote(v) + " ::/QK98/F1.BIN ::/QK98/F3.BIN ::/QK98/F5.BIN");
        Put(v, "/QK98/QK98.COM", target_);
        return v;
    }
    // fsck is clean, the target reads as the plain file's apply left it, and every byte that
    // changed in the image is one of the target's that changed.
    void ExpectSavedLikeThePlainFile(const Disk& disk, const Bytes& before, size_t volume, const std::string& path) {
        const Bytes after = ReadAll(disk.path), plain = ReadAll(Path("plain.com"));
        const std::string v = Extract(disk, after, volume, "after.vol");
        ExpectClean(v);
        EXPECT_EQ(Type(v, path), plain);
        EXPECT_EQ(CountDifferences(before, after), CountDifferences(target_, plain));
    }
    // ESC Y in the editor, and the save as the plain file's apply left it.
    void QuitSavingLikeThePlainFile(test::PtyRun& run, const Disk& disk, const Bytes& before) {
        run.Send("\x1B");
        ASSERT_TRUE(run.WaitForText(17, "[Y]/[RET]:Yes"));
        run.Send("y");
        EXPECT_EQ(run.Finish(), 0);
        ExpectSavedLikeThePlainFile(disk, before, 0, "/QK98/QK98.COM");
    }
    // Every byte of the disk that differs lies in the volume's FATs or in one of these clusters.
    static void ExpectChangedOnlyIn(const Disk& disk, const Bytes& before, const Bytes& after,
                                    const std::vector<uint32_t>& clusters) {
        ASSERT_EQ(before.size(), after.size());
        const uint8_t* boot = &before[disk.offsets[0]];
        const uint64_t sector = Le16(boot + 11), perCluster = boot[13] * sector;
        const uint64_t fats = disk.offsets[0] + Le16(boot + 14) * sector;
        const uint64_t root = fats + uint64_t{boot[16]} * Le16(boot + 22) * sector;
        const uint64_t data = root + (Le16(boot + 17) * 32 + sector - 1) / sector * sector;
        const auto mayChange = [&](uint64_t at) {
            if (at >= fats && at < root) return true;
            return at >= data &&
                   std::find(clusters.begin(), clusters.end(), (at - data) / perCluster + 2) != clusters.end();
        };
        size_t elsewhere = 0;
        for (uint64_t at = 0; at < before.size(); ++at) elsewhere += before[at] != after[at] && !mayChange(at);
        EXPECT_EQ(elsewhere, 0u);
    }
    Bytes target_;
};

class ImageFormats : public ImageTargetTest, public ::testing::WithParamInterface<Kind> {};

TEST_P(ImageFormats, PrintExportAndApplyAsOnThePlainFile) {
    const Kind kind = GetParam();
    const std::string v = Volume(kind, "disk.vol");
    const Disk disk = Wrap(kind, {v}, FileOf(kind));
    const std::string image = fs::path(disk.path).filename().string();
    fs::copy_file(Path("QK98.COM"), Path("plain.com"));

    const test::Ran print = Hueza({"--print", image}), plainPrint = Hueza({"--print", "plain.com"});
    EXPECT_EQ(print.code, 0) << print.err;
    EXPECT_EQ(print.out, plainPrint.out);
    EXPECT_EQ(Hueza({"--print", image + "::/qk98/qk98.com"}).out, plainPrint.out);
    EXPECT_EQ(Hueza({"--export", image, "out.cfg"}).code, 0);
    EXPECT_EQ(Hueza({"--export", "plain.com", "plain.cfg"}).code, 0);
    EXPECT_EQ(ReadAll(Path("out.cfg")), ReadAll(Path("plain.cfg")));

    const Bytes before = ReadAll(disk.path);
    const test::Ran dry = Hueza({"--apply", "--dry-run", "new.cfg", image});
    EXPECT_EQ(dry.out, "Frame: 7 \xE2\x86\x92 3\n");
    EXPECT_EQ(ReadAll(disk.path), before);
    const test::Ran applied = Hueza({"--apply", "new.cfg", image});
    EXPECT_EQ(applied.code, 0) << applied.err;
    EXPECT_EQ(Hueza({"--apply", "new.cfg", "plain.com"}).code, 0);
    ExpectSavedLikeThePlainFile(disk, before, 0, "/QK98/QK98.COM");

    // --export IMAGE: QK.CFG into the target's directory, as the host's export of it.
    const test::Ran into = Hueza({"--export", image});
    EXPECT_EQ(into.code, 0) << into.err;
    EXPECT_EQ(Hueza({"--export", "plain.com", "plain2.cfg"}).code, 0);
    const std::string after = Extract(disk, ReadAll(disk.path), 0, "export.vol");
    ExpectClean(after);
    EXPECT_EQ(Type(after, "/QK98/QK.CFG"), ReadAll(Path("plain2.cfg")));
    const test::Ran again = Hueza({"--export", image});
    EXPECT_EQ(again.code, 1);
    EXPECT_NE(again.err.find("exists; --force replaces it"), std::string::npos) << again.err;
}

// ESC Y in the editor writes what --apply writes on the plain file, in every container.
TEST_P(ImageFormats, TheEditorSavesAsOnThePlainFile) {
    const Kind kind = GetParam();
    const Disk disk = Wrap(kind, {Volume(kind, "disk.vol")}, FileOf(kind));
    fs::copy_file(Path("QK98.COM"), Path("plain.com"));
    ASSERT_EQ(Hueza({"--apply", "new.cfg", "plain.com"}).code, 0);  // Frame 7 → 3, as the keys below
    const Bytes before = ReadAll(disk.path);
    test::PtyRun run({fs::path(disk.path).filename().string()}, dir_.string());
    ASSERT_TRUE(run.WaitForText(4, "Frame"));
    for (int i = 0; i < 4; ++i) run.Send("\x1B[D");
    ASSERT_TRUE(run.WaitForText(4, "Frame           :  3"));
    QuitSavingLikeThePlainFile(run, disk, before);
}

INSTANTIATE_TEST_SUITE_P(Each, ImageFormats,
                         ::testing::Values(Kind::Hdm, Kind::D88, Kind::Fdi, Kind::Img, Kind::Hdi, Kind::Nhd, Kind::Nfd0,
                                           Kind::Nfd1, Kind::Vfd, Kind::Dcp, Kind::Dim, Kind::Hd5, Kind::Dd6, Kind::Dd9,
                                           Kind::Thd, Kind::Hdd, Kind::Slh, Kind::Vhd, Kind::Raw),
                         [](const ::testing::TestParamInfo<Kind>& k) {
                             return KindNames[static_cast<size_t>(k.param)];
                         });

// A raw dump whose geometry cannot be found is named as one, in one line that says how to give
// the geometry; given, the dump is printed and saved into as the plain file is.
TEST_F(ImageTargetTest, ARawDumpWithoutItsGeometryIsSaidAndOpensWithItGiven) {
    const Disk disk = Wrap(Kind::Raw, {Volume(Kind::Raw, "p.vol")}, "d.bin");
    Bytes bytes = ReadAll(disk.path);
    Put16(&bytes[disk.offsets[0] + 26], 0);  // the boot sector names no heads
    WriteAll(disk.path, bytes);
    fs::copy_file(Path("QK98.COM"), Path("plain.com"));

    test::Ran ran = Hueza({"--print", "d.bin"});
    EXPECT_EQ(ran.code, 1);
    EXPECT_EQ(ran.err,
              "hueza: d.bin: not a disk image HUEZA can read (a raw PC-98 hard disk (IPL1 in sector 0) whose "
              "geometry could not be derived: no FAT boot sector at the start of an MS-DOS partition names the heads "
              "and sectors per track (256- and 512-byte sectors, up to 16 heads and 63 sectors tried); name it as "
              "IMAGE::geometry=CYLINDERS/HEADS/SECTORS/SECTOR-SIZE::PATH (hueza --help))\n");
    ran = Hueza({"--print", "d.bin::geometry=151/8/17"});
    EXPECT_EQ(ran.code, 1);
    EXPECT_EQ(ran.err,
              "hueza: d.bin::geometry=151/8/17: not a disk image HUEZA can read (geometry=151/8/17 is "
              "not CYLINDERS/HEADS/SECTORS/SECTOR-SIZE (such as 615/8/17/512))\n");

    const std::string given = "d.bin::geometry=151/8/17/512";
    ran = Hueza({"--print", given});
    EXPECT_EQ(ran.code, 0) << ran.err;
    EXPECT_EQ(ran.out, Hueza({"--print", "plain.com"}).out);
    EXPECT_EQ(Hueza({"--print", given + "::/qk98/qk98.com"}).out, ran.out);
    const Bytes before = ReadAll(disk.path);
    ran = Hueza({"--apply", "new.cfg", given + "::/QK98/QK98.COM"});
    EXPECT_EQ(ran.code, 0) << ran.err;
    EXPECT_EQ(Hueza({"--apply", "new.cfg", "plain.com"}).code, 0);
    ExpectSavedLikeThePlainFile(disk, before, 0, "/QK98/QK98.COM");
}

// ---- a block device: a loop device over a raw dump, where the machine has them

// A loop device over a file, detached at the end; empty where none can be set up.
class LoopDevice {
public:
    LoopDevice(const std::string& file, bool readOnly) {
        auto [output, status] = Shell("losetup -f --show " + std::string(readOnly ? "-r " : "") + Quote(file));
        if (status == 0) device_ = output.substr(0, output.find('\n'));
        why_ = output;
    }
    ~LoopDevice() {
        if (!device_.empty()) Shell("losetup -d " + Quote(device_));
    }
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;
    const std::string& Device() const { return device_; }
    const std::string& Why() const { return why_; }

private:
    std::string device_, why_;
};

#define ATTACH_OR_SKIP(loop, file, readOnly)                                           \
    LoopDevice loop(file, readOnly);                                                   \
    if ((loop).Device().empty())                                                       \
        GTEST_SKIP() << "no loop device on this machine (losetup -f: " << (loop).Why() \
                     << "); the device's tests need one";

class DeviceTargetTest : public ImageTargetTest {
protected:
    void SetUp() override {
        ImageTargetTest::SetUp();
        card_ = Wrap(Kind::Raw, {Volume(Kind::Raw, "p.vol")}, "card.bin");
        fs::copy_file(card_.path, Path("dump.bin"));  // the same bytes as a dump
        fs::copy_file(Path("QK98.COM"), Path("plain.com"));
    }
    Disk card_;
};

// The device opens as the dump of its bytes does: printed and saved into alike, and what the save
// left on the device (synced before HUEZA ends) is what it left in the dump.
TEST_F(DeviceTargetTest, ABlockDeviceIsPrintedAndSavedIntoAsItsDump) {
    ATTACH_OR_SKIP(loop, card_.path, false);
    const std::string& device = loop.Device();
    test::Ran print = Hueza({"--print", device});
    EXPECT_EQ(print.code, 0) << print.err;
    EXPECT_EQ(print.out, Hueza({"--print", "plain.com"}).out);
    EXPECT_EQ(Hueza({"--print", "dump.bin"}).out, print.out);
    EXPECT_EQ(Hueza({"--print", device + "::/QK98/QK98.COM"}).out, print.out);

    const Bytes before = ReadAll(card_.path);
    test::Ran applied = Hueza({"--apply", "new.cfg", device});
    EXPECT_EQ(applied.code, 0) << applied.err;
    EXPECT_EQ(Hueza({"--apply", "new.cfg", "dump.bin"}).code, 0);
    EXPECT_EQ(Hueza({"--apply", "new.cfg", "plain.com"}).code, 0);
    EXPECT_EQ(ReadAll(card_.path), ReadAll(Path("dump.bin")));
    ExpectSavedLikeThePlainFile(card_, before, 0, "/QK98/QK98.COM");
    const test::Ran exported = Hueza({"--export", device});
    EXPECT_EQ(exported.code, 0) << exported.err;
    const std::string plainExport = Hueza({"--export", "plain.com", "-"}).out;
    EXPECT_EQ(Type(Extract(card_, ReadAll(card_.path), 0, "after.vol"), "/QK98/QK.CFG"),
              Bytes(plainExport.begin(), plainExport.end()));

    // The export never lands on the device, named by its node.
    const test::Ran onIt = Hueza({"--export", device, device});
    EXPECT_EQ(onIt.code, 2) << onIt.err;
    EXPECT_NE(onIt.err.find("is the disk image that holds the target"), std::string::npos) << onIt.err;
}

// Read-only (the reader's switch, here the loop's), held by another program, or writable only by
// root: the device is read, not written, with one line saying why.
TEST_F(DeviceTargetTest, ADeviceThatMayNotBeWrittenIsReadAndNotWritten) {
    const Bytes before = ReadAll(card_.path);
    {
        ATTACH_OR_SKIP(loop, card_.path, true);
        EXPECT_EQ(Hueza({"--print", loop.Device()}).code, 0);
        const test::Ran refused = Hueza({"--apply", "new.cfg", loop.Device()});
        EXPECT_EQ(refused.code, 1);
        EXPECT_EQ(refused.err, "hueza: " + loop.Device() +
                                   "::/QK98/QK98.COM: the image is read-only (the device is read-only (a "
                                   "write-protect switch, or set so)) and HUEZA saves into it; nothing was written "
                                   "(--print and --diff still work)\n");
    }
    ATTACH_OR_SKIP(loop, card_.path, false);
    {
        const int held = ::open(loop.Device().c_str(), O_RDONLY | O_EXCL);
        ASSERT_GE(held, 0);
        const test::Ran busy = Hueza({"--print", loop.Device()});
        EXPECT_EQ(busy.code, 1);
        EXPECT_EQ(busy.err, "hueza: " + loop.Device() +
                                ": cannot be read: the device is in use (mounted, or held by another program)\n");
        ::close(held);
    }
    // A card reader's node as Debian makes it readable to its group: nobody reads, may not write.
    fs::permissions(loop.Device(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    const PlainInput nobody{.asNobody = true};
    EXPECT_EQ(Hueza({"--print", loop.Device()}, nobody).code, 0);
    const test::Ran refused = Hueza({"--apply", "new.cfg", loop.Device()}, nobody);
    EXPECT_EQ(refused.code, 1);
    EXPECT_NE(refused.err.find("the image is read-only (it may not be written: Permission denied)"), std::string::npos)
        << refused.err;
    fs::permissions(loop.Device(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(ReadAll(card_.path), before);
}

// Another device put at the name HUEZA opened (a symbolic link repointed while it reads the CFG):
// nothing is written to either.
TEST_F(DeviceTargetTest, ADeviceReplacedAtItsNameIsNotWritten) {
    ATTACH_OR_SKIP(loop, card_.path, false);
    ATTACH_OR_SKIP(other, Path("dump.bin"), false);
    fs::create_symlink(loop.Device(), Path("card"));
    const Bytes before = ReadAll(card_.path);
    const test::Ran applied = ApplyWhileChanged(
        "card",
        [&] {
            fs::remove(Path("card"));
            fs::create_symlink(other.Device(), Path("card"));
        },
        loop.Device());
    EXPECT_EQ(applied.code, 1);
    EXPECT_EQ(applied.err, "hueza: the image at card is no longer the one that was read; nothing was written\n");
    EXPECT_EQ(ReadAll(card_.path), before);
    EXPECT_EQ(ReadAll(Path("dump.bin")), before);
}

// A mounted device is not opened: one line names the mount and how to end it. Mounted in a mount
// namespace of its own, so that nothing else on the machine sees it.
TEST_F(DeviceTargetTest, AMountedDeviceIsRefusedNamingTheMount) {
    Must("truncate -s 4M " + Quote(Path("ext2.img")) + " && mkfs.ext2 -q -F " + Quote(Path("ext2.img")));
    ATTACH_OR_SKIP(loop, Path("ext2.img"), false);
    const std::string point = Path("my card");  // the mount tables write its blank as \040
    fs::create_directories(point);
    // A chroot whose root is no mount point gives no mount namespace of its own.
    if (const auto [why, made] = Shell("unshare -m true"); made != 0)
        GTEST_SKIP() << "the machine gives a test no mount namespace of its own: " << why;
    const auto [output, status] =
        Shell("unshare -m sh -c " + Quote("mount " + loop.Device() + " \"" + point + "\" || exit 99; " + HUEZA_BINARY +
                                          " --print " + loop.Device()));
    if (status == 99) GTEST_SKIP() << "the machine does not let a test mount a loop device: " << output;
    EXPECT_EQ(status, 1);
    EXPECT_EQ(output, "hueza: " + loop.Device() + ": cannot be read: it is mounted (" + loop.Device() + " on " + point +
                          "); unmount it (umount), then run hueza again\n");
}

TEST_F(ImageTargetTest, SeveralTargetsAreListedAndTheOneNamedIsWritten) {
    const Disk disk = Wrap(Kind::Hdi, {Volume(Kind::Hdi, "one.vol"), Volume(Kind::Hdi, "two.vol", 151)}, "two.hdi");
    const test::Ran listed = Hueza({"--print", "two.hdi"});
    EXPECT_EQ(listed.code, 1);
    EXPECT_EQ(listed.out, "two.hdi::/QK98/QK98.COM\ntwo.hdi::2:/QK98/QK98.COM\n");
    EXPECT_NE(listed.err.find("2 copies of QK98.COM 2.42"), std::string::npos) << listed.err;
    fs::copy_file(Path("QK98.COM"), Path("plain.com"));
    const Bytes before = ReadAll(disk.path);
    EXPECT_EQ(Hueza({"--apply", "new.cfg", "two.hdi::2:/QK98/QK98.COM"}).code, 0);
    EXPECT_EQ(Hueza({"--apply", "new.cfg", "plain.com"}).code, 0);
    ExpectSavedLikeThePlainFile(disk, before, 1, "/QK98/QK98.COM");

    const std::string empty = NewFloppy("empty.hdm", true);
    const test::Ran none = Hueza({"--print", "empty.hdm"});
    EXPECT_EQ(none.code, 1);
    EXPECT_EQ(none.err, "hueza: empty.hdm: no QK98.COM 2.42 in the image (hueza --help shows the forms of FILE)\n");
}

TEST_F(ImageTargetTest, AFullDiskABrokenChainAndAReadOnlyImageAreNotWritten) {
    // Full: what is free is less than the export needs.
    const std::string full = Volume(Kind::Hdm, "full.hdm");
    for (int i = 0; i < 50; ++i) {
        const auto [listing, status] = Shell("mdir -i " + Quote(full) + " ::/");
        const size_t at = listing.rfind("bytes free");
        std::string number = listing.substr(0, at);
        number = number.substr(number.find_last_of('\n') + 1);
        number.erase(std::remove(number.begin(), number.end(), ' '), number.end());
        const long free = std::stol(number);
        if (free <= 2048) break;
        Put(full, "/FILL" + std::to_string(i) + ".BIN",
            Bytes(static_cast<size_t>(std::min(free - 2048, 200000L)), 'f'));
    }
    Bytes before = ReadAll(full);
    test::Ran refused = Hueza({"--export", "full.hdm"});
    EXPECT_EQ(refused.code, 1);
    EXPECT_NE(refused.err.find("not enough free space in the image"), std::string::npos) << refused.err;
    EXPECT_EQ(ReadAll(full), before);

    // Broken: the target's chain made one cluster short, in both FATs.
    const std::string cut = Volume(Kind::Hdm, "cut.hdm");
    const std::vector<uint32_t> clusters = Clusters(cut, "/QK98/QK98.COM");
    Bytes bytes = ReadAll(cut);
    for (uint32_t fat : {1024u, 3072u}) {
        const uint32_t c = clusters[clusters.size() - 2], at = fat + c + c / 2;
        const uint32_t pair = Le16(&bytes[at]);
        Put16(&bytes[at], c % 2 != 0 ? (pair & 0x000F) | 0xFFF << 4 : (pair & 0xF000) | 0xFFF);
    }
    WriteAll(cut, bytes);
    refused = Hueza({"--apply", "new.cfg", "cut.hdm::/QK98/QK98.COM"});
    EXPECT_EQ(refused.code, 1);
    EXPECT_NE(refused.err.find("its cluster chain is shorter than its size"), std::string::npos) << refused.err;
    EXPECT_EQ(ReadAll(cut), bytes);

    // Read-only: by its mode (root too), and for nobody by the owner's permission alone.
    const std::string locked = Volume(Kind::Hdm, "locked.hdm");
    before = ReadAll(locked);
    fs::permissions(locked, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    for (const bool nobody : {false, true}) {
        if (nobody) fs::permissions(locked, fs::perms::owner_write, fs::perm_options::add);
        const PlainInput as{.asNobody = nobody};
        EXPECT_EQ(Hueza({"--print", "locked.hdm"}, as).code, 0);
        EXPECT_EQ(Hueza({"--apply", "--dry-run", "new.cfg", "locked.hdm"}, as).code, 0);
        refused = Hueza({"--apply", "new.cfg", "locked.hdm"}, as);
        EXPECT_EQ(refused.code, 1) << nobody;
        EXPECT_NE(refused.err.find("the image is read-only"), std::string::npos) << refused.err;
        EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
        refused = Hueza({"--export", "locked.hdm"}, as);
        EXPECT_EQ(refused.code, 1);
        EXPECT_NE(refused.err.find("the image is read-only"), std::string::npos) << refused.err;
        EXPECT_EQ(ReadAll(locked), before);
    }
}

// The editor in a terminal on an image: ESC Y writes only the target's bytes. An image changed
// under it (an emulator writing it, by a nanosecond too) or replaced at its path (a copy renamed
// over it, or deleted and copied back) is not written, neither the old file nor the new, with one
// line and status 1; the same for a script whose image is replaced while it reads its QK.CFG.
TEST_F(ImageTargetTest, TheEditorSavesIntoTheImageAndNotIntoOneChangedOrReplacedUnderIt) {
    const Disk disk = Wrap(Kind::Hdi, {Volume(Kind::Hdi, "p.vol")}, "d.hdi");
    fs::copy_file(Path("QK98.COM"), Path("plain.com"));
    ASSERT_EQ(Hueza({"--apply", "new.cfg", "plain.com"}).code, 0);  // Frame 7 → 3, as the keys below
    const std::string changedLine = "changed since HUEZA opened it";
    const std::string replacedLine =
        "hueza: the image at d.hdi is no longer the one that was read; nothing was written";
    struct Case {
        const char* what;
        std::function<void()> change;
        std::string line;
    };
    const auto touch = [&](long seconds, long nanoseconds) {
        struct stat st {};
        ASSERT_EQ(::stat(disk.path.c_str(), &st), 0);
        struct timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
        if (seconds != 0) times[1] = {seconds, 0};
        times[1].tv_nsec = (times[1].tv_nsec + nanoseconds) % 1000000000;
        ASSERT_EQ(::utimensat(AT_FDCWD, disk.path.c_str(), times, 0), 0);
    };
    const Case cases[] = {
        {"unchanged", [] {}, ""},
        {"another time", [&] { touch(12345, 0); }, changedLine},
        {"a nanosecond later", [&] { touch(0, 1); }, changedLine},
        {"a copy renamed over it",
         [&] {
             fs::copy_file(disk.path, Path("copy.hdi"));
             fs::rename(Path("copy.hdi"), disk.path);
         },
         replacedLine},
        {"deleted and copied back",
         [&] {
             fs::copy_file(disk.path, Path("kept.hdi"));
             fs::remove(disk.path);
             fs::copy_file(Path("kept.hdi"), disk.path);
             fs::remove(Path("kept.hdi"));
         },
         replacedLine},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(Path("old.hdi"));
        fs::create_hard_link(disk.path, Path("old.hdi"));  // the file HUEZA opened, whatever takes its path
        const Bytes before = ReadAll(disk.path);
        test::PtyRun run({"d.hdi"}, dir_.string());
        ASSERT_TRUE(run.WaitForText(4, "Frame"));
        for (int i = 0; i < 4; ++i) run.Send("\x1B[D");
        ASSERT_TRUE(run.WaitForText(4, "Frame           :  3"));
        c.change();
        run.Send("\x1B");
        ASSERT_TRUE(run.WaitForText(17, "[Y]/[RET]:Yes"));
        run.Send("y");
        const int code = run.Finish();
        EXPECT_TRUE(run.TerminalRestored());
        if (c.line.empty()) {
            EXPECT_EQ(code, 0);
            ExpectSavedLikeThePlainFile(disk, before, 0, "/QK98/QK98.COM");
            // Back to the first target for the next round, through hueza itself.
            ASSERT_EQ(Hueza({"--export", "QK98.COM", "old.cfg", "--force"}).code, 0);
            ASSERT_EQ(Hueza({"--apply", "old.cfg", "d.hdi"}).code, 0);
            continue;
        }
        EXPECT_EQ(code, 1);
        EXPECT_EQ(ReadAll(disk.path), before);
        EXPECT_EQ(ReadAll(Path("old.hdi")), before);
        EXPECT_NE(run.output.find(c.line), std::string::npos) << run.output;
    }

    // [F] into a replaced image writes nothing either, and says so after the screen.
    Bytes before = ReadAll(disk.path);
    {
        fs::remove(Path("old.hdi"));
        fs::create_hard_link(disk.path, Path("old.hdi"));
        test::PtyRun run({"d.hdi"}, dir_.string());
        ASSERT_TRUE(run.WaitForText(4, "Frame"));
        fs::copy_file(disk.path, Path("copy.hdi"));
        fs::rename(Path("copy.hdi"), disk.path);
        run.Send("f");
        ASSERT_TRUE(run.WaitForText(17, "QK.CFG"));
        run.Settle();
        run.Send("\r");
        ASSERT_TRUE(run.WaitForText(17, "Hit any key"));  // the export's failure
        run.Send(" ");
        run.Settle();
        run.Send("\x1B");
        ASSERT_TRUE(run.WaitForText(17, "[Y]/[RET]:Yes"));
        run.Send("n");
        EXPECT_EQ(run.Finish(), 0);
        EXPECT_NE(run.output.find(replacedLine), std::string::npos) << run.output;
        EXPECT_EQ(ReadAll(disk.path), before);
        EXPECT_EQ(ReadAll(Path("old.hdi")), before);
    }

    // --apply, with the image replaced while HUEZA reads its QK.CFG.
    before = ReadAll(disk.path);
    const test::Ran applied = ApplyWhileChanged("d.hdi", [&] {
        fs::copy_file(disk.path, Path("copy.hdi"));
        fs::rename(Path("copy.hdi"), disk.path);
    });
    EXPECT_EQ(applied.code, 1);
    EXPECT_EQ(applied.err, replacedLine + "\n");
    EXPECT_EQ(ReadAll(disk.path), before);
}

// [C] on an image runs nothing, so nothing is read back: the edit made before it is what ESC Y saves.
TEST_F(ImageTargetTest, CompanionOnAnImageKeepsTheEdits) {
    const Disk disk = Wrap(Kind::Hdi, {Volume(Kind::Hdi, "p.vol")}, "d.hdi");
    fs::copy_file(Path("QK98.COM"), Path("plain.com"));
    ASSERT_EQ(Hueza({"--apply", "new.cfg", "plain.com"}).code, 0);  // Frame 7 → 3, as the keys below
    const Bytes before = ReadAll(disk.path);
    test::PtyRun run({"d.hdi"}, dir_.string());
    ASSERT_TRUE(run.WaitForText(4, "Frame"));
    for (int i = 0; i < 4; ++i) run.Send("\x1B[D");
    ASSERT_TRUE(run.WaitForText(4, "Frame           :  3"));
    run.Send("c");
    ASSERT_TRUE(run.WaitForText(1, "E and C are not available on a disk image"));
    run.Settle();
    run.Send(" ");
    ASSERT_TRUE(run.WaitForText(4, "Frame           :  3"));
    QuitSavingLikeThePlainFile(run, disk, before);
}

// Whatever OUT names the image that holds the target, --export --force writes nothing there: the
// whole disk is never replaced by a QK.CFG. Status 2, one line, as for the target itself.
TEST_F(ImageTargetTest, TheExportIsNeverWrittenOverTheImageItself) {
    const std::string v = Volume(Kind::Img, "d.img");
    fs::create_symlink("d.img", Path("link.img"));
    const Bytes before = ReadAll(v);
    for (const std::string target : {"d.img::/QK98/QK98.COM", "d.img"}) {
        for (const std::string& out : {std::string("d.img"), std::string("./d.img"), v, std::string("link.img")}) {
            SCOPED_TRACE(target + " " + out);
            const test::Ran ran = Hueza({"--export", "--force", target, out});
            EXPECT_EQ(ran.code, 2);
            EXPECT_EQ(ran.err, "hueza: " + out + ": is the disk image that holds the target; nothing was written\n");
            EXPECT_EQ(ReadAll(v), before);
        }
    }
}

// QK.CFG beside the target, when the target itself bears that name, is the target: --force does
// not put the configuration over the file manager inside the image either.
TEST_F(ImageTargetTest, TheExportIntoTheImageIsNeverWrittenOverTheTargetItself) {
    const std::string v = Volume(Kind::Img, "d.img");
    Put(v, "/QK98/QK.CFG", target_);
    const Bytes before = ReadAll(v);
    const test::Ran ran = Hueza({"--export", "--force", "d.img::/QK98/QK.CFG"});
    EXPECT_EQ(ran.code, 2);
    EXPECT_EQ(ran.err, "hueza: d.img::/QK98/QK.CFG: is the target itself; nothing was written\n");
    EXPECT_EQ(ReadAll(v), before);
}

// Damage elsewhere on the volume (a chain cross-linked into the target's) refuses the save before
// a byte is written, and says what is damaged; an image another process holds locked, even
// shared, is in use (32); a D88 marked write-protected is refused at the start.
TEST_F(ImageTargetTest, DamageALockAndAWriteProtectedD88RefuseTheSaveWithNothingWritten) {
    const std::string crossed = Volume(Kind::Hdm, "crossed.hdm");
    const std::vector<uint32_t> clusters = Clusters(crossed, "/QK98/QK98.COM"),
                                other = Clusters(crossed, "/QK98/F0.BIN");
    Bytes bytes = ReadAll(crossed);
    for (uint32_t fat : {1024u, 3072u}) {  // F0.BIN's last cluster runs on into the target's second
        const uint32_t c = other.back(), at = fat + c + c / 2, pair = Le16(&bytes[at]);
        Put16(&bytes[at], c % 2 != 0 ? (pair & 0x000F) | clusters[1] << 4 : (pair & 0xF000) | clusters[1]);
    }
    WriteAll(crossed, bytes);
    const test::Ran damaged = Hueza({"--apply", "new.cfg", "crossed.hdm"});
    EXPECT_EQ(damaged.code, 1);
    EXPECT_EQ(damaged.err,
              "hueza: crossed.hdm::/QK98/QK98.COM: QK98.COM: its cluster chain crosses another file's; nothing was "
              "written\n");
    EXPECT_EQ(ReadAll(crossed), bytes);

    // A lost chain: F0.BIN's clusters freed in the FATs while its entry still starts in them.
    const std::string lost = Volume(Kind::Hdm, "lost.hdm");
    const std::vector<uint32_t> lostClusters = Clusters(lost, "/QK98/F0.BIN");
    bytes = ReadAll(lost);
    for (uint32_t c : lostClusters) SetFat12(bytes, c, 0);
    WriteAll(lost, bytes);
    const test::Ran exported = Hueza({"--export", "lost.hdm"});
    EXPECT_EQ(exported.code, 1);
    EXPECT_TRUE(exported.err.starts_with("hueza: lost.hdm::/QK98/QK.CFG: /QK98/F0.BIN: ")) << exported.err;
    EXPECT_TRUE(exported.err.ends_with("; nothing was written\n")) << exported.err;
    EXPECT_EQ(std::count(exported.err.begin(), exported.err.end(), '\n'), 1) << exported.err;
    EXPECT_EQ(ReadAll(lost), bytes);

    const std::string locked = Volume(Kind::Hdm, "locked.hdm");
    const Bytes unlocked = ReadAll(locked);
    const int fd = ::open(locked.c_str(), O_RDONLY);
    ASSERT_EQ(::flock(fd, LOCK_SH), 0);
    const test::Ran inUse = Hueza({"--apply", "new.cfg", "locked.hdm"});
    ::close(fd);
    EXPECT_EQ(inUse.code, 32);
    EXPECT_EQ(inUse.err, "hueza: locked.hdm: in use by another HUEZA saving it; nothing was written\n");
    EXPECT_EQ(ReadAll(locked), unlocked);

    const Disk d88 = Wrap(Kind::D88, {Volume(Kind::D88, "p.vol")}, "prot.d88");
    bytes = ReadAll(d88.path);
    bytes[0x1A] = 0x10;
    WriteAll(d88.path, bytes);
    const std::string line =
        "hueza: prot.d88::/QK98/QK98.COM: the image is write-protected (its D88 flag); nothing was written (--print "
        "and --diff still work)\n";
    EXPECT_EQ(Hueza({"--print", "prot.d88"}).code, 0);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"prot.d88"}, {"--apply", "new.cfg", "prot.d88"}}) {
        const test::Ran ran = Hueza(args);
        EXPECT_EQ(ran.code, 1);
        EXPECT_EQ(ran.err, line);
    }
    const test::Ran into = Hueza({"--export", "prot.d88"});
    EXPECT_EQ(into.code, 1);
    EXPECT_NE(into.err.find("write-protected"), std::string::npos) << into.err;
    EXPECT_EQ(std::count(into.err.begin(), into.err.end(), '\n'), 1) << into.err;
    EXPECT_EQ(ReadAll(d88.path), bytes);
}

// The write-protect flag of an NFD or a Virtual98 floppy, as a D88's: the target is read, and
// the editor, --apply and --export refuse at the start with the container's name.
TEST_F(ImageTargetTest, AFloppyMarkedWriteProtectedIsReadButNeverWritten) {
    const struct {
        Kind kind;
        size_t flag;
        std::string container;
    } cases[] = {{Kind::Nfd0, 0x114, "NFD r0"}, {Kind::Nfd1, 0x114, "NFD r1"}, {Kind::Vfd, 0x88, "Virtual98 .fdd"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.container);
        const std::string file = KindNames[static_cast<size_t>(c.kind)] + FileOf(c.kind).substr(1);  // nfd0.nfd
        const Disk disk = Wrap(c.kind, {Volume(c.kind, file + ".vol")}, file);
        const std::string image = fs::path(disk.path).filename().string();
        Bytes bytes = ReadAll(disk.path);
        bytes[c.flag] = 1;
        WriteAll(disk.path, bytes);
        EXPECT_EQ(Hueza({"--print", image}).code, 0);
        for (const std::vector<std::string>& args : {std::vector<std::string>{image}, {"--apply", "new.cfg", image}}) {
            const test::Ran ran = Hueza(args);
            EXPECT_EQ(ran.code, 1);
            EXPECT_EQ(ran.err, "hueza: " + image + "::/QK98/QK98.COM: the image is write-protected (its " +
                                   c.container + " flag); nothing was written (--print and --diff still work)\n");
        }
        const test::Ran into = Hueza({"--export", image});
        EXPECT_EQ(into.code, 1);
        EXPECT_NE(into.err.find("write-protected"), std::string::npos) << into.err;
        EXPECT_EQ(ReadAll(disk.path), bytes);
    }
}

// A container HUEZA cannot read is named in one line, bare or as IMAGE::PATH; a file that is
// neither an image nor the program file, and whose name says neither, is refused as both.
TEST_F(ImageTargetTest, AContainerItCannotReadIsNamedInOneLine) {
    const Disk nfd = Wrap(Kind::Nfd0, {Volume(Kind::Nfd0, "n.vol")}, "n.nfd");
    Bytes badSector = ReadAll(nfd.path);
    badSector[0x120 + 6] = 0x01;  // track 0's first sector kept with a read error
    const Disk vfd = Wrap(Kind::Vfd, {Volume(Kind::Vfd, "v.vol")}, "v.fdd");
    Bytes fill = ReadAll(vfd.path);
    fill[0xDC + 4] = 0xE5;  // its first sector kept as a fill byte
    const Disk vhd = Wrap(Kind::Vhd, {Volume(Kind::Vhd, "h.vol")}, "h.vhd");
    Bytes badSum = ReadAll(vhd.path);
    badSum[badSum.size() - 512 + 0x40] ^= 1;
    Bytes dynamic(4096, 0);
    std::copy_n("conectix", 8, dynamic.begin());
    const Disk dcp = Wrap(Kind::Dcp, {Volume(Kind::Dcp, "c.vol")}, "c.dcp");
    Bytes holes = ReadAll(dcp.path);
    holes[1 + 150] = 0;  // track 150 left out
    holes[0xA1] = 0;
    holes.resize(holes.size() - 8 * 1024);
    Bytes apart(0xA2 + 154 * 26 * 256, 0);  // media 21h, which NP2 and MAME lay out differently
    apart[0] = 0x21;
    apart[0xA1] = 1;
    const std::string noImage = "no header or size of a kind it reads";
    const struct {
        std::string file;
        Bytes bytes;
        std::string why;
    } cases[] = {
        {"disk.thd", Bytes(300000, 'x'), "T98 .thd by its name, but not by its content"},
        {"bad.nfd", badSector, "NFD r0: a sector kept with a read error or as deleted data"},
        {"fill.bin", fill, "Virtual98 .fdd with sectors kept as a fill byte, which have nowhere to be written"},
        {"sum.vhd", badSum, "Microsoft VHD whose footer's checksum is wrong"},
        {"dynamic.bin", dynamic, "Microsoft VHD, dynamic or differencing: only fixed ones are read"},
        {"holes.dcp", holes, "DCP with tracks left out, which have nowhere to be written"},
        {"apart.dcu", apart, "DCP of a media code whose layout the emulators read apart"},
        {"disk.bin", Bytes(5000, 'x'), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        WriteAll(Path(c.file), c.bytes);
        const std::string line =
            "hueza: " + c.file + ": not a disk image HUEZA can read (" + (c.why.empty() ? noImage : c.why) + ")";
        const std::string bareLine =
            c.why.empty() ? line + ", and not the program file of QK98.COM 2.42 (it does not carry \"QK98.COM 2.42\")\n"
                          : line + "\n";
        for (const std::vector<std::string>& args : {std::vector<std::string>{c.file}, {"--print", c.file}}) {
            const test::Ran bare = Hueza(args);
            EXPECT_EQ(bare.code, 1);
            EXPECT_EQ(bare.err, bareLine) << args.size();
        }
        const test::Ran named = Hueza({"--print", c.file + "::/QK98/QK98.COM"});
        EXPECT_NE(named.code, 0);
        EXPECT_EQ(named.err, line + "\n");
        EXPECT_EQ(ReadAll(Path(c.file)), c.bytes);
    }
}

// An image's name is shown with its control bytes escaped in every refusal, so a name can never
// become the terminal's escape sequence.
TEST_F(ImageTargetTest, TheImagesNameIsEscapedInEveryRefusal) {
    const std::string name = "x\x1B[2J\x07.hdm";
    const std::string v = Volume(Kind::Hdm, name);
    const auto plain = [](const std::string& err) {
        return std::none_of(err.begin(), err.end(),
                            [](char c) { return (c >= 0 && c < 0x20 && c != '\n') || c == 0x7F; });
    };
    const auto refused = [&](const std::vector<std::string>& args, const std::string& shown = "x\\x1B[2J\\x07.hdm") {
        const test::Ran ran = Hueza(args);
        EXPECT_NE(ran.code, 0) << args.back();
        EXPECT_TRUE(plain(ran.err)) << ran.err;
        EXPECT_NE(ran.err.find(shown), std::string::npos) << ran.err;
    };
    refused({"--print", name + "::/NONE.COM"});
    refused({"--export", name, name});
    fs::permissions(v, fs::perms::owner_read);
    refused({"--apply", "new.cfg", name});
    fs::permissions(v, fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_EQ(Hueza({"--export", name}).code, 0);
    refused({"--export", name});  // QK.CFG exists
    // Changed while HUEZA held it: the image's own line.
    const test::Ran changed = ApplyWhileChanged(name, [&] {
        struct timespec times[2] = {{0, UTIME_OMIT}, {12345, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, v.c_str(), times, 0), 0);
    });
    EXPECT_EQ(changed.code, 1);
    EXPECT_TRUE(plain(changed.err)) << changed.err;
    EXPECT_NE(changed.err.find("x\\x1B[2J\\x07.hdm: changed since HUEZA opened it"), std::string::npos) << changed.err;
    Bytes bytes = ReadAll(v);
    bytes[511] ^= 1;  // the boot sector changed: not a disk image HUEZA understands
    Put16(&bytes[11], 3);
    WriteAll(v, bytes);
    refused({"--print", name + "::/QK98/QK98.COM"});
    const std::string empty = NewFloppy("e\x1B]0;t\x07.hdm", true);
    refused({"--print", "e\x1B]0;t\x07.hdm"}, "e\\x1B]0;t\\x07.hdm");
}

// [F] from the editor into the image, by the default name and a typed one, then ESC N: the file is
// the host's export of the same target, and every byte that changed lies in the FATs, the new
// file's clusters or its directory's, which grows by a cluster when it has no free entry.
TEST_F(ImageTargetTest, FFromTheEditorWritesOnlyTheNewFileItsDirectoryAndTheFats) {
    ASSERT_EQ(Hueza({"--export", "QK98.COM", "plain.cfg"}).code, 0);
    struct Case {
        const char* what;
        std::string typed, name;
        bool fullDirectory;
    };
    const Case cases[] = {
        {"the default name", "", "QK.CFG", false},
        {"a typed name", "MY.CFG", "MY.CFG", false},
        {"a directory with no free entry", "", "QK.CFG", true},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string n = std::to_string(round++);
        std::string v;
        if (c.fullDirectory) {
            // ".", "..", the target and 61 empty files: the 64 entries of one 2048-byte cluster.
            v = NewPartition("full" + n + ".vol", 150, 1);
            Put(v, "/QK98/QK98.COM", target_);
            std::string names;
            for (int i = 0; i < 61; ++i) {
                const std::string file = Path("E" + std::to_string(i) + ".BIN");
                WriteAll(file, {});
                names += " " + Quote(file);
            }
            Must("mcopy -i " + Quote(v) + names + " ::/QK98/");
            ASSERT_EQ(Clusters(v, "/QK98").size(), 1u);
        } else {
            v = Volume(Kind::Hdi, "p" + n + ".vol");
        }
        const Disk disk = Wrap(Kind::Hdi, {v}, "d" + n + ".hdi");
        const size_t directoryBefore = Clusters(v, "/QK98").size();
        const Bytes before = ReadAll(disk.path);

        test::PtyRun run({fs::path(disk.path).filename().string()}, dir_.string());
        ASSERT_TRUE(run.WaitForText(4, "Frame"));
        run.Send("f");
        ASSERT_TRUE(run.WaitForText(17, "QK.CFG"));
        run.Settle();
        run.Send(c.typed + "\r");
        run.Send("\x1B");
        ASSERT_TRUE(run.WaitForText(17, "[Y]/[RET]:Yes"));
        run.Send("n");
        EXPECT_EQ(run.Finish(), 0);
        EXPECT_TRUE(run.TerminalRestored());

        const Bytes after = ReadAll(disk.path);
        const std::string out = Extract(disk, after, 0, "after" + n + ".vol");
        ExpectClean(out);
        EXPECT_EQ(Type(out, "/QK98/" + c.name), ReadAll(Path("plain.cfg")));
        EXPECT_EQ(Type(out, "/QK98/QK98.COM"), target_);
        const std::vector<uint32_t> directory = Clusters(out, "/QK98");
        EXPECT_EQ(directory.size(), directoryBefore + (c.fullDirectory ? 1 : 0));
        std::vector<uint32_t> open = Clusters(out, "/QK98/" + c.name);
        open.insert(open.end(), directory.begin(), directory.end());
        ExpectChangedOnlyIn(disk, before, after, open);
    }
}

// The lines a user reads about a target inside an image, each with its status: DOS paths as DOS
// shows them, the forms to use where one is mistyped, the same hints as for a plain file, and each
// write named in the form FILE takes. Nothing is written where the line refuses or finds nothing
// to change.
TEST_F(ImageTargetTest, DosPathsHintsAndWritesAreSaidAsForAPlainFile) {
    Wrap(Kind::Hdi, {Volume(Kind::Hdi, "h.vol")}, "d.hdi");
    Wrap(Kind::Hdm, {Volume(Kind::Hdm, "f.vol")}, "f.hdm");
    fs::copy_file(Path("d.hdi"), Path("ro.hdi"));
    fs::permissions(Path("ro.hdi"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    WriteAll(Path("bad.hdi"), Bytes(5000, 0x41));
    std::ofstream(Path("same.cfg"), std::ios::binary) << Hueza({"--export", "QK98.COM", "-"}).out;
    const std::string plainPrint = Hueza({"--print", "QK98.COM"}).out;
    const std::string read = "hueza: read from the image: d.hdi::/QK98/QK98.COM\n";
    const std::string hardDrive =
        " in the image (C: is its first MS-DOS partition); name it as d.hdi::/QK98/QK98.COM, "
        "or d.hdi::N:/QK98/QK98.COM for the N-th MS-DOS partition\n";
    const std::string nothing = "hueza: d.hdi::/QK98/QK98.COM: same.cfg changes no setting; nothing was written\n";
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string err;
        bool writes = false;
    };
    const Case cases[] = {
        {{"--print", "d.hdi::C:\\QK98\\QK98.COM"}, 0, read},
        {{"--print", "d.hdi::c:/qk98/qk98.com"}, 0, read},
        {{"--print", "d.hdi::\\QK98\\QK98.COM"}, 0, read},
        {{"--print", "f.hdm::A:\\QK98\\QK98.COM"}, 0, "hueza: read from the image: f.hdm::/QK98/QK98.COM\n"},
        {{"--print", "d.hdi::D:\\QK98\\QK98.COM"}, 1, "hueza: d.hdi::D:\\QK98\\QK98.COM: no drive D:" + hardDrive},
        {{"d.hdi::A:\\QK98\\QK98.COM"}, 1, "hueza: d.hdi::A:\\QK98\\QK98.COM: no drive A:" + hardDrive},
        {{"--print", "f.hdm::C:\\QK98\\QK98.COM"},
         1,
         "hueza: f.hdm::C:\\QK98\\QK98.COM: no drive C: in the image (a floppy's is A: or B:); name it as "
         "f.hdm::/QK98/QK98.COM\n"},
        {{"--print", "d.hdi:/QK98/QK98.COM"},
         1,
         "hueza: d.hdi:/QK98/QK98.COM: no such file; a path inside a disk image follows two colons: "
         "d.hdi::/QK98/QK98.COM\n"},
        {{"d.hdi:C:\\QK98\\QK98.COM"},
         1,
         "hueza: d.hdi:C:\\QK98\\QK98.COM: no such file; a path inside a disk image follows two colons: "
         "d.hdi::C:\\QK98\\QK98.COM\n"},
        {{"--apply", "d.hdi", "new.cfg"},
         1,
         "hueza: d.hdi holds the program file and new.cfg does not: the operands are the wrong way round (--apply "
         "CFG FILE)\n"},
        {{"--export", "new.cfg", "d.hdi"},
         1,
         "hueza: d.hdi holds the program file and new.cfg does not: the operands are the wrong way round (--export "
         "FILE [OUT])\n"},
        {{"--print", "bad.hdi"},
         1,
         "hueza: bad.hdi: not a disk image HUEZA can read (HDI by its name, but not by its content)\n"},
        {{"--apply", "new.cfg", "ro.hdi"},
         1,
         "hueza: ro.hdi::/QK98/QK98.COM: the image is read-only (its mode is read-only) and HUEZA saves into it; "
         "nothing was written (--print and --diff still work)\n"},
        {{"--apply", "--dry-run", "same.cfg", "d.hdi"}, 0, nothing},
        {{"--apply", "same.cfg", "d.hdi"}, 0, nothing},
        {{"--apply", "new.cfg", "d.hdi::C:\\QK98\\QK98.COM"},
         0,
         "hueza: written into the image: d.hdi::/QK98/QK98.COM\n",
         true},
        {{"--export", "d.hdi"}, 0, "hueza: written into the image: d.hdi::/QK98/QK.CFG\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const Bytes before = ReadAll(Path("d.hdi")), floppy = ReadAll(Path("f.hdm"));
        const test::Ran ran = Hueza(c.args);
        EXPECT_EQ(ran.code, c.code);
        EXPECT_EQ(ran.err, c.err);
        if (c.args[0] == "--print" && c.code == 0) {
            EXPECT_EQ(ran.out, plainPrint);
        }
        EXPECT_EQ(ReadAll(Path("d.hdi")) != before, c.writes);
        EXPECT_EQ(ReadAll(Path("f.hdm")), floppy);
    }
    EXPECT_EQ(Hueza({"--print", "--json", "d.hdi"}).err, "");  // a script's JSON goes on as it was
}

// The editor says after the screen what it wrote into the image: [F]'s QK.CFG and the save.
TEST_F(ImageTargetTest, TheEditorNamesEachWriteIntoTheImageAfterTheScreen) {
    Wrap(Kind::Hdi, {Volume(Kind::Hdi, "h.vol")}, "d.hdi");
    for (const bool save : {false, true}) {
        SCOPED_TRACE(save ? "[F], Esc Y" : "[F], Esc N");
        test::PtyRun run({"d.hdi::C:\\QK98\\QK98.COM"}, dir_.string());
        ASSERT_TRUE(run.WaitForText(4, "Frame"));
        ASSERT_TRUE(run.Export());
        if (save) run.Send("y");  // QK.CFG is there from the first round
        run.Settle();
        run.Send("\x1B");
        ASSERT_TRUE(run.WaitForText(17, "[Y]/[RET]:Yes"));
        run.Send(save ? "y" : "n");
        EXPECT_EQ(run.Finish(), 0);
        const std::string lines = "hueza: written into the image: d.hdi::/QK98/QK.CFG\r\n" +
                                  std::string(save ? "hueza: written into the image: d.hdi::/QK98/QK98.COM\r\n" : "");
        EXPECT_TRUE(run.output.ends_with(lines))
            << run.output.substr(run.output.size() - std::min<size_t>(200, run.output.size()));
    }
}

// Names as DOS keeps them: ソフト and 表示\能 (5Ch the trail byte of ソ, 表 and 能), and MY DIR\QK 98.COM.
// The search lists each as a UTF-8 command line takes it; each line pasted back prints and applies.
TEST_F(ImageTargetTest, EveryListedNameIsPastedBackPrintedAndApplied) {
    const std::string v = NewFloppy("names.hdm", true);
    for (const char* at : {"/SOFUTO/QK98.COM", "/HYOJ/NO/QK98.COM", "/MYXDIR/QKX98.COM"}) Put(v, at, target_);
    Respell(v, false);
    fs::copy_file(Path("QK98.COM"), Path("plain.com"));
    const std::string plainPrint = Hueza({"--print", "plain.com"}).out;
    ASSERT_EQ(Hueza({"--apply", "new.cfg", "plain.com"}).code, 0);

    const test::Ran listed = Hueza({"--print", "names.hdm"});
    EXPECT_EQ(listed.code, 1);
    std::vector<std::string> lines;
    std::istringstream in(listed.out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"names.hdm::/MY DIR/QK 98.COM", "names.hdm::/ソフト/QK98.COM",
                                               "names.hdm::/表示/能/QK98.COM"}));
    const std::vector<std::string> standIns = {"/MYXDIR/QKX98.COM", "/SOFUTO/QK98.COM", "/HYOJ/NO/QK98.COM"};
    for (size_t i = 0; i < lines.size() && i < standIns.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        const test::Ran print = Hueza({"--print", lines[i]});
        EXPECT_EQ(print.code, 0) << print.err;
        EXPECT_EQ(print.out, plainPrint);
        const Bytes before = ReadAll(v);
        const test::Ran applied = Hueza({"--apply", "new.cfg", lines[i]});
        EXPECT_EQ(applied.code, 0) << applied.err;
        const Bytes after = ReadAll(v);
        EXPECT_EQ(CountDifferences(before, after), CountDifferences(target_, ReadAll(Path("plain.com"))));
        const std::string check = Path("check.hdm");
        WriteAll(check, after);
        Respell(check, true);
        ExpectClean(check);
        EXPECT_EQ(Type(check, standIns[i]), ReadAll(Path("plain.com")));
    }
    // Typed with backslashes: the UTF-8 of ト ends in 88h, a Shift-JIS lead byte.
    const test::Ran typed = Hueza({"--print", "names.hdm::\\ソフト\\qk98.com"});
    EXPECT_EQ(typed.code, 0) << typed.err;
    EXPECT_EQ(typed.out, Hueza({"--print", "plain.com"}).out);  // both applied above
}

// The editor on the one target in ソフト: ESC Y saves into it, and [F] writes QK.CFG and a typed
// 表示.CFG there, in Shift-JIS as DOS names it.
TEST_F(ImageTargetTest, TheEditorSavesAndExportsInAShiftJisDirectory) {
    const std::string v = NewFloppy("soft.hdm", true);
    Put(v, "/SOFUTO/QK98.COM", target_);
    Respell(v, false);
    fs::copy_file(Path("QK98.COM"), Path("plain.com"));
    ASSERT_EQ(Hueza({"--apply", "new.cfg", "plain.com"}).code, 0);  // Frame 7 -> 3, as the keys below
    ASSERT_EQ(Hueza({"--export", "plain.com", "plain.cfg"}).code, 0);

    test::PtyRun run({"soft.hdm"}, dir_.string());
    ASSERT_TRUE(run.WaitForText(4, "Frame"));
    for (int i = 0; i < 4; ++i) run.Send("\x1B[D");
    ASSERT_TRUE(run.WaitForText(4, "Frame           :  3"));
    for (const std::string typed : {"", "表示.CFG"}) {
        run.Send("f");
        ASSERT_TRUE(run.WaitForText(17, "QK.CFG"));
        run.Settle();
        run.Send(typed + "\r");
        run.Settle();
    }
    run.Send("\x1B");
    ASSERT_TRUE(run.WaitForText(17, "[Y]/[RET]:Yes"));
    run.Send("y");
    EXPECT_EQ(run.Finish(), 0);

    const std::string check = Path("check.hdm");
    WriteAll(check, ReadAll(v));
    Respell(check, true);
    ExpectClean(check);
    EXPECT_EQ(Type(check, "/SOFUTO/QK98.COM"), ReadAll(Path("plain.com")));
    EXPECT_EQ(Type(check, "/SOFUTO/QK.CFG"), ReadAll(Path("plain.cfg")));
    EXPECT_EQ(Type(check, "/SOFUTO/HYOJ.CFG"), ReadAll(Path("plain.cfg")));
}

}  // namespace
}  // namespace hueza::disk
