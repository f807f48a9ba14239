// The fault matrix's table: a row is one fault with the whole outcome of a run under it (standard
// output, exit code, every file of the folder afterwards, silence on standard error, memory).
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "runner.h"

namespace faults::matrix {

using faults::Folder;
using faults::Launch;
using faults::Outcome;

// How much more memory than a run on a one-line file a run may take: the programs hold one line
// in a fixed buffer, so a long line or a large file must cost nothing.
constexpr long kMemoryAllowanceKilobytes = 16 * 1024;

// The allowance of a run that must keep what it reads (kbdhost its whole text, wmill its whole
// dictionary): three times the input's size (kbdhost: the text read, the clipboard's block, the
// new block; wmill: the tree's entries and the compiled scanner's tables), beside the fixed
// allowance. Under AddressSanitizer freed blocks stay held for a while (a buffer's earlier
// sizes as it grows among them), which doubles that.
#ifdef FAULTS_SANITIZED
constexpr long kCopiesOfTheInput = 6;
#else
constexpr long kCopiesOfTheInput = 3;
#endif

inline long Proportional(std::size_t inputBytes) {
    return kCopiesOfTheInput * static_cast<long>(inputBytes / 1024) + kMemoryAllowanceKilobytes;
}

constexpr std::size_t kHugeLine = std::size_t{100} << 20;    // 100 MiB
constexpr std::size_t kRandomBytes = std::size_t{16} << 20;  // 16 MiB

// What a folder entry must be after the run.
struct Entry {
    enum class Kind { File, Folder, Link, Sized, Fifo } kind = Kind::File;
    std::string content;      // a file's bytes, or a link's target
    std::uintmax_t size = 0;  // a Sized file's size: a file too large to compare by content
};
using Entries = std::map<std::string, Entry>;

inline Entry File(std::string content) {
    return Entry{Entry::Kind::File, std::move(content)};
}
inline Entry Directory() {
    return Entry{Entry::Kind::Folder, ""};
}
inline Entry Link(std::string target) {
    return Entry{Entry::Kind::Link, std::move(target)};
}
inline Entry Sized(std::uintmax_t size) {
    return Entry{Entry::Kind::Sized, "", size};
}
inline Entry Fifo() {
    return Entry{Entry::Kind::Fifo, ""};
}

// Makes the folder hold exactly the entries.
inline void Prepare(const Folder& folder, const Entries& entries) {
    for (const auto& [name, entry] : entries) {
        switch (entry.kind) {
            case Entry::Kind::File:
                faults::WriteFile(folder / name, entry.content);
                break;
            case Entry::Kind::Folder:
                std::filesystem::create_directory(folder / name);
                break;
            case Entry::Kind::Link:
                std::filesystem::create_symlink(entry.content, folder / name);
                break;
            case Entry::Kind::Sized:
                break;  // made by the row's own preparation
            case Entry::Kind::Fifo:
                ASSERT_EQ(::mkfifo((folder / name).c_str(), 0644), 0) << name;
                break;
        }
    }
}

// Checks that the folder holds exactly the entries, nothing more.
inline void ExpectFolder(const std::filesystem::path& folder, const Entries& entries) {
    std::vector<std::string> expectedNames;
    for (const auto& [name, entry] : entries) {
        expectedNames.push_back(name);
        const std::filesystem::path path = folder / name;
        switch (entry.kind) {
            case Entry::Kind::File: {
                ASSERT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(path)))
                    << name;
                const std::string content = faults::ReadFile(path);
                EXPECT_EQ(content.size(), entry.content.size()) << name;
                EXPECT_TRUE(content == entry.content) << name << " holds other bytes";
                break;
            }
            case Entry::Kind::Folder:
                EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::symlink_status(path)))
                    << name;
                break;
            case Entry::Kind::Sized:
                EXPECT_EQ(std::filesystem::file_size(path), entry.size) << name;
                break;
            case Entry::Kind::Link:
                ASSERT_TRUE(std::filesystem::is_symlink(path)) << name;
                EXPECT_EQ(std::filesystem::read_symlink(path).string(), entry.content) << name;
                break;
            case Entry::Kind::Fifo:
                EXPECT_TRUE(std::filesystem::is_fifo(std::filesystem::symlink_status(path)))
                    << name;
                break;
        }
    }
    EXPECT_EQ(faults::Names(folder), expectedNames);
}

