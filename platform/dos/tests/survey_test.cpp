// The input survey of the DOS tools and the warnings drawn from it.
#include "dos/survey.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos/memory.h"

namespace dos {
namespace {

// "Привет" in code page 866 and in UTF-8.
const std::string kCp866Word = "\x8F\xE0\xA8\xA2\xA5\xE2";
// Six letters of two bytes each, 12 bytes in all, against 6 bytes for the same word in code page
// 866. The repeat counts in the table below rest on these two lengths.
const std::string kUtf8Word = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";

std::string Repeat(const std::string& piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

// Each case hands its pieces to one survey and then asks for all four verdicts. They cover the
// text up to the first Ctrl-Z, even when that ends an earlier piece, and a CR in a later piece
// takes back the Unix verdict that the first piece alone would give.
TEST(TextSurvey, Table) {
    struct Case {
        const char* what;
        std::vector<std::string> pieces;  // handed to Add one after another
        bool carriageReturn;
        bool lineFeed;
        bool unix;
        bool utf8;
    };
    // The long cases step just over the limit before the encoding changes: 65536 / 6 + 1 is 10923
    // words or 65538 bytes, and 65536 / 12 + 1 is 5462 words or 65544 bytes. The 240000 bytes that
    // follow in the other encoding must not change the verdict. In the case across eight-byte
    // words, seven digits put the first lead byte at the end of one word and its partner at the
    // start of the next. The bytes 0xD0 0xA0 form a valid pair, yet among twelve code page 866
    // letters that one pair is not enough.
    const Case cases[] = {
        {"empty", {}, false, false, false, false},
        {"DOS lines", {"ab\r\ncd\r\n"}, true, true, false, false},
        {"Unix lines", {"ab\ncd\n"}, false, true, true, false},
        {"a CR in a later piece", {"ab\ncd\n", "ef\r"}, true, true, false, false},
        {"lines ended by CR alone", {"ab\rcd\r"}, true, false, false, false},
        {"one line without an end", {"abc"}, false, false, false, false},
        {"an LF after the Ctrl-Z",
         {"abc\x1A"
          "def\n"},
         false,
         false,
         false,
         false},
        {"an LF in a piece after the Ctrl-Z", {"ab\x1A", "cd\n"}, false, false, false, false},
        {"a CR after the Ctrl-Z", {"ab\ncd\x1A\r\n"}, false, true, true, false},
        {"code page 866 letters",
         {kCp866Word + " " + kCp866Word + "\r\n"},
         true,
         true,
         false,
         false},
        {"UTF-8 letters", {kUtf8Word + ", " + kUtf8Word + "!\r\n"}, true, true, false, true},
        {"UTF-8 after ASCII, across eight-byte words",
         {"1234567" + kUtf8Word},
         false,
         false,
         false,
         true},
        {"a UTF-8 pair split between pieces", {"ab\xD0", "\x9F"}, false, false, false, true},
        {"UTF-8 after runs of ASCII of every length around 64",
         {std::string(63, 'a') + kUtf8Word + std::string(64, 'b') + kUtf8Word +
              std::string(65, 'c') + "\xD0",
          std::string("\x9F") + std::string(200, 'd')},
         false,
         false,
         false,
         true},
        {"UTF-8 only after the Ctrl-Z",
         {kCp866Word + "\x1A" + kUtf8Word},
         false,
         false,
         false,
         false},
        {"a line drawing sign before a letter among letters",
         {"\xD0\xA0 " + kCp866Word + " " + kCp866Word},
         false,
         false,
         false,
         false},
        {"a lead before ASCII is no pair",
         {"\xD0"
          "a\x90\xD1"
          "b\xB8"},
         false,
         false,
         false,
         false},
        {"a lead before a lead: the second one pairs", {"\xD0\xD0\x9F"}, false, false, false, true},
        {"Yo in UTF-8", {"\xD0\x81\xD1\x91"}, false, false, false, true},
        {"other Cyrillic in UTF-8", {"\xD2\x90\xD3\xBF"}, false, false, false, true},
        // The verdict stands after the first 65536 bytes 0x80..0xFF.
        {"code page 866 first, UTF-8 later",
         {Repeat(kCp866Word, 65536 / 6 + 1), Repeat(kUtf8Word, 20000)},
         false,
         false,
         false,
         false},
        {"UTF-8 first, code page 866 later",
         {Repeat(kUtf8Word, 65536 / 12 + 1), Repeat(kCp866Word, 40000)},
         false,
         false,
         false,
         true},
    };
    for (const Case& c : cases) {
        // A new survey for each case, since its findings build up over the calls to Add and would
        // carry over into the next case.
        TextSurvey survey;
        for (const std::string& piece : c.pieces) {
            survey.Add(piece.data(), piece.size());
        }
        EXPECT_EQ(survey.HasCarriageReturn(), c.carriageReturn) << c.what;
        EXPECT_EQ(survey.HasLineFeed(), c.lineFeed) << c.what;
        EXPECT_EQ(survey.LooksLikeUnixText(), c.unix) << c.what;
        EXPECT_EQ(survey.LooksLikeUtf8(), c.utf8) << c.what;
    }
}

// The DOS file is read first on purpose: had its CRs reached the survey, LooksLikeUnixText would
// be false at the end. Both handles go through the same wrapper, and the one passed to Survey is
// the one that counts.
TEST(TextSurvey, SeesOnlyTheSurveyedHandle) {
    MemoryFileSystem files;
    files.File("UNIX.TXT") = "a\nb\n";
    files.File("DOS.TXT") = "a\r\nb\r\n";
    TextSurvey survey;
    SurveyedFileSystem surveyed(files, survey);
    Handle unix = -1;
    Handle other = -1;
    ASSERT_TRUE(surveyed.OpenRead("UNIX.TXT", unix).ok());
    ASSERT_TRUE(surveyed.OpenRead("DOS.TXT", other).ok());
    // This must come before the first read of the handle, so that its text passes through the
    // survey.
    surveyed.Survey(unix);
    char buffer[16];
    std::size_t count = 0;
    ASSERT_TRUE(surveyed.Read(other, buffer, count).ok());
    EXPECT_EQ(count, 6u);
    ASSERT_TRUE(surveyed.Read(unix, buffer, count).ok());
    // The surveyed read still hands the caller the bytes unchanged.
    EXPECT_EQ(std::string(buffer, count), "a\nb\n");
    EXPECT_TRUE(survey.LooksLikeUnixText());
    EXPECT_TRUE(surveyed.Close(unix).ok());
    EXPECT_TRUE(surveyed.Close(other).ok());
    // Closing through the wrapper must reach the file system below, or its handles would stay
    // open.
    EXPECT_EQ(files.OpenHandles(), 0u);
}

// Unix line ends alone give no warning; they add their explanation to the one about cut lines. The
// UTF-8 warning does not depend on cut lines and comes second when both apply. One cut line takes
// the singular wording.
TEST(WriteInputWarnings, Table) {
    struct Case {
        InputWarnings warnings;
        std::string expected;
    };
    // Fields left out of an initialiser keep their defaults, and the designators have to follow
    // the order in which InputWarnings declares its fields. The count of 70000 makes sure that
    // numbers beyond 16 bits are printed whole.
    const Case cases[] = {
        {{.program = "swconv", .lineCapacity = 255}, ""},
        {{.program = "swconv", .lineCapacity = 255, .unixLineEnds = true}, ""},
        {{.program = "swconv", .cutLines = 1, .lineCapacity = 255},
         "swconv: warning: 1 line was longer than 255 characters and was cut to 255.\r\n"},
        {{.program = "texcopy", .cutLines = 70000, .lineCapacity = 100},
         "texcopy: warning: 70000 lines were longer than 100 characters and were cut to "
         "100.\r\n"},
        {{.program = "texcopy", .cutLines = 2, .lineCapacity = 100, .unixLineEnds = true},
         "texcopy: warning: 2 lines were longer than 100 characters and were cut to 100. The "
         "input seems to have Unix line ends (LF without CR), which make it one long line; "
         "convert it to DOS line ends first, for instance with unix2dos or with "
         "sed 's/$/\\r/'.\r\n"},
        {{.program = "swconv", .lineCapacity = 255, .utf8 = true},
         "swconv: warning: the input looks like UTF-8 text, not code page 866; convert it "
         "first, for instance with iconv -f UTF-8 -t CP866.\r\n"},
        {{.program = "swconv", .cutLines = 1, .lineCapacity = 255, .utf8 = true},
         "swconv: warning: 1 line was longer than 255 characters and was cut to 255.\r\n"
         "swconv: warning: the input looks like UTF-8 text, not code page 866; convert it "
         "first, for instance with iconv -f UTF-8 -t CP866.\r\n"},
    };
    for (const Case& c : cases) {
        MemoryDos system;
        WriteInputWarnings(system.dos, c.warnings);
        EXPECT_EQ(system.errors.text, c.expected);
        // The warnings go to the error stream alone, so they cannot mix with the output of a tool.
        EXPECT_EQ(system.output.text, "");
    }
}

}  // namespace
}  // namespace dos
