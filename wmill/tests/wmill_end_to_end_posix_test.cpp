// The end-to-end cases of wmill that only a POSIX system has: a folder that opens but fails at
// the first read, and a device that is always full.
#include <filesystem>
#include <string>
#include <vector>

#include "wmill_end_to_end.h"

namespace wmill::tests {

// POSIX names are case sensitive: in.txt has no other spelling than those of every platform.
std::vector<std::string> PlatformSpellingsOfInput() {
    return {};
}

namespace {

namespace fs = std::filesystem;

TEST_F(WmillBinary, DirectoriesFailWhenRead) {
    Write("dict.txt", "a b\n");
    Write("in.txt", "a\n");
    fs::create_directory(Path("folder"));
    EXPECT_EQ(RunWmill({"in.txt", "out.txt", "folder"}), 1);
    EXPECT_EQ(console, kBanner + "Reading dictionary folder... \nCan't read folder\n");
    EXPECT_FALSE(Exists("out.txt"));

    EXPECT_EQ(RunWmill({"folder", "out.txt", "dict.txt"}), 1);
    EXPECT_EQ(console, kBanner +
                           "Reading dictionary dict.txt... done.\n"
                           "Translating folder to out.txt... \nCan't read folder\n");
}

TEST_F(WmillBinary, FullDiskFailsWhenWritten) {
    if (!fs::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full here";
    }
    Write("dict.txt", "a b\n");
    Write("in.txt", "a\n");
    EXPECT_EQ(RunWmill({"in.txt", "/dev/full", "dict.txt"}), 1);
    EXPECT_EQ(console, kBanner +
                           "Reading dictionary dict.txt... done.\n"
                           "Translating in.txt to /dev/full... \nCan't write /dev/full\n");
}

}  // namespace
}  // namespace wmill::tests
