// The end-to-end cases of wmill that only a POSIX system has: a folder that opens but fails at
// the first read, a name too long for a folder, and a device that is always full.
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

// A folder opens on POSIX and fails at its first read; a name longer than a folder takes fails
// at the opening.
TEST_F(WmillBinary, FoldersFailWhenRead) {
    const std::string longName(300, 'n');
    ExpectFailures({
        {{"in.txt", "out.txt", "folder"},
         "Reading dictionary folder... \nCan't read folder\n",
         "wmill: cannot read \"folder\": is a folder\n"},
        {{"in.txt", "out.txt", longName},
         "Can't open " + longName + "\n",
         "wmill: cannot open \"" + longName + "\": the name is too long\n"},
    });
    EXPECT_EQ(
        RunWmill({"folder", "out.txt", "dict.txt"}, "wmill: cannot read \"folder\": is a folder\n"),
        1);
    EXPECT_EQ(console, kBanner + DictionaryRead() +
                           "Translating folder to out.txt... \nCan't read folder\n");
}

TEST_F(WmillBinary, FullDiskFailsWhenWritten) {
    if (!fs::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full here";
    }
    Write("dict.txt", "a b\n");
    Write("in.txt", "a\n");
    EXPECT_EQ(RunWmill({"in.txt", "/dev/full", "dict.txt"},
                       "wmill: cannot write \"/dev/full\": no space left on the disk\n"),
              1);
    EXPECT_EQ(console, kBanner +
                           "Reading dictionary dict.txt... done.\n"
                           "Translating in.txt to /dev/full... \nCan't write /dev/full\n");
}

}  // namespace
}  // namespace wmill::tests
