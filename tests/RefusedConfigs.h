// The QK.CFG files an export must refuse and leave exactly as they are, for [F] and --export alike.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "Harness.h"

namespace hueza::test {

struct RefusedConfig {
    const char* name;
    std::function<void(Harness&)> setUp;  // puts the QK.CFG in place
    std::function<void(Harness&)> check;  // after the export has refused it
};

inline std::vector<RefusedConfig> RefusedConfigs() {
    static const std::vector<uint8_t> old = {'o', 'l', 'd', '\r', '\n'};
    return {
        {"read-only, even for root",
         [](Harness& h) {
             h.WriteFile("QK.CFG", old);
             ::chmod(h.Path("QK.CFG").c_str(), 0444);
         },
         [](Harness& h) { EXPECT_EQ(h.ReadFile("QK.CFG"), old); }},
        {"a link to a file",
         [](Harness& h) {
             h.WriteFile("other.txt", old);
             ::symlink(h.Path("other.txt").c_str(), h.Path("QK.CFG").c_str());
         },
         [](Harness& h) {
             EXPECT_EQ(h.ReadFile("other.txt"), old);
             EXPECT_TRUE(std::filesystem::is_symlink(h.Path("QK.CFG")));
         }},
        {"a dangling link", [](Harness& h) { ::symlink(h.Path("planted.txt").c_str(), h.Path("QK.CFG").c_str()); },
         [](Harness& h) {
             EXPECT_FALSE(std::filesystem::exists(h.Path("planted.txt")));
             EXPECT_TRUE(std::filesystem::is_symlink(h.Path("QK.CFG")));
         }},
        {"a directory", [](Harness& h) { std::filesystem::create_directory(h.Path("QK.CFG")); },
         [](Harness& h) { EXPECT_TRUE(std::filesystem::is_directory(h.Path("QK.CFG"))); }},
    };
}

}  // namespace hueza::test
