// The 32-bit console environment as the translator sees it: files opened by name for
// reading and for writing (created or emptied), a test of file identity, and the
// console (standard output and standard error). The logic uses only this interface;
// posix_console32.cpp implements it on a POSIX system, and tests implement it in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace console32 {

// A file open for reading, delivering its bytes as they stand.
class ByteSource {
  public:
    virtual ~ByteSource() = default;
    // Reads up to `capacity` bytes into `buffer`. Returns how many were read (more
    // than 0), 0 at the end of the file, or -1 when the read failed.
    virtual std::ptrdiff_t Read(char* buffer, std::size_t capacity) = 0;
    // The bytes the file holds, when the source can tell (a regular file): what it held
    // when asked, so the bytes read may still end sooner or go on longer. Nothing when it
    // cannot tell (a pipe, a device).
    virtual std::optional<std::uint64_t> Length() { return std::nullopt; }
    // Closes the file; false when the close failed. Called at most once.
    virtual bool Close() = 0;
};

// A file open for writing.
class ByteSink {
  public:
    virtual ~ByteSink() = default;
    // Writes all `count` bytes; false when any of them could not be written.
    virtual bool Write(const char* bytes, std::size_t count) = 0;
    // Writes the `count` pieces one after the other, in one write where the system has
    // one (a few large writes cost a file system less than many small ones); false when
    // any byte could not be written, and then nothing after it is written.
    virtual bool WriteGathered(const std::string_view* pieces, std::size_t count) {
        for (std::size_t index = 0; index < count; ++index) {
            if (!pieces[index].empty() && !Write(pieces[index].data(), pieces[index].size())) {
                return false;
            }
        }
        return true;
    }
    // Closes the file, making sure all written bytes reached it; false when that
    // failed. Called at most once.
    virtual bool Close() = 0;
};

class FileSystem {
  public:
    virtual ~FileSystem() = default;
    // Opens the named file for reading; null when it cannot be opened.
    virtual std::unique_ptr<ByteSource> OpenForReading(const std::string& name) = 0;
    // Opens the named file for writing, creating it when it is missing and emptying
    // it when it exists; null when it cannot be opened.
    virtual std::unique_ptr<ByteSink> OpenForWriting(const std::string& name) = 0;
    // True when both names refer to one existing file (the same name, another spelling
    // of its path, or a hard link); false when they differ or either is missing.
    virtual bool SameFile(const std::string& firstName, const std::string& secondName) = 0;
    // The bytes the named file holds, when it is a regular file whose size the system tells
    // without opening it: a hint for what to prepare, since the file may change before it
    // is read. Nothing otherwise.
    virtual std::optional<std::uint64_t> LengthOf(const std::string& name) {
        static_cast<void>(name);
        return std::nullopt;
    }
};

// Standard output, and standard error for what is said beside the output (warnings). A "\n"
// in the text is the platform's line end.
class Console {
  public:
    virtual ~Console() = default;
    // Writes the text to standard output; false when it could not be written.
    virtual bool Write(std::string_view text) = 0;
    // Writes the text to standard error; false when it could not be written.
    virtual bool WriteError(std::string_view text) = 0;
};

// The system's own file system and console (standard output and standard error). On a POSIX system
// the first use of either makes SIGPIPE ignored, so that a write to a pipe without reader fails
// like any other.
FileSystem& SystemFileSystem();
Console& SystemConsole();

// The program's arguments after its name, as text in the form the file system and the console
// take names in: on POSIX the bytes of argv as they are; on Windows the UTF-16 command line in
// UTF-8, so that every name the system can hold reaches the program whole.
std::vector<std::string> ProgramArguments(int argumentCount, char** argumentValues);

// The number of processors the process may run on (its affinity), at least 1.
unsigned ProcessorCount();

}  // namespace console32
