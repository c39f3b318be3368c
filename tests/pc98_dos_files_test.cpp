// The files under the stand-in DOS: the host's implementation of the seam, and HostDos's DOS
// calls over another implementation, as a disk image will be.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>

#include "platform/files/HostFiles.h"
#include "platform/pc98/HostDos.h"

namespace hueza::test {
namespace {

namespace fs = std::filesystem;

// Owns a fresh directory for the length of one test: the constructor makes it, and the destructor
// removes it with whatever the test left inside.
struct TempDir {
    TempDir() {
        // A writable array, not a pointer to the literal, because mkdtemp puts the unique name
        // over the X characters in place.
        char name[] = "/tmp/hueza-files-XXXXXX";
        path = ::mkdtemp(name);
    }
    // The read-only LOCKED.DAT does not stop this: on POSIX, removing a name needs write
    // permission on its directory, not on the file.
    ~TempDir() { fs::remove_all(path); }
    std::string path;
};

TEST(HostFiles, SearchAndAttributesSeeFilesReadOnlyFilesAndDirectories) {
    TempDir dir;
    // The temporary stream closes at the end of the statement, so all five bytes are in the file
    // before Search reports its size.
    std::ofstream(dir.path + "/QK98.COM") << "12345";
    std::ofstream(dir.path + "/LOCKED.DAT") << "x";
    ::chmod((dir.path + "/LOCKED.DAT").c_str(), 0444);
    fs::create_directory(dir.path + "/TOOLS");

    std::vector<DosFiles::Entry> entries;
    ASSERT_EQ(HostFiles::Shared().Search(dir.path, entries), FileFailure::None);
    // A directory is listed in no fixed order, so the entries are sorted by name before they are
    // checked by index.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    ASSERT_EQ(entries.size(), 3u);  // no "." or ".."
    EXPECT_EQ(entries[0].name, "LOCKED.DAT");
    EXPECT_EQ(entries[0].attributes, ReadOnlyAttribute);
    EXPECT_EQ(entries[1].name, "QK98.COM");
    EXPECT_EQ(entries[1].attributes, 0);
    EXPECT_EQ(entries[1].size, 5u);
    EXPECT_EQ(entries[2].name, "TOOLS");
    EXPECT_EQ(entries[2].attributes, DirectoryAttribute);

    // A link is looked at, not through: the export never writes through one.
    fs::create_symlink(dir.path + "/QK98.COM", dir.path + "/LINK.COM");
    using Kind = DosFiles::Looked::Kind;
    const struct {
        const char* name;
        FileFailure result;
        Kind kind;
        uint8_t attributes;
    } looks[] = {
        {"/LOCKED.DAT", FileFailure::None, Kind::File, ReadOnlyAttribute},
        {"/TOOLS", FileFailure::None, Kind::Directory, DirectoryAttribute},
        {"/LINK.COM", FileFailure::None, Kind::Link, 0},
        {"/NONE", FileFailure::NotFound, Kind::File, 0},
    };
    for (const auto& look : looks) {
        SCOPED_TRACE(look.name);
        // Fresh for each row, so the /NONE row checks what a failed look leaves behind, File with
        // no attributes, and not the previous row's answer.
        DosFiles::Looked looked;
        ASSERT_EQ(HostFiles::Shared().Look(dir.path + look.name, looked), look.result);
        EXPECT_EQ(looked.kind, look.kind);
        EXPECT_EQ(looked.attributes, look.attributes);
    }
    EXPECT_EQ(HostFiles::Shared().Search(dir.path + "/NONE", entries), FileFailure::NotFound);
}

// Files in memory, failing where the table says: enough to show that HostDos's handles, errors
// and faults stand on the seam alone.
class MemoryFiles final : public DosFiles {
public:
    // Contents by full path. The test fills and reads this map directly, past the seam.
    std::map<std::string, std::string> files;
    // An errno value by path, checked before the file's existence, so a listed path fails in each
    // open mode.
    std::map<std::string, int> openErrors;
    // While this is not zero, Write fails with this errno before it touches the contents or the
    // position.
    int writeError = 0;

