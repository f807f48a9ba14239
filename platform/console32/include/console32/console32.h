// The 32-bit console environment as the translator sees it: files opened by name for
// reading and for writing (created or emptied), a test of file identity, the console
// (standard output and standard error), and why an operation failed. The logic uses only
// this interface; posix_console32.cpp implements it on a POSIX system, win32_console32.cpp on
// Windows, and tests implement it in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace console32 {

// Why an operation on a file or on the console failed, in the terms every system's failures
// share: each implementation maps its own error numbers (errno, GetLastError) onto these.
enum class Reason {
    kUnknown,       // nothing tells why (the implementation keeps no reason)
    kNoSuchFile,    // the file is missing, in a folder that exists
    kNoSuchFolder,  // a folder of the name is missing, or is a file
    kIsAFolder,     // the name is a folder where a file is needed
    kNoPermission,  // the system's permissions forbid it
    kReadOnly,      // the disk or file system can only be read
    kInUse,         // another program holds the file
    kDiskFull,      // no room left on the disk (or the user's share of it)
    kBrokenPipe,    // the reader of a pipe has gone
    kNameTooLong,   // the name, or a part of it, is longer than the system takes
    kBadName,       // the system takes no file of this name
    kTooManyOpen,   // no file can be opened until another is closed
    kDeviceError,   // the disk or device failed to move the bytes
    kNotReady,      // the drive holds no disk or is not ready
    kOutOfMemory,   // the system lacked the memory to do it
    kNotOpen,       // the file or stream is not open (a standard stream that was closed)
    kOther,         // a failure with no word of its own here: `Failure::code` tells it
};

// One failure: its reason, and the system's own number for it (0 when none was given).
struct Failure {
    Reason reason = Reason::kUnknown;
    long code = 0;  // errno on POSIX, GetLastError on Windows
};

// The reason in words, for a message such as `cannot open "x": no such file`: fixed English
// words of ours, the same on every system and in every locale; "system error N" for kOther.
inline std::string ReasonWords(const Failure& failure) {
    switch (failure.reason) {
        case Reason::kUnknown:
            return "the reason is not known";
        case Reason::kNoSuchFile:
            return "no such file";
        case Reason::kNoSuchFolder:
            return "no such folder";
        case Reason::kIsAFolder:
            return "is a folder";
        case Reason::kNoPermission:
            return "permission denied";
        case Reason::kReadOnly:
            return "the disk is read-only";
        case Reason::kInUse:
            return "the file is in use by another program";
        case Reason::kDiskFull:
            return "no space left on the disk";
        case Reason::kBrokenPipe:
            return "broken pipe (its reader has gone)";
        case Reason::kNameTooLong:
            return "the name is too long";
        case Reason::kBadName:
            return "the name is not valid";
        case Reason::kTooManyOpen:
            return "too many files are open";
        case Reason::kDeviceError:
            return "input/output error on the device";
        case Reason::kNotReady:
            return "the drive is not ready";
        case Reason::kOutOfMemory:
            return "not enough memory";
        case Reason::kNotOpen:
            return "it is not open";
        case Reason::kOther:
            break;
    }
    return "system error " + std::to_string(failure.code);
}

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
    // Why the latest Read or Close that failed did fail; kUnknown when none failed.
    virtual Failure LastFailure() const { return {}; }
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
    // Why the latest Write, WriteGathered or Close that failed did fail; kUnknown when none
    // failed.
    virtual Failure LastFailure() const { return {}; }
};

class FileSystem {
  public:
    virtual ~FileSystem() = default;
    // Opens the named file for reading; null when it cannot be opened, with `failure` telling
    // why (it is left alone on success).
    virtual std::unique_ptr<ByteSource> OpenForReading(const std::string& name,
                                                       Failure& failure) = 0;
    // Opens the named file for writing, creating it when it is missing and emptying
    // it when it exists; null when it cannot be opened, with `failure` telling why.
    virtual std::unique_ptr<ByteSink> OpenForWriting(const std::string& name, Failure& failure) = 0;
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
    // The folder that holds the program's own file, where the files shipped with it are, with
    // the separator that ends it (C:\cyrtools\), so that a file name can follow; empty when
    // the system does not tell.
    virtual std::string ProgramFolder() { return {}; }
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
    // Why the latest Write to standard output that failed did fail; kUnknown when none failed.
    virtual Failure LastFailure() const { return {}; }
    // True when the console is the program's alone: it was made for the program (as when it
    // is started by a double click) and goes away, text and all, when the program ends.
    virtual bool OwnedAlone() { return false; }
    // Waits until the user presses Enter on the console; returns at once when nothing can be
    // read from it.
    virtual void WaitForEnter() {}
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
