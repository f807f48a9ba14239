// An in-memory DOS: files held in memory with failures that can be arranged, an 80x25 text
// screen, and a captured standard output. Tests drive the programs' logic with it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dos/dos.h"

namespace dos {

class MemoryFileSystem : public FileSystem {
  public:
    // What can go wrong with one file, by name.
    struct Faults {
        int openError = 0;  // OpenRead and Create fail with this number.
        int readError = 0;  // A read fails with this number once readLimit bytes were read.
        std::size_t readLimit = 0;
        std::size_t space = static_cast<std::size_t>(-1);  // Bytes that fit; more is a short write.
        int closeError = 0;                                // Close fails with this number.
    };

    // The file of that name, created empty when missing.
    std::string& File(const std::string& name);
    bool Exists(const std::string& name) const { return files_.count(name) != 0; }
    Faults& FaultsOf(const std::string& name) { return faults_[name]; }
    // Makes alias a second name of the file target, as a link does.
    void Link(const std::string& alias, const std::string& target);
    // What standard input gives.
    std::string standardInput;
    // The most bytes one read gives, as a pipe or a terminal gives fewer than asked.
    std::size_t readChunk = static_cast<std::size_t>(-1);
    // Every read's requested size, to see the buffering.
    std::vector<std::size_t> readRequests;
    // Handles opened and not closed.
    std::size_t OpenHandles() const;

    Status OpenRead(std::string_view name, Handle& handle) override;
    Status StandardInput(Handle& handle) override;
    Status Create(std::string_view name, Handle& handle) override;
    Status Read(Handle handle, std::span<char> buffer, std::size_t& count) override;
    Status Write(Handle handle, std::span<const char> bytes) override;
    Status Close(Handle handle) override;
    bool IsSameFile(Handle handle, std::string_view name) override;

  private:
    struct Open {
        std::shared_ptr<std::string> content;
        std::string name;
        std::size_t position = 0;
        bool writing = false;
        bool open = true;
    };
    Status Opened(Handle handle, Open*& open);

    std::map<std::string, std::shared_ptr<std::string>> files_;
    std::map<std::string, Faults> faults_;
    std::vector<Open> handles_;
    std::size_t standardInputPosition_ = 0;
};

// A clock that the test moves: every reading first adds step to the time.
class MemoryClock : public Clock {
  public:
    std::uint64_t now = 0;   // milliseconds
    std::uint64_t step = 0;  // added at every reading
    std::uint64_t Milliseconds() override {
        now += step;
        return now;
    }
};

// An 80x25 screen of code page 866 bytes. Writing past column 80 goes on at the next row;
// a line end or a write past the last row scrolls the screen up.
//
// As DOS has it, the screen is the display itself. Set terminal, and it is drawn aside as a
// terminal's is: the first drawing keeps the rows and the cursor as the user's screen and goes
// on on a blank screen of the run's own, Leave brings the user's back, and redrawing is paced
// by clock.
class MemoryScreen : public Screen {
  public:
    static constexpr int kColumns = 80;
    static constexpr int kRows = 25;

    MemoryScreen();

    // The row's 80 characters (row counted from 1).
    std::string Row(int row) const;
    // The text at column and row, count characters long.
    std::string At(int column, int row, std::size_t count) const;
    bool IsBlank() const;
    int column() const { return column_; }
    int row() const { return row_; }
    // True while the run's own screen stands, the user's kept aside.
    bool aside() const { return aside_; }
    int clears = 0;         // Times the screen was cleared.
    int leaves = 0;         // Times the user's screen was given back.
    int failAfter = -1;     // Operations that succeed before all fail with error 162; -1 never.
    bool terminal = false;  // Drawn aside, as a terminal is.
    MemoryClock clock;      // The redraw clock of a terminal.
    std::vector<std::string> written;  // Every text Write was given, in order.

    Status Clear() override;
    Status Place(int column, int row) override;
    Status Write(std::string_view text) override;
    Status EndLine() override;
    // Counts as an operation only while the run's own screen stands.
    Status Leave() override;
    bool DrawsAside() const override { return terminal; }
    Clock* RedrawClock() override { return terminal ? &clock : nullptr; }

  private:
    // Puts the user's screen aside before the first drawing, on a terminal.
    void TakeScreen();
    bool Fails();
    void NextRow();

    std::array<std::string, kRows> rows_;
    int column_ = 1;
    int row_ = 1;
    bool aside_ = false;
    std::array<std::string, kRows> userRows_;  // the user's screen while aside
    int userColumn_ = 1;
    int userRow_ = 1;
};

// A captured standard output (or standard error). Given the screen, a write first gives the
// user's screen back, as the systems' outputs do.
class MemoryOutput : public StandardOutput {
  public:
    explicit MemoryOutput(Screen* screen = nullptr) : screen_(screen) {}
    std::string text;
    int failWith = 0;  // When set, every write fails with this number and writes nothing.
    Status Write(std::string_view bytes) override {
        if (screen_ != nullptr) {
            (void)screen_->Leave();
        }
        if (failWith != 0) {
            return Status{failWith};
        }
        text.append(bytes);
        return Status::Ok();
    }

  private:
    Screen* screen_;
};

// All of them in one, as a program's tests want them.
struct MemoryDos {
    MemoryDos() = default;
    MemoryDos(const MemoryDos&) = delete;  // dos refers to the members
    MemoryDos& operator=(const MemoryDos&) = delete;

    MemoryFileSystem files;
    MemoryScreen screen;
    MemoryOutput output{&screen};
    MemoryOutput errors{&screen};
    Dos dos{files, screen, output, errors};
};

}  // namespace dos