    Opened OpenFile(std::string_view path, Open how) override {
        const std::string name(path);
        if (auto e = openErrors.find(name); e != openErrors.end()) return {-1, HostFailure(e->second)};
        const bool exists = files.contains(name);
        if (how == Open::CreateNew && exists) return {-1, {FileFailure::Exists}};
        if ((how == Open::Existing || how == Open::Append) && !exists) return {-1, {FileFailure::NotFound}};
        // Makes an empty file when the name is new and leaves existing contents alone, whatever
        // the mode. The emptying that HostDos::Create is expected to do must therefore arrive
        // through another call of the seam.
        files[name];
        // The Id is the index in this list. Entries are never removed, so an Id is not used twice.
        open_.push_back({name, how == Open::Append ? files[name].size() : 0});
        return {static_cast<Id>(open_.size() - 1), {}};
    }
    Moved Read(Id file, uint8_t* buffer, size_t size) override {
        auto& [name, at] = open_[static_cast<size_t>(file)];
        const std::string& bytes = files[name];
        // At or past the end this is a read of 0 bytes without an error. The test also keeps the
        // unsigned subtraction from wrapping when a seek has gone past the end.
        const size_t n = at < bytes.size() ? std::min(size, bytes.size() - at) : 0;
        std::copy_n(bytes.begin() + static_cast<long>(at), n, buffer);
        at += n;
        return {n, {}};
    }
    Moved Write(Id file, const uint8_t* buffer, size_t size) override {
        if (writeError != 0) return {0, HostFailure(writeError)};
        auto& [name, at] = open_[static_cast<size_t>(file)];
        std::string& bytes = files[name];
        // Grows the file only when the write reaches past its end, and a gap left by a seek fills
        // with zeros. Four bytes at 4 in a nine-byte file leave its length at 9.
        if (bytes.size() < at + size) bytes.resize(at + size);
        std::copy_n(buffer, size, bytes.begin() + static_cast<long>(at));
        at += size;
        return {size, {}};
    }
    FileResult Seek(Id file, int64_t offset, From from) override {
        auto& at = open_[static_cast<size_t>(file)].second;
        // Anything but Start counts from the current position.
        at = static_cast<size_t>(from == From::Start ? offset : static_cast<int64_t>(at) + offset);
        return {};
    }
    FileResult EndHere(Id file) override {
        auto& [name, at] = open_[static_cast<size_t>(file)];
        // Cuts the file at the current position, or extends it with zeros if the position is past
        // the end.
        files[name].resize(at);
        return {};
    }
    FileResult Close(Id) override { return {}; }
    FileResult GetStamp(Id, FileStamp& stamp) override {
        stamp = {};
        return {};
    }
    FileResult SetStamp(Id, const FileStamp&) override { return {}; }
    FileResult Lock(Id) override { return {}; }
    FileResult Length(Id file, uint64_t& length) override {
        length = files[open_[static_cast<size_t>(file)].first].size();
        return {};
    }
    FileResult Look(std::string_view, Looked& looked) override {
        looked = {};
        return {};
    }
    FileResult Delete(std::string_view path) override {
        return files.erase(std::string(path)) != 0 ? FileResult{} : FileResult{FileFailure::NotFound};
    }
    FileResult Replace(std::string_view from, std::string_view to) override {
        auto it = files.find(std::string(from));
        if (it == files.end()) return {FileFailure::NotFound};
        // Adding to a std::map keeps its iterators valid, so the source can still be read while
        // the destination entry is made. Old contents at the destination are replaced.
        files[std::string(to)] = it->second;
        files.erase(std::string(from));
        return {};
    }
    FileResult Search(std::string_view, std::vector<Entry>&) override { return {}; }
    bool SameFile(std::string_view one, std::string_view other) override {
        return one == other && files.contains(std::string(one));
    }
    // 2 to the 40th, more than a 32-bit count holds, so the test can see HostDos hold its answer
    // at INT32_MAX.
    int64_t FreeBytes(std::string_view) override { return 1LL << 40; }

private:
    // Path and position of each open. The contents are looked up by path at each call, so two
    // opens of one file share its bytes but not their position.
    std::vector<std::pair<std::string, size_t>> open_;
};

TEST(HostDos, DosCallsStandOnTheFilesTheyAreGiven) {
    MemoryFiles memory;
    memory.files["/A/QK98.COM"] = "old bytes";
    memory.openErrors["/A/LOCKED"] = EACCES;
    HostDos dos("/A", memory);

    const FileHandle target = dos.Open("QK98.COM");  // relative to the current directory
    ASSERT_NE(target, NoFile);
    uint8_t buffer[16] = {};
    EXPECT_EQ(dos.Read(target, buffer, sizeof buffer), 9);
    EXPECT_TRUE(dos.Seek(target, 4));
    EXPECT_EQ(dos.Write(target, reinterpret_cast<const uint8_t*>("news"), 4), 4);
    // The write at 4 made "old newss", still nine bytes, with the position at 8. Ending the file
    // there drops the last s.
    EXPECT_EQ(dos.Write(target, buffer, 0), 0);  // DOS: the file ends here
    dos.Close(target);
    EXPECT_EQ(dos.TakeError(), 0);
    EXPECT_EQ(memory.files["/A/QK98.COM"], "old news");

    struct Case {
        const char* what;
        // A pointer to a member function, so one loop can try both Open and CreateNew.
        FileHandle (HostDos::*open)(std::string_view);
        const char* name;
        uint16_t error;
    } cases[] = {
        {"missing", &HostDos::Open, "NONE", 2},
        {"refused", &HostDos::Open, "LOCKED", 5},
        {"name in use", &HostDos::CreateNew, "QK98.COM", FileExistsError},
    };
    for (const Case& c : cases) {
        EXPECT_EQ((dos.*c.open)(c.name), NoFile) << c.what;
        EXPECT_EQ(dos.TakeError(), c.error) << c.what;
    }

    const FileHandle made = dos.Create("QK98.COM");  // emptied
    // Only Write looks at this, so the handle stays good and Close still works after the failure.
    memory.writeError = ENOSPC;
    EXPECT_EQ(dos.Write(made, buffer, 1), 0);
    EXPECT_EQ(dos.TakeError(), 39);
    dos.Close(made);
    EXPECT_EQ(memory.files["/A/QK98.COM"], "");
    // The clean-up deletes what was never made: DOS says file-not-found, and the failed write's
    // reason is the one a message gives.
    EXPECT_FALSE(dos.Delete("HUEZA$0.TMP"));
    EXPECT_EQ(dos.TakeError(), 2);
    EXPECT_EQ(dos.LastHostError(), ENOSPC);
    // Both handles were closed, and the refused opens left none behind.
    EXPECT_EQ(dos.OpenFileCount(), 0u);
    EXPECT_EQ(dos.FreeBytes("/A"), INT32_MAX);
}

}  // namespace
}  // namespace hueza::test
