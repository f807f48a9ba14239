// swconv's line reading and ConvertLine on an arbitrary DOS text. The first two bytes choose
// the buffer sizes (so that refills and flushes fall anywhere in a line), the rest is the text.
// Properties: the lines read are the lines of the DOS text rules; the bytes written for a line
// are the letter table applied to the line with its markers dropped, and they decode back to
// that line; the whole run writes the same file, counts the lines on the screen, leaves no file
// open and warns on standard error exactly as the warning rules say.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "dos/memory.h"
#include "dos/textfile.h"
#include "models/models.h"
#include "swconv/swconv.h"

namespace {

// Reads the text through a reader with the given buffer, as swconv reads its input.
std::vector<std::string> ReadLines(const std::string& text, std::size_t bufferSize) {
    dos::MemoryFileSystem files;
    files.File("IN") = text;
    dos::Handle handle = -1;
    FUZZ_CHECK(files.OpenRead("IN", handle).ok());
    dos::TextReader reader(files, handle, bufferSize);
    std::vector<std::string> lines;
    char line[swconv::kLineCapacity];
    for (;;) {
        bool atEnd = false;
        FUZZ_CHECK(reader.AtEnd(atEnd).ok());
        if (atEnd) {
            break;
        }
        std::size_t length = 0;
        FUZZ_CHECK(reader.ReadLine(line, swconv::kLineCapacity, length).ok());
        FUZZ_CHECK(length <= swconv::kLineCapacity);
        lines.emplace_back(line, length);
        FUZZ_CHECK(lines.size() <= text.size());  // every line takes at least one byte
    }
    FUZZ_CHECK(reader.Close().ok());
    return lines;
}

// What ConvertLine writes for each line through one writer with the given buffer, flushed
// after each line so that each line's bytes can be told apart.
std::vector<std::string> Convert(const std::vector<std::string>& lines, std::size_t bufferSize) {
    dos::MemoryFileSystem files;
    dos::Handle handle = -1;
    FUZZ_CHECK(files.Create("OUT", handle).ok());
    dos::TextWriter writer(files, handle, bufferSize);
    std::vector<std::string> written;
    std::size_t before = 0;
    for (const std::string& line : lines) {
        FUZZ_CHECK(swconv::ConvertLine(line, writer).ok());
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

    const std::vector<std::string> lines = ReadLines(text, readBuffer);
    FUZZ_CHECK(lines == models::DosLines(text, swconv::kLineCapacity));

    std::string expectedFile;
    const std::vector<std::string> converted = Convert(lines, writeBuffer);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& written = converted[i];
        const std::string kept = models::SwconvKeptBytes(lines[i]);
        FUZZ_CHECK(written == models::SwconvEncode(kept));
        // Text that already holds an escape passes through as it is, so it reads back as the
        // letter; every other line decodes to exactly the bytes it kept.
        if (kept.find("\\UNICODE{0x") == std::string::npos) {
            FUZZ_CHECK(models::SwconvDecode(written) == kept);
        }
        expectedFile += written + "\r\n";
    }

    // The whole run, its input given by short reads of the size chosen for the reader.
    dos::MemoryDos system;
    system.files.File("IN.TXT") = text;
    system.files.readChunk = readBuffer;
    FUZZ_CHECK(swconv::Run(system.dos, "IN.TXT") == 0);
    FUZZ_CHECK(system.output.text.empty());
    FUZZ_CHECK(system.errors.text == models::SwconvWarnings(text));
    FUZZ_CHECK(system.files.File("INsw.TXT") == expectedFile);
    FUZZ_CHECK(system.files.File("IN.TXT") == text);
    FUZZ_CHECK(system.files.OpenHandles() == 0);
    FUZZ_CHECK(system.screen.clears == 2);
    return 0;
}
