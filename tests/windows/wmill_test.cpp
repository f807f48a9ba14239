// wmill.exe under Wine: the cases of wmill_end_to_end_test.cpp run on the Windows binary too;
// these are the ones of Windows alone. Files must come out byte for byte as on the native build;
// the console text is the same once the CR that Windows puts before each LF is taken out.
#include <filesystem>
#include <string>
#include <vector>

#include "wmill_end_to_end.h"

namespace wmill::tests {

// Windows names are not case sensitive: IN.TXT is the file in.txt.
std::vector<std::string> PlatformSpellingsOfInput() {
    return {"IN.TXT"};
}

namespace {

namespace fs = std::filesystem;

// Windows does not open a folder as a file at all, so a folder named as the dictionary or the
// input fails at the opening, where a POSIX system fails at the first read.
TEST_F(WmillBinary, FoldersCannotBeOpenedAsFiles) {
    Write("dict.txt", "a b\n");
    Write("in.txt", "a\n");
    fs::create_directory(Path("folder"));
    EXPECT_EQ(RunWmill({"in.txt", "out.txt", "folder"}), 1);
    EXPECT_EQ(console, kBanner + "Can't open folder\n");
    EXPECT_FALSE(Exists("out.txt"));

    EXPECT_EQ(RunWmill({"folder", "out.txt", "dict.txt"}), 1);
    EXPECT_EQ(console, kBanner + "Reading dictionary dict.txt... done.\nCan't open folder\n");
}

}  // namespace
}  // namespace wmill::tests