// One fault and its outcome.
struct Row {
    Row(std::string fault, std::vector<std::string> arguments, Entries before, Entries after,
        std::string output, int exitCode)
        : fault(std::move(fault)),
          arguments(std::move(arguments)),
          before(std::move(before)),
          after(std::move(after)),
          output(std::move(output)),
          exitCode(exitCode) {}
    Row& From(Launch::Input source) {
        input = source;
        return *this;
    }
    // Both standard input and standard output closed.
    Row& WithoutStandardStreams() {
        input = Launch::Input::Closed;
        outputClosed = true;
        return *this;
    }
    Row& FileLimit(int limit) {
        openFileLimit = limit;
        return *this;
    }
    Row& Unprivileged(std::string folder) {
        readOnlyFolder = std::move(folder);
        return *this;
    }
    // The row cannot run in a sanitized build: the undefined-behaviour checker opens a pipe of its
    // own at the first check of each object's dynamic type and, finding no free descriptor,
    // reports every object as invalid.
    Row& NeedsFreeDescriptors() {
        unsanitizedOnly = true;
        return *this;
    }
    // A run whose memory grows with what it must keep, such as a large dictionary.
    Row& MayUse(long kilobytes) {
        memoryAllowance = kilobytes;
        return *this;
    }
    // Standard input from the folder's file of that name.
    Row& InputFrom(std::string name) {
        input = Launch::Input::File;
        inputName = std::move(name);
        return *this;
    }
    // Standard output into this file (a device such as /dev/full, or a name in the run's folder).
    Row& OutputTo(std::string path) {
        outputPath = std::move(path);
        return *this;
    }
    // What standard error must hold: a program's own messages.
    Row& Errors(std::string text) {
        errors = std::move(text);
        return *this;
    }
    Row& WithoutOutput() {
        outputClosed = true;
        return *this;
    }
    // Standard output a pipe that no one reads.
    Row& OutputToClosedPipe() {
        outputBroken = true;
        return *this;
    }
    // The folder's FIFO of that name gets a reader that takes one byte and goes.
    Row& ReaderLeavesAfterOneByte(std::string name) {
        fifoName = std::move(name);
        return *this;
    }

    std::string fault;
    std::vector<std::string> arguments;
    Entries before;      // the folder before the run
    Entries after;       // the folder after it
    std::string output;  // standard output, byte for byte
    int exitCode = 0;
    Launch::Input input = Launch::Input::Empty;
    int openFileLimit = 0;
    // A folder inside the run's folder, made read-only; the run starts there as nobody.
    std::string readOnlyFolder;
    bool outputClosed = false;
    bool outputBroken = false;
    std::string fifoName;  // a FIFO whose reader leaves after one byte
    bool unsanitizedOnly = false;
    std::string inputName;
    std::string outputPath;
    std::string errors;
    long memoryAllowance = kMemoryAllowanceKilobytes;
    // Makes what the entries cannot say, such as a sparse file of 100 MiB.
    std::function<void(const Folder&)> prepare = nullptr;
};

