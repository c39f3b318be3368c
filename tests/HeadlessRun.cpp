/*
 * The constructor does the whole run, so the questions asked afterwards read the screen as the
 * program left it. Item numbers are turned into screen cells, and attribute bytes into names that
 * tests can compare.
 */
#include "HeadlessRun.h"

#include "Texts.h"

namespace hueza::test {

HeadlessRun::HeadlessRun(const TargetFixture& target, const Keys& keys, RunOptions options) {
    target.WriteTo(h.Path("QK98.COM"));
    // Stamped after the write, which would itself set a new time.
    h.SetModifiedNs("QK98.COM", OldStamp);
    before = h.ReadFile("QK98.COM");
    Scenario scenario{
        .args = std::move(options.args), .keys = keys, .env = std::move(options.env), .faults = options.faults};
    // Runs after before is read, so changes it makes to the target do not show there. args and env
    // have already moved into scenario.
    if (options.prepare) options.prepare(h, scenario);
    result = h.Run(scenario);
}

// Twelve items to a screen column: item 30 ends at 26 + 24 * 2 = 74, on row 6 + 4 = 10.
int FieldEnd(int item) { return 26 + 24 * (item / 12); }
int FieldRow(int item) { return item % 12 + 4; }

int HeadlessRun::HighlightedItem() const {
    // Goes from -1 to the first match, then to -2 at a second and stays there.
    int found = -1;
    for (int item = 0; item < 35; ++item)
        if (LookAt(FieldEnd(item), FieldRow(item)) == "yellow reverse") found = found == -1 ? item : -2;
    return found;
}

std::string HeadlessRun::FieldText(int item) const {
    return m().Text().RowText(FieldRow(item), FieldEnd(item) - 2, FieldEnd(item));
}

// The member hides the free function of the same name, hence the test:: in front.
std::string HeadlessRun::LookAt(int column, int row) const { return test::LookAt(m(), column, row); }

// C5h gives 6 for the colour, with bits 2 and 0 set: "yellow reverse". C4h adds "hidden".
std::string Look(uint8_t a) {
    // Bits 5, 6, 7: blue, red, green.
    static const char* const colours[8] = {"black", "blue", "red", "magenta", "green", "cyan", "yellow", "white"};
    std::string name = colours[a >> 5];
    if (a & 0x04) name += " reverse";
    if (a & 0x08) name += " underline";
    if (a & 0x02) name += " blink";
    if (a & 0x10) name += " vertical line";
    if (!(a & 0x01)) name += " hidden";
    return name;
}

std::string LookAt(const Machine& machine, int column, int row) { return Look(machine.Text().AttrAt(column, row)); }

}  // namespace hueza::test
