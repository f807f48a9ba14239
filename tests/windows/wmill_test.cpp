// wmill.exe under Wine: the cases of wmill_end_to_end_test.cpp run on the Windows binary too;
// these are the ones of Windows alone. Files must come out byte for byte as on the native build;
// the console text is the same once the CR that Windows puts before each LF is taken out.
#include <windows.h>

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
// input fails at the opening, where a POSIX system fails at the first read; the reasons that
// Windows alone gives are told in the same words as every reason.
TEST_F(WmillBinary, WindowsFailuresTellTheFileAndTheReason) {
    // A file that this test holds open, sharing it with no one.
    Write("held.txt", "held\r\n");
    const HANDLE held = ::CreateFileW(Path("held.txt").c_str(), GENERIC_READ, 0, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    ExpectFailures({
        {{"in.txt", "out.txt", "folder"},
         "Can't open folder\n",
         "wmill: cannot open \"folder\": is a folder\n"},
        {{"folder", "out.txt", "dict.txt"},
         DictionaryRead() + "Can't open folder\n",
         "wmill: cannot open \"folder\": is a folder\n"},
        {{"in.txt", "held.txt", "dict.txt"},
         DictionaryRead() + "Can't open held.txt\n",
         "wmill: cannot create \"held.txt\": the file is in use by another program\n"},
        {{"held.txt", "out.txt", "dict.txt"},
         DictionaryRead() + "Can't open held.txt\n",
         "wmill: cannot open \"held.txt\": the file is in use by another program\n"},
        {{"in.txt", "out?.txt", "dict.txt"},
         DictionaryRead() + "Can't open out?.txt\n",
         "wmill: cannot create \"out?.txt\": the name is not valid\n"},
    });
    ::CloseHandle(held);
    EXPECT_EQ(Read("held.txt"), "held\r\n");
}

}  // namespace
}  // namespace wmill::tests
