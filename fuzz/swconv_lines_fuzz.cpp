// swconv's reading and conversion of an arbitrary text, in code page 866 or in UTF-8. The first
// two bytes choose the buffer sizes (so that the judged start, refills and flushes fall anywhere
// in a line), the rest is the text. Properties: the reader judges the encoding from its first
// block as the judge of the model does; the lines read are the lines of the DOS text rules; the
// characters kept of a line (255, each byte that is not UTF-8 one of them) are the model's; the
// bytes written for a line are its characters with the markers dropped, each from U+0080 up as
// its escape, and they decode back to those characters; the whole run writes the same file,
// counts the lines on the screen, leaves no file open and tells on standard error exactly what
// the closing-line rules say.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "dos/memory.h"
#include "dos/textfile.h"
#include "dos/utf8.h"
#include "models/models.h"
#include "swconv/swconv.h"

namespace {

// Bytes of a line that the reader is asked for: one character more than swconv keeps, each of
// the longest UTF-8 form, as swconv reads a UTF-8 line.
constexpr std::size_t kLineBytes = (swconv::kLineCapacity + 1) * dos::kMaxUtf8Length;

// What the reader gives for a text: the encoding it judged and every line, at most kLineBytes
// bytes of each.
struct Reading {
    bool utf8 = false;
    std::vector<std::string> lines;
};

// Reads the text through a reader with the given buffer, as swconv reads its input.
Reading ReadLines(const std::string& text, std::size_t bufferSize) {
    dos::MemoryFileSystem files;
    files.File("IN") = text;
    dos::Handle handle = -1;
    FUZZ_CHECK(files.OpenRead("IN", handle).ok());
    dos::TextReader reader(files, handle, bufferSize);
    Reading reading;
    reading.utf8 = reader.ReadEncoding() == dos::TextEncoding::kUtf8;
    std::vector<char> line(kLineBytes);
    for (;;) {
        bool atEnd = false;
        FUZZ_CHECK(reader.AtEnd(atEnd).ok());
        if (atEnd) {
            break;
        }
        std::size_t length = 0;
        FUZZ_CHECK(reader.ReadLine(line.data(), line.size(), length).ok());
        FUZZ_CHECK(length <= line.size());
        reading.lines.emplace_back(line.data(), length);
        FUZZ_CHECK(reading.lines.size() <= text.size());  // every line takes at least one byte
    }
    FUZZ_CHECK(reader.Close().ok());
    return reading;
}

// A line as swconv keeps it: its first characters, and for code page 866 their bytes.
struct KeptLine {
    std::string bytes;
    std::u32string characters;
};

// The characters swconv keeps of a line read, as the layer decodes them; counts the cut lines
// and the bytes that were not UTF-8.
KeptLine Keep(const std::string& line, bool utf8, std::size_t& cutLines, std::size_t& notUtf8) {
    if (!utf8) {
        const std::string kept = line.substr(0, swconv::kLineCapacity);
        cutLines += line.size() > kept.size() ? 1 : 0;
        return KeptLine{kept, models::Cp866CodePoints(kept)};
    }
    char32_t characters[swconv::kLineCapacity];
    const dos::Utf8Prefix prefix =
        dos::DecodeUtf8Line(line.data(), line.size(), characters, swconv::kLineCapacity);
    FUZZ_CHECK(prefix.characters <= swconv::kLineCapacity && prefix.length <= line.size());
    cutLines += prefix.cut ? 1 : 0;
    notUtf8 += prefix.notUtf8;
    return KeptLine{line.substr(0, prefix.length), std::u32string(characters, prefix.characters)};
}

// What the converter writes for each line through one writer with the given buffer (ConvertLine
// for code page 866, ConvertCharacters for UTF-8), flushed after each line so that each line's
// bytes can be told apart.
std::vector<std::string> Convert(const std::vector<KeptLine>& lines, bool utf8,
                                 std::size_t bufferSize) {
    dos::MemoryFileSystem files;
    dos::Handle handle = -1;
    FUZZ_CHECK(files.Create("OUT", handle).ok());
    dos::TextWriter writer(files, handle, bufferSize);
    std::vector<std::string> written;
    std::size_t before = 0;
    for (const KeptLine& line : lines) {
        if (utf8) {
            const std::span<const char32_t> characters(line.characters);
            FUZZ_CHECK(swconv::ConvertCharacters(characters, writer).ok());
        } else {
            FUZZ_CHECK(swconv::ConvertLine(line.bytes, writer).ok());
        }
        FUZZ_CHECK(writer.Flush().ok());
        const std::string& file = files.File("OUT");
        written.push_back(file.substr(before));
        before = file.size();
    }
    FUZZ_CHECK(writer.Close().ok());
    return written;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const std::size_t readBuffer = data[0] < 200 ? 1 + data[0] : dos::kTextBufferSize;
    const std::size_t writeBuffer = data[1] < 200 ? data[1] : dos::kTextBufferSize;
    const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);

