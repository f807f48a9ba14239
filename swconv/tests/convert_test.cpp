// Output naming and the line conversion with its marker.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

#include "dos/memory.h"
#include "swconv/swconv.h"

namespace swconv {
namespace {

// Both separator sets are passed explicitly instead of taking the default, so the naming rules of
// either system are checked on every build.
TEST(DeriveOutputName, Table) {
    constexpr std::string_view kPosix = "/";
    constexpr std::string_view kWindows = "\\/:";
    struct Case {
        std::string argument;
        std::string_view separators;
        std::string name;
    };
    // "DOCUMENT.TXT" has its first dot at 8, so min(6, 8) = 6 characters stay and "DOCUME" + "sw"
    // + ".TXT" results. "C:\WORK\A.TXT" holds no "/", so under kPosix the whole text is the file's
    // own name and is cut to "C:\WOR".
    const Case cases[] = {
        {"TEXT.TXT", kPosix, "TEXTsw.TXT"},
        {"A.DOC", kPosix, "Asw.DOC"},
        {"ABCDEF.TXT", kPosix, "ABCDEFsw.TXT"},
        {"ABCDEFG.TXT", kPosix, "ABCDEFsw.TXT"},
        {"DOCUMENT.TXT", kPosix, "DOCUMEsw.TXT"},
        {"A.B.C", kPosix, "Asw.B.C"},
        {"LETTER.", kPosix, "LETTERsw."},
        {".TXT", kPosix, "sw.TXT"},
        {"DOCUMEsw.TXT", kPosix, "DOCUMEsw.TXT"},  // an earlier output names itself
        {"ABCDEFGHIJ.K.L", kPosix, "ABCDEFsw.K.L"},
        // Without any ".": the first six characters at most, then "sw".
        {"README", kPosix, "READMEsw"},
        {"LONGNAME", kPosix, "LONGNAsw"},
        {"A", kPosix, "Asw"},
        // The folder part stays as written; the rule works on the name after the last
        // separator.
        {"sub/PRIMER.TXT", kPosix, "sub/PRIMERsw.TXT"},
        {"longfolder/PRIMER.TXT", kPosix, "longfolder/PRIMERsw.TXT"},
        {"/home/u/PRIMER.TXT", kPosix, "/home/u/PRIMERsw.TXT"},
        {"./a.txt", kPosix, "./asw.txt"},
        {"../x/DOCUMENT.TXT", kPosix, "../x/DOCUMEsw.TXT"},
        {"a.d/README", kPosix, "a.d/READMEsw"},  // a "." in a folder is no extension
        {"dir/file", kPosix, "dir/filesw"},
        {"dir/", kPosix, "dir/sw"},
        {"dir//x.y.z", kPosix, "dir//xsw.y.z"},
        {"C:\\WORK\\A.TXT", kPosix, "C:\\WORsw.TXT"},  // no separator on POSIX
        {"C:\\WORK\\A.TXT", kWindows, "C:\\WORK\\Asw.TXT"},
        {".\\a.txt", kWindows, ".\\asw.txt"},
        {"..\\x\\DOCUMENT.TXT", kWindows, "..\\x\\DOCUMEsw.TXT"},
        {"sub/PRIMER.TXT", kWindows, "sub/PRIMERsw.TXT"},
        {"sub\\mixed/PRIMER.TXT", kWindows, "sub\\mixed/PRIMERsw.TXT"},
        {"C:A.TXT", kWindows, "C:Asw.TXT"},  // the drive's current folder
        {"C:DOCUMENT", kWindows, "C:DOCUMEsw"},
        {"\\\\server\\share\\LONGNAME.TXT", kWindows, "\\\\server\\share\\LONGNAsw.TXT"},
        {"TEXT.TXT", kWindows, "TEXTsw.TXT"},
    };
    for (const Case& c : cases) {
        // The string form sizes its result by OutputNameLength before filling it, so a length
        // counted too large would leave trailing NULs and fail here too.
        EXPECT_EQ(DeriveOutputName(c.argument, c.separators), c.name) << c.argument;
    }
}

const std::string kMarkerText(kMarker);

// ConvertLine's output for a line, through a writer whose buffer holds bufferSize bytes.
std::string Converted(const std::string& line, std::size_t bufferSize = dos::kTextBufferSize) {
    dos::MemoryFileSystem files;
    dos::Handle handle = -1;
    // EXPECT rather than ASSERT in this helper: a failing ASSERT returns without a value, which a
    // function giving a string cannot do.
    EXPECT_TRUE(files.Create("out", handle).ok());
    dos::TextWriter writer(files, handle, bufferSize);
    EXPECT_TRUE(ConvertLine(line, writer).ok());
    // Closed before the file is read back, so that text still held in the writer's buffer is part
    // of the result.
    EXPECT_TRUE(writer.Close().ok());
    return files.File("out");
}

// The conversion the plain way, position by position from 1 as the rules count.
std::string PlainConverted(const std::string& line) {
    std::string out;
    const int n = static_cast<int>(line.size());
    // Counted from 1, so the character at position is line[position - 1] and n + 1 means past the
    // end.
    int position = 1;
    while (position <= n) {
        // A single test, not a loop: the character after a dropped marker is written untested,
        // even when it begins another marker. Near the end compare sees fewer than 11 characters
        // and so finds no match.
        if (line.compare(static_cast<std::size_t>(position - 1), 11, kMarkerText) == 0) {
            position += 11;
        }
        // False only when the marker just skipped ended the line; nothing is left to write then.
        if (position <= n) {
            out += LetterEscape(static_cast<unsigned char>(line[position - 1]));
        }
        ++position;
    }
    return out;
}

TEST(ConvertLine, MarkerCases) {
    struct Case {
        const char* what;
        std::string line;
        std::string converted;
    };
    const std::string d = "\xA4";  // д
    // With the marker twice, the first 11 bytes are skipped and the second marker's backslash is
    // written in the same pass; the next pass starts at "Q", so the rest goes out as text. A third
    // marker meets the start of a fresh pass and is dropped.
    const Case cases[] = {
        {"empty line", "", ""},
        {"letters X marker Y", "X" + kMarkerText + "Y", "XY"},
        {"only the marker", kMarkerText, ""},
        {"ab then marker", "ab" + kMarkerText, "ab"},
        {"marker then d", kMarkerText + d, "\\UNICODE{0x434}"},
        {"marker twice", kMarkerText + kMarkerText,
         "\\QTP{\\UNICODE{0x422}\\UNICODE{0x435}\\UNICODE{0x43a}\\UNICODE{0x441}"
         "\\UNICODE{0x442}}"},
        {"marker thrice: the third is dropped", kMarkerText + kMarkerText + kMarkerText,
         "\\QTP{\\UNICODE{0x422}\\UNICODE{0x435}\\UNICODE{0x43a}\\UNICODE{0x441}"
         "\\UNICODE{0x442}}"},
        {"small qtp is no marker", "\\qtp{\x92\xA5\xAA\xE1\xE2}",
         "\\qtp{\\UNICODE{0x422}\\UNICODE{0x435}\\UNICODE{0x43a}\\UNICODE{0x441}"
         "\\UNICODE{0x442}}"},
        {"marker cut short", kMarkerText.substr(0, 10),
         "\\QTP{\\UNICODE{0x422}\\UNICODE{0x435}"
         "\\UNICODE{0x43a}\\UNICODE{0x441}"
         "\\UNICODE{0x442}"},
        {"backslash marker", "\\" + kMarkerText, "\\"},
        {"lone LF and drawing signs pass", "a\nb\xB3\xF2", "a\nb\xB3\xF2"},
        {"Yo in both cases", "\xF0\xAB\xAA\xA0 \xAF\xF1\xE1",
         "\\UNICODE{0x401}\\UNICODE{0x43b}\\UNICODE{0x43a}\\UNICODE{0x430} "
         "\\UNICODE{0x43f}\\UNICODE{0x451}\\UNICODE{0x441}"},
        {"escape text passes through", "\\UNICODE{0x410}", "\\UNICODE{0x410}"},
    };
    for (const Case& c : cases) {
        // The plain conversion is held to the same table, since the random test below uses it as
        // its reference.
        EXPECT_EQ(PlainConverted(c.line), c.converted) << c.what;
        EXPECT_EQ(Converted(c.line), c.converted) << c.what;
    }
}

TEST(ConvertLine, LongestLineHasNoLimit) {
    std::string line(kLineCapacity, '\xEF');
    std::string converted = Converted(line);
    // 255 letters of 15 characters each give 3825; the last escape starts at 254 * 15 = 3810.
    EXPECT_EQ(converted.size(), 3825u);
    EXPECT_EQ(converted.substr(3810), "\\UNICODE{0x44f}");
}

// The fast conversion agrees with the plain one on random lines rich in markers, whatever
// room the writer has.
TEST(ConvertLine, AgreesWithPlainConversion) {
    // A fixed seed, with the remainder taken by hand, gives the same lines on each run and with
    // any standard library.
    std::mt19937 random(2024);
    // The lone backslash and "\QTP{" begin a marker without completing it, which tries the
    // comparison as well as the match.
    const std::string pieces[] = {kMarkerText, "\\",   "\\QTP{", "a",  "\xA4",
                                  "\xE0",      "\xF0", " ",      "\r", "\n"};
    for (int round = 0; round < 500; ++round) {
        std::string line;
        int count = static_cast<int>(random() % 40);
        for (int i = 0; i < count; ++i) {
            line += pieces[random() % std::size(pieces)];
        }
        std::string expected = PlainConverted(line);
        // 16 is the smallest room for one whole EscapeEntry; 17 and 31 still lack room for a
        // second, and 100 holds six with four bytes over, so refilling happens at different places
        // in the line.
        for (std::size_t bufferSize : {16, 17, 31, 100, 4096}) {
            ASSERT_EQ(Converted(line, bufferSize), expected)
                << "round " << round << ", buffer " << bufferSize;
        }
    }
}

TEST(ConvertLine, FailedWriteGivesItsNumber) {
    dos::MemoryFileSystem files;
    files.FaultsOf("out").space = 20;
    dos::Handle handle = -1;
    ASSERT_TRUE(files.Create("out", handle).ok());
    // Ten escapes make 150 bytes, far more than this buffer holds, so the failure has to surface
    // inside ConvertLine and not first at Close.
    dos::TextWriter writer(files, handle, 16);
    EXPECT_EQ(ConvertLine(std::string(10, '\x80'), writer).error, 101);
    // What went out before the failure stays, the short write's part included.
    EXPECT_EQ(files.File("out"), std::string("\\UNICODE{0x410}\\UNIC"));
}

}  // namespace
}  // namespace swconv
