// OpenTarget, the one call the front door and the page open a target with: what each form of
// FILE opens, in which DOS, and the kind of problem when it opens nothing.
#include <gtest/gtest.h>

#include "Fixture.h"
#include "disk/DiskImages.h"
#include "frontdoor/Target.h"
#include "platform/posix/HostImages.h"

namespace hueza::disk {
namespace {

using namespace images;

// The host's images with the page's say over several targets: the one it picks, or -1.
class Picking final : public ImageSource {
public:
    explicit Picking(int pick) : pick_(pick) {}
    Found Look(const std::string& path) override { return host_.Look(path); }
    std::unique_ptr<ImageBytes> Open(const std::string& path, std::string& error) override {
        return host_.Open(path, error);
    }
    std::string VolumeSpelling(const std::string& typed) override { return host_.VolumeSpelling(typed); }
    DosStamp Now() override { return host_.Now(); }
    int Choose(const std::vector<ImagePath>& found, const std::vector<std::string>&) override {
        return found.size() == 1 ? 0 : pick_;
    }

private:
    HostImages host_;
    int pick_;
};

class OpenTargetTest : public DiskTest {};

TEST_F(OpenTargetTest, EachFormOfFileOpensWhereItLivesOrSaysWhyNot) {
    const std::string demo = Path("QK98.COM");
    TargetFixture::Demo().WriteTo(demo);
    const Bytes target = ReadAll(demo);
    const std::string one = NewFloppy("one.img", false), two = NewFloppy("two.img", false);
    const std::string none = NewFloppy("none.img", false);
    Put(one, "/QK98/QK98.COM", target);
    Put(two, "/QK98/QK98.COM", target);
    Put(two, "/QK98B.COM", target);
    WriteAll(Path("text.img"), Bytes(100, 'x'));
    WriteAll(Path("text.com"), Bytes(100, 'x'));

    struct Case {
        std::string file;
        int pick;  // the page's choice among several
        TargetProblem problem;
        std::string path;  // in the DOS that holds it; empty for a host file
        std::string directory;
    } cases[] = {
        {"QK98.COM", -1, TargetProblem::None, "", ""},
        {"text.com", -1, TargetProblem::None, "", ""},             // no image: the host file, refused as such later
        {"gone.img::/QK98.COM", -1, TargetProblem::None, "", ""},  // no image there: a host name
        {"one.img", -1, TargetProblem::None, "/QK98/QK98.COM", "/QK98"},
        {"one.img::/qk98/qk98.com", -1, TargetProblem::None, "/QK98/QK98.COM", "/QK98"},
        {"two.img", -1, TargetProblem::Several, "", ""},
        {"two.img", 0, TargetProblem::None, "/QK98B.COM", "/"},
        {"two.img", 1, TargetProblem::None, "/QK98/QK98.COM", "/QK98"},
        {"two.img::/QK98B.COM", -1, TargetProblem::None, "/QK98B.COM", "/"},
        {"none.img", 0, TargetProblem::NoTarget, "", ""},
        {"one.img::/QK98/NO.COM", -1, TargetProblem::NotInImage, "", ""},
        {"one.img::/QK98", -1, TargetProblem::Directory, "", ""},
        {"text.img", -1, TargetProblem::NotAnImage, "", ""},
        {"text.com::/QK98.COM", -1, TargetProblem::NotAnImage, "", ""},
    };
    HostDos host(Path(""));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + " pick " + std::to_string(c.pick));
        Picking images(c.pick);
        const std::unique_ptr<Target> opened = OpenTarget(c.file, host, images);
        EXPECT_EQ(opened->problem, c.problem) << opened->Message();
        EXPECT_EQ(opened->Message().empty(), c.problem == TargetProblem::None);
        if (c.problem != TargetProblem::None) continue;
        EXPECT_EQ(opened->InImage(), !c.path.empty());
        if (!opened->InImage()) {
            EXPECT_EQ(&opened->Dos(), &host);
            EXPECT_EQ(opened->path, c.file);
            continue;
        }
        EXPECT_EQ(opened->path, c.path);
        EXPECT_EQ(opened->directory, c.directory);
        EXPECT_EQ(opened->Dos().CurrentDirectory(), c.directory);
        const TargetRead read = opened->Read(TargetAccess::ReadWrite);
        EXPECT_FALSE(read.Refused()) << read.refusal;
    }
    Picking several(-1);
    EXPECT_EQ(OpenTarget("two.img", host, several)->Listing(), "two.img::/QK98B.COM\ntwo.img::/QK98/QK98.COM\n");
}

}  // namespace
}  // namespace hueza::disk