// The reader of a FIFO that takes one byte and goes: it opens the FIFO at once (without waiting
// for a writer), waits at most 60 seconds for a first byte, reads it and closes its end, so that
// the writer's next write finds no reader. The waiting is done on a thread of its own, ended when
// the object goes.
class OneByteReader {
  public:
    explicit OneByteReader(const std::filesystem::path& path)
        : descriptor_(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {
        EXPECT_GE(descriptor_, 0) << path;
        if (descriptor_ >= 0) {
            thread_ = std::thread([this] { ReadOneByte(); });
        }
    }
    ~OneByteReader() {
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    OneByteReader(const OneByteReader&) = delete;
    OneByteReader& operator=(const OneByteReader&) = delete;

  private:
    void ReadOneByte() {
        pollfd waiting{descriptor_, POLLIN, 0};
        const int ready = ::poll(&waiting, 1, 60 * 1000);
        if (ready > 0) {
            char byte;
            (void)::read(descriptor_, &byte, 1);
        }
        ::close(descriptor_);
    }

    int descriptor_;
    std::thread thread_;
};

inline Launch LaunchOf(const std::string& program, std::vector<std::string> arguments,
                       const std::filesystem::path& folder) {
    Launch launch;
    launch.program = program;
    launch.arguments = std::move(arguments);
    launch.folder = folder;
    return launch;
}

// The peak memory of the program on a one-line file, the base of every row's allowance.
// The peak memory of a run of the program on small files, the base of every row's allowance:
// the run of the given arguments in a folder that holds the given entries.
struct Baseline {
    std::vector<std::string> arguments;
    Entries files;
};

inline long BaselineKilobytes(const std::string& program, const Baseline& baseline) {
    Folder folder;
    Prepare(folder, baseline.files);
    Launch launch = LaunchOf(program, baseline.arguments, folder.path());
    const Outcome outcome = faults::RunToEnd(launch);
    EXPECT_EQ(outcome.exitCode, 0) << "the baseline run failed";
    return outcome.peakKilobytes;
}

// The text with every "@FOLDER@" replaced by the folder's path, for messages that name it.
inline std::string WithFolder(std::string text, const std::filesystem::path& folder) {
    const std::string placeholder = "@FOLDER@";
    for (std::size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at)) {
        text.replace(at, placeholder.size(), folder.string());
        at += folder.string().size();
    }
    return text;
}

inline void RunRows(const std::string& program, const Baseline& base,
                    const std::vector<Row>& rows) {
    const long baseline = BaselineKilobytes(program, base);
    for (const Row& row : rows) {
        SCOPED_TRACE("fault: " + row.fault);
#ifdef FAULTS_SANITIZED
        if (row.unsanitizedOnly) {
            continue;
        }
#endif
        const bool unprivileged = !row.readOnlyFolder.empty();
        if (unprivileged && ::geteuid() == 0 && !faults::CanRunUnprivileged()) {
            ADD_FAILURE() << "running as root without setpriv: cannot drop the privileges";
            continue;
        }
        Folder folder;
        Prepare(folder, row.before);
        if (row.prepare) {
            row.prepare(folder);
        }
        std::filesystem::path runFolder = folder.path();
        if (!row.readOnlyFolder.empty()) {
            runFolder /= row.readOnlyFolder;
            ASSERT_EQ(::chmod(runFolder.c_str(), 0555), 0);
        }
        Launch launch = LaunchOf(program, row.arguments, runFolder);
        launch.input = row.input;
        launch.openFileLimit = row.openFileLimit;
        launch.unprivileged = unprivileged && ::geteuid() == 0;
        launch.outputClosed = row.outputClosed;
        launch.outputBroken = row.outputBroken;
        if (!row.inputName.empty()) {
            launch.inputFile = runFolder / row.inputName;
        }
        if (!row.outputPath.empty()) {
            launch.outputFile = runFolder / row.outputPath;  // an absolute path stays as it is
        }
        std::optional<OneByteReader> reader;
        if (!row.fifoName.empty()) {
            reader.emplace(runFolder / row.fifoName);
        }
        const Outcome outcome = faults::RunToEnd(launch);
        reader.reset();
        EXPECT_EQ(outcome.signal, 0);
        EXPECT_EQ(outcome.exitCode, row.exitCode);
        EXPECT_EQ(outcome.output, WithFolder(row.output, runFolder));
        EXPECT_EQ(outcome.errors, WithFolder(row.errors, runFolder));
        std::printf("%-45s peak %ld kB (one-line run %ld kB)\n", row.fault.c_str(),
                    outcome.peakKilobytes, baseline);
        EXPECT_GT(outcome.peakKilobytes, 0);
        EXPECT_LE(outcome.peakKilobytes, baseline + row.memoryAllowance);
        if (!row.readOnlyFolder.empty()) {
            ASSERT_EQ(::chmod(runFolder.c_str(), 0755), 0);
        }
        ExpectFolder(folder.path(), row.after);
    }
}

inline std::string Report(int number, const char* location) {
    char text[64];
    std::snprintf(text, sizeof text, "Runtime error %03d at %s.\r\n", number, location);
    return text;
}

// 16 MiB of bytes from a fixed seed: Ctrl-Z, CR and LF among them at their natural rate.
inline std::string RandomBytes() {
    std::mt19937_64 generator(20261222);
    std::string bytes(kRandomBytes, '\0');
    for (std::size_t i = 0; i < bytes.size(); i += 8) {
        const std::uint64_t word = generator();
        for (std::size_t j = 0; j < 8; ++j) {
            bytes[i + j] = static_cast<char>(word >> (8 * j));
        }
    }
    return bytes;
}

// The same bytes with every Ctrl-Z turned into a CR, so that the whole file is read.
inline std::string RandomTextWithoutEnd() {
    std::string bytes = RandomBytes();
    for (char& c : bytes) {
        if (c == 0x1A) {  // Ctrl-Z
            c = 0x0D;
        }
    }
    return bytes;
}

// Opens the write end of the FIFO at path once the program has opened its read end.
inline int OpenFifoWriter(const std::filesystem::path& path) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0 || errno != ENXIO || std::chrono::steady_clock::now() > deadline) {
            return writer;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace faults::matrix
