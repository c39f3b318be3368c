// One whole run of HUEZA on a headless PC-98: the target written as QK98.COM with the old stamp,
// the program started on it with a script of keys, and questions a test asks about the result
// in the words of the screen (which item is highlighted, what a field shows, a cell's colour).
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Fixture.h"
#include "Harness.h"

namespace hueza::test {

struct RunOptions {
    std::vector<std::string> args{"QK98.COM"};
    std::map<std::string, std::string> env;
    DosFaults faults;
    // After the target is written and before HUEZA starts: files, links, tools, the scenario itself.
    std::function<void(Harness&, Scenario&)> prepare;
};

class HeadlessRun {
public:
    HeadlessRun(const TargetFixture& target, const Keys& keys = {}, RunOptions options = {});
    HeadlessRun(const HeadlessRun&) = delete;
    HeadlessRun& operator=(const HeadlessRun&) = delete;

    const Machine& m() const { return h.machine; }
    // The item whose value is shown highlighted (yellow reverse); -1 for none, -2 for several.
    int HighlightedItem() const;
    // The three cells of an item's value.
    std::string FieldText(int item) const;
    // A cell's colour by name, 1-based: see Look.
    std::string LookAt(int column, int row) const;

    Harness h;
    std::vector<uint8_t> before;  // the target as written
    RunResult result;
};

// Where an item's value field ends and on which row, 1-based.
int FieldEnd(int item);
int FieldRow(int item);

// An attribute byte by name: the colour ("black" .. "white"), then "reverse", "underline",
// "blink", "vertical line" and "hidden" for each bit that is set (or, for hidden, clear).
// Every bit is named, so a name stands for exactly one byte.
std::string Look(uint8_t attribute);
std::string LookAt(const Machine& machine, int column, int row);

}  // namespace hueza::test