    // The reading through a block of readBuffer bytes, line by line and character by character.
    const Reading reading = ReadLines(text, readBuffer);
    const models::Encoding encoding = models::JudgeText(text, {.blockSize = readBuffer});
    FUZZ_CHECK(reading.utf8 == encoding.utf8);
    const std::vector<models::KeptLine> modelLines =
        models::ReadText(text, swconv::kLineCapacity, encoding);
    const std::vector<std::string> wholeLines = models::DosLines(models::TextBeforeEnd(text).substr(
        encoding.byteOrderMark ? models::kByteOrderMark.size() : 0));
    FUZZ_CHECK(reading.lines.size() == wholeLines.size() && modelLines.size() == wholeLines.size());
    std::vector<KeptLine> kept;
    std::size_t cutLines = 0;
    std::size_t notUtf8 = 0;
    for (std::size_t i = 0; i < wholeLines.size(); ++i) {
        FUZZ_CHECK(reading.lines[i] == wholeLines[i].substr(0, kLineBytes));
        kept.push_back(Keep(reading.lines[i], reading.utf8, cutLines, notUtf8));
        FUZZ_CHECK(kept.back().characters == models::CodePointsOf(modelLines[i]));
        FUZZ_CHECK(kept.back().bytes == models::BytesOf(modelLines[i]));
    }
    std::size_t modelCut = 0;
    std::size_t modelNotUtf8 = 0;
    for (const models::KeptLine& line : modelLines) {
        modelCut += line.cut ? 1 : 0;
        modelNotUtf8 += line.notUtf8;
    }
    FUZZ_CHECK(cutLines == modelCut && notUtf8 == modelNotUtf8);

    // The conversion of each line.
    std::string expectedFile;
    const std::vector<std::string> converted = Convert(kept, reading.utf8, writeBuffer);
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const std::string& written = converted[i];
        const std::u32string characters = models::SwconvKeptCharacters(kept[i].characters);
        FUZZ_CHECK(written == models::SwconvEncode(characters));
        // Text that already holds an escape passes through as it is, so it reads back as the
        // character; every other line decodes to exactly the characters it kept.
        bool escapeInText = false;
        for (std::size_t at = 0; at < characters.size() && !escapeInText; ++at) {
            escapeInText = characters.substr(at, 11) == U"\\UNICODE{0x";
        }
        if (!escapeInText) {
            FUZZ_CHECK(models::SwconvDecode(written) == characters);
        }
        expectedFile += written + "\r\n";
    }

    // The whole run, its input given by short reads of the size chosen for the reader.
    dos::MemoryDos system;
    system.files.File("IN.TXT") = text;
    system.files.readChunk = readBuffer;
    FUZZ_CHECK(swconv::Run(system.dos, "IN.TXT") == 0);
    FUZZ_CHECK(system.output.text.empty());
    const models::Reads runReads{.chunk = readBuffer};
    FUZZ_CHECK(system.errors.text == models::SwconvWarnings(text, runReads));
    FUZZ_CHECK(system.files.File("INsw.TXT") == models::SwconvOutput(text, runReads));
    // With the same start judged, the run writes what the lines above converted to.
    const models::Encoding runEncoding = models::JudgeText(text, runReads);
    if (runEncoding.utf8 == encoding.utf8 && runEncoding.byteOrderMark == encoding.byteOrderMark) {
        FUZZ_CHECK(system.files.File("INsw.TXT") == expectedFile);
    }
    FUZZ_CHECK(system.files.File("IN.TXT") == text);
    FUZZ_CHECK(system.files.OpenHandles() == 0);
    FUZZ_CHECK(system.screen.clears == 2);
    return 0;
}
