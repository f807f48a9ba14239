// KBDXLAT.dll under Wine, with three processes as on a user's desktop: kbdhost.exe loads the
// library and hooks it to its window; keytyper.exe, a second program, takes the keyboard focus
// and types; this test, a third program, puts the text on the clipboard first and reads it at
// the end. The hook must run in the process that took the keys (the library is loaded into it)
// and see the state that the host's SETHOOKS and earlier keys left in the shared globals.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "console_screen.h"
#include "kbdhost/tray.h"
#include "models/models.h"
#include "runner.h"

namespace {

using wintest::Program;
using wintest::RunProgram;
using wintest::TemporaryFolder;

// Long enough for a Wine that starts programs slowly; a hung program fails its test instead.
constexpr DWORD kStartMilliseconds = 20000;
constexpr DWORD kEndMilliseconds = 20000;

const std::string kEscaped = "x \\UNICODE{0x414}\\UNICODE{0x430}, y";
const std::string kLetters = "\xC4\xE0";  // code page 1251 for the two escapes

// Puts text on the clipboard as CF_TEXT with no owner window.
void PutOnClipboard(const std::string& text) {
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
    ASSERT_NE(block, nullptr);
    char* bytes = static_cast<char*>(GlobalLock(block));
    ASSERT_NE(bytes, nullptr);
    std::memcpy(bytes, text.c_str(), text.size() + 1);
    GlobalUnlock(block);
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_TRUE(EmptyClipboard());
    EXPECT_NE(SetClipboardData(CF_TEXT, block), nullptr);
    EXPECT_TRUE(CloseClipboard());
}

// Puts a UTF-16 text on the clipboard as CF_UNICODETEXT alone, with no owner window; the
// system offers it as CF_TEXT and the other text formats too.
void PutUnicodeOnClipboard(const std::wstring& text) {
    const std::size_t size = (text.size() + 1) * sizeof(wchar_t);
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    ASSERT_NE(block, nullptr);
    void* bytes = GlobalLock(block);
    ASSERT_NE(bytes, nullptr);
    std::memcpy(bytes, text.c_str(), size);
    GlobalUnlock(block);
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_TRUE(EmptyClipboard());
    EXPECT_NE(SetClipboardData(CF_UNICODETEXT, block), nullptr);
    EXPECT_TRUE(CloseClipboard());
}

// Every format on the clipboard with the bytes of its block, and the owner.
struct ClipboardContents {
    std::vector<std::pair<UINT, std::string>> formats;
    HWND owner = nullptr;
    bool operator==(const ClipboardContents&) const = default;
};

void PrintTo(const ClipboardContents& contents, std::ostream* stream) {
    *stream << "owner " << contents.owner << ";";
    for (const auto& [format, bytes] : contents.formats) {
        *stream << " format " << format << ": " << ::testing::PrintToString(bytes);
    }
}

ClipboardContents ReadClipboard() {
    ClipboardContents contents;
    if (!OpenClipboard(nullptr)) {
        return contents;
    }
    for (UINT format = EnumClipboardFormats(0); format != 0;
         format = EnumClipboardFormats(format)) {
        std::string bytes = "(no data)";
        if (const HANDLE block = GetClipboardData(format); block != nullptr) {
            if (const char* data = static_cast<const char*>(GlobalLock(block)); data != nullptr) {
                bytes.assign(data, GlobalSize(block));
                GlobalUnlock(block);
            }
        }
        contents.formats.emplace_back(format, bytes);
    }
    CloseClipboard();
    contents.owner = GetClipboardOwner();
    return contents;
}

// The bytes of one format's block up to its first zero of the format's width; "(none)" when the
// clipboard holds no such format.
std::string FormatBytes(const ClipboardContents& contents, UINT format, std::size_t width) {
    for (const auto& [held, bytes] : contents.formats) {
        if (held != format) {
            continue;
        }
        for (std::size_t at = 0; at + width <= bytes.size(); at += width) {
            if (bytes.compare(at, width, std::string(width, '\0')) == 0) {
                return bytes.substr(0, at);
            }
        }
        return bytes;
    }
    return "(none)";
}

// The clipboard's text; "(no text)" when it holds none.
std::string ClipboardText() {
    if (!OpenClipboard(nullptr)) {
        return "(clipboard not opened)";
    }
    std::string text = "(no text)";
    if (const HANDLE block = GetClipboardData(CF_TEXT); block != nullptr) {
        if (const char* bytes = static_cast<const char*>(GlobalLock(block)); bytes != nullptr) {
            text = bytes;
            GlobalUnlock(block);
        }
    }
    CloseClipboard();
    return text;
}

// kbdhost.exe running with the hook installed, leaving the clipboard as the test puts it.
class RunningHost {
  public:
    explicit RunningHost(const TemporaryFolder& folder, const std::vector<std::string>& more = {})
        : host_(Program("kbdhost.exe"), Arguments(more), folder.path()) {
        ready_ = host_.WaitForErrorText("the hook is installed", kStartMilliseconds);
    }
    bool ready() const { return ready_; }
    HWND window() const { return FindWindowA("kbdhost", nullptr); }
    DWORD processId() const { return host_.processId(); }

    // Tells the host to end (as a user would, with kbdhost --stop) and gives its result.
    support::Result Stop(const TemporaryFolder& folder) {
        const auto stop = RunProgram(Program("kbdhost.exe"), {"--stop"}, folder.path());
        EXPECT_EQ(stop.exitCode, 0) << stop.errors;
        return host_.Finish(kEndMilliseconds);
    }

  private:
    static std::vector<std::string> Arguments(const std::vector<std::string>& more) {
        std::vector<std::string> arguments = {"--keep"};
        arguments.insert(arguments.end(), more.begin(), more.end());
        return arguments;
    }

    wintest::Started host_;
    bool ready_ = false;
};

// Types events in a keytyper.exe of its own (into an edit control holding editText, all of it
// selected, when editText is given); true when every key reached its window and the library was
// loaded into that process. The keytyper's report lands in report when one is asked for. The
// typing program is typer beside the test: keytyper.exe, or in a 64-bit build the 32-bit one,
// x86\keytyper.exe. That one waits for its hook before typing: the 64-bit host's companion
// hooks a 32-bit program's thread a moment after it has come to the foreground.
::testing::AssertionResult Type(const TemporaryFolder& folder,
                                const std::vector<std::string>& events,
                                const char* editText = nullptr, std::string* report = nullptr,
                                const std::string& typer = "keytyper.exe") {
    std::vector<std::string> arguments = {"--module", "KBDXLAT.dll"};
    if (typer != "keytyper.exe") {
        arguments.insert(arguments.end(), {"--wait-module", "KBDXLAT.dll"});
    }
    if (editText != nullptr) {
        arguments.insert(arguments.end(), {"--edit", editText});
    }
    arguments.insert(arguments.end(), events.begin(), events.end());
    const auto typed = RunProgram(Program(typer), arguments, folder.path());
    if (report != nullptr) {
        *report = typed.output;
    }
    if (typed.exitCode != 0) {
        return ::testing::AssertionFailure()
               << "keytyper ended with " << typed.exitCode << ": " << typed.errors;
    }
    if (typed.output.find("module KBDXLAT.dll: loaded") == std::string::npos) {
        return ::testing::AssertionFailure() << "the hook did not run in the typing process:\n"
                                             << typed.output;
    }
    return ::testing::AssertionSuccess();
}

struct GestureCase {
    const char* what;
    std::string text;                 // put on the clipboard before typing
    std::vector<std::string> events;  // typed by one keytyper
    std::string expected;             // the clipboard's text at the end
    bool converted;                   // the library rewrote the clipboard for the host's window
};

// Names a case by what it shows, in place of its bytes.
void PrintTo(const GestureCase& c, std::ostream* stream) {
    *stream << c.what;
}

class Gesture : public ::testing::TestWithParam<GestureCase> {};

TEST_P(Gesture, ClipboardAfterTyping) {
    const GestureCase& c = GetParam();
    TemporaryFolder folder;
    RunningHost host(folder);
    ASSERT_TRUE(host.ready()) << "kbdhost did not install the hook";
    PutOnClipboard(c.text);
    EXPECT_TRUE(Type(folder, c.events));
    EXPECT_EQ(ClipboardText(), c.expected);
    // The library opens the clipboard for the window the host gave SETHOOKS, a value it finds
    // in the shared globals although the host set it in another process.
    const HWND owner = GetClipboardOwner();
    if (c.converted) {
        EXPECT_EQ(owner, host.window());
    } else {
        EXPECT_EQ(owner, nullptr);
    }
    const auto ended = host.Stop(folder);
    EXPECT_FALSE(ended.timedOut);
    EXPECT_EQ(ended.exitCode, 0) << ended.errors;
    EXPECT_EQ(ended.output, c.expected) << "kbdhost's own reading of the clipboard";
    EXPECT_EQ(ClipboardText(), c.expected) << "after the host ended";
}

const std::vector<std::string> kConvert = {"ctrl:down",   "insert:down", "insert:up",
                                           "insert:down", "insert:up",   "ctrl:up"};

// With an escaped text on the clipboard, the gesture made in the typing program `typer` (not
// waiting for any conversion) leaves the text as it was: no hook of ours runs any more.
::testing::AssertionResult GestureConvertsNothing(const TemporaryFolder& folder,
                                                  const std::string& typer = "keytyper.exe") {
    PutOnClipboard(kEscaped);
    const auto typed = RunProgram(Program(typer), kConvert, folder.path());
    if (typed.exitCode != 0) {
        return ::testing::AssertionFailure() << typer << " ended with " << typed.exitCode;
    }
    if (ClipboardText() != kEscaped) {
        return ::testing::AssertionFailure() << "the clipboard was converted";
    }
    return ::testing::AssertionSuccess();
}

// The escapes of every code point from U+0000 to U+04FF and a few beyond, one a line, and the
// code page 1251 bytes they give ('?' where the code page has none): nothing after U+0000 or
// U+0450 is lost.
GestureCase EveryCodePoint() {
    GestureCase c{"EveryCodePointGivesItsByte", "", kConvert, "", true};
    std::vector<unsigned> codePoints;
    for (unsigned codePoint = 0x0000; codePoint <= 0x04FF; ++codePoint) {
        codePoints.push_back(codePoint);
    }
    for (unsigned beyond : {0x2014u, 0x20ACu, 0x2116u, 0xFFFDu}) {
        codePoints.push_back(beyond);
    }
    for (unsigned codePoint : codePoints) {
        char escape[24];
        std::snprintf(escape, sizeof escape, "\\UNICODE{0x%03x}\r\n", codePoint);
        c.text += escape;
        c.expected += models::Cp1251Byte(codePoint);
    }
    return c;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Gesture,
    ::testing::Values(GestureCase{"CtrlAndInsertTwiceConverts", kEscaped, kConvert, kLetters, true},
                      GestureCase{"TextWithoutEscapesIsLeftAlone", "Hello, world", kConvert,
                                  "Hello, world", false},
                      GestureCase{"CtrlReleasedBetweenTheInsertsDoesNotConvert",
                                  kEscaped,
                                  {"ctrl:down", "insert:down", "insert:up", "ctrl:up", "ctrl:down",
                                   "insert:down", "insert:up", "ctrl:up"},
                                  kEscaped,
                                  false},
                      GestureCase{"InsertWithoutCtrlDoesNotConvert",
                                  kEscaped,
                                  {"insert:down", "insert:up", "insert:down", "insert:up"},
                                  kEscaped,
                                  false},
                      GestureCase{"InsertBeforeCtrlDoesNotCount",
                                  kEscaped,
                                  {"insert:down", "insert:up", "ctrl:down", "insert:down",
                                   "insert:up", "ctrl:up"},
                                  kEscaped,
                                  false},
                      GestureCase{"AnotherKeyBetweenTheInsertsStillConverts",
                                  kEscaped,
                                  {"ctrl:down", "insert:down", "insert:up", "c:down", "c:up",
                                   "insert:down", "insert:up", "ctrl:up"},
                                  kLetters,
                                  true},
                      EveryCodePoint()),
    [](const ::testing::TestParamInfo<GestureCase>& info) { return info.param.what; });

// The gesture begun in one program and finished in another converts: the Ctrl state and the
// Insert count live in the one section that every process loading the library shares.
TEST(SharedState, GestureSplitOverTwoProgramsConverts) {
    TemporaryFolder folder;
    RunningHost host(folder);
    ASSERT_TRUE(host.ready()) << "kbdhost did not install the hook";
    PutOnClipboard(kEscaped);
    EXPECT_TRUE(Type(folder, {"ctrl:down", "insert:down", "insert:up"}));
    EXPECT_EQ(ClipboardText(), kEscaped) << "one Insert is not the gesture";
    EXPECT_TRUE(Type(folder, {"insert:down", "insert:up", "ctrl:up"}));
    EXPECT_EQ(ClipboardText(), kLetters);
    EXPECT_EQ(GetClipboardOwner(), host.window());
    const auto ended = host.Stop(folder);
    EXPECT_EQ(ended.exitCode, 0) << ended.errors;
    EXPECT_EQ(ended.output, kLetters);
}

// The conversion waits for the release of the Insert that completed the gesture, so that the
// program taking the keys has handled its press (and copied, if it copies on Ctrl+Insert) first.
TEST(Timing, ConversionComesWithTheReleaseOfTheSecondInsert) {
    TemporaryFolder folder;
    RunningHost host(folder);
    ASSERT_TRUE(host.ready()) << "kbdhost did not install the hook";
    PutOnClipboard(kEscaped);
    EXPECT_TRUE(Type(folder, {"ctrl:down", "insert:down", "insert:up", "insert:down"}));
    EXPECT_EQ(ClipboardText(), kEscaped) << "converted before the second Insert was released";
    EXPECT_TRUE(Type(folder, {"ctrl:up", "insert:up"}));
    EXPECT_EQ(ClipboardText(), kLetters) << "Ctrl released first: the Insert release converts";
    const auto ended = host.Stop(folder);
    EXPECT_EQ(ended.exitCode, 0u) << ended.errors;
}

// The natural flow: a text selected in an edit control, Ctrl held and Insert pressed twice.
// The control copies the selection on each Ctrl+Insert; the letters then replace the copy, and
// pasting (Shift+Insert) into another edit control gives them.
TEST(Timing, SelectionCopiedWithTheGestureIsConvertedAndPastes) {
    TemporaryFolder folder;
    RunningHost host(folder);
    ASSERT_TRUE(host.ready()) << "kbdhost did not install the hook";
    PutOnClipboard("something else");
    EXPECT_TRUE(Type(folder, kConvert, kEscaped.c_str()));
    EXPECT_EQ(ClipboardText(), kLetters);
    std::string pasted;
    EXPECT_TRUE(Type(folder, {"shift:down", "insert:down", "insert:up", "shift:up"}, "", &pasted));
    EXPECT_NE(wintest::WithoutCarriageReturns(pasted).find("edit: \xD0\x94\xD0\xB0\n"),
              std::string::npos)
        << "the second edit control does not hold \"Да\":\n"
        << pasted;
    const auto ended = host.Stop(folder);
    EXPECT_EQ(ended.exitCode, 0u) << ended.errors;
}

// A text without escapes is left exactly as it was, every format and the owner; converted
// letters stand on the clipboard as code page 1251 bytes, as UTF-16 and with the Russian
// locale, so that every program pastes the same letters whatever the system's code page.
TEST(Formats, UnicodeTextWithoutEscapesStaysWhole) {
    TemporaryFolder folder;
    RunningHost host(folder);
    ASSERT_TRUE(host.ready()) << "kbdhost did not install the hook";
    PutUnicodeOnClipboard(L"Gr\u00FC\u00DFe \u041F\u0440\u0438\u0432\u0435\u0442");
    const ClipboardContents before = ReadClipboard();
    ASSERT_NE(FormatBytes(before, CF_UNICODETEXT, 2), "(none)");
    EXPECT_TRUE(Type(folder, kConvert));
    EXPECT_EQ(ReadClipboard(), before);
    const auto ended = host.Stop(folder);
    EXPECT_EQ(ended.exitCode, 0u) << ended.errors;
}

TEST(Formats, LettersStandAsCodePage1251TextUnicodeAndRussianLocale) {
    TemporaryFolder folder;
    RunningHost host(folder);
    ASSERT_TRUE(host.ready()) << "kbdhost did not install the hook";
    PutOnClipboard(kEscaped);
    EXPECT_TRUE(Type(folder, kConvert));
    const ClipboardContents after = ReadClipboard();
    EXPECT_EQ(FormatBytes(after, CF_TEXT, 1), kLetters);
    EXPECT_EQ(FormatBytes(after, CF_UNICODETEXT, 2), std::string("\x14\x04\x30\x04", 4)) << "Да";
    EXPECT_EQ(FormatBytes(after, CF_LOCALE, 4), std::string("\x19\x04\0\0", 4)) << "Russian";
    EXPECT_EQ(after.owner, host.window());
    const auto ended = host.Stop(folder);
    EXPECT_EQ(ended.exitCode, 0u) << ended.errors;
}

// Converted letters hold no escape, so a second gesture leaves them exactly as they are, every
// format and the owner: where two hooks see the same gesture (on Windows the 64-bit host's hook
// is also run for the 32-bit programs, after the companion's), the second changes nothing.
TEST(Formats, ASecondGestureLeavesTheLettersWhole) {
    TemporaryFolder folder;
    RunningHost host(folder);
    ASSERT_TRUE(host.ready()) << "kbdhost did not install the hook";
    PutOnClipboard(kEscaped);
    EXPECT_TRUE(Type(folder, kConvert));
    const ClipboardContents converted = ReadClipboard();
    ASSERT_EQ(FormatBytes(converted, CF_TEXT, 1), kLetters);
    EXPECT_TRUE(Type(folder, kConvert));
    EXPECT_EQ(ReadClipboard(), converted);
    const auto ended = host.Stop(folder);
    EXPECT_EQ(ended.exitCode, 0u) << ended.errors;
}

// kbdtray.exe running, found by its window, whose text says whether the hook is in place.
class RunningTray {
  public:
    explicit RunningTray(const TemporaryFolder& folder)
        : tray_(Program("kbdtray.exe"), {}, folder.path()) {
        ready_ = WaitForTitle(kbdhost::tray::kTitleOn);
    }
    bool ready() const { return ready_; }
    HWND window() const { return FindWindowA("kbdtray", nullptr); }

    // Waits until the tray's window carries title; false when the time runs out first.
    bool WaitForTitle(const char* title) const {
        const ULONGLONG deadline = GetTickCount64() + kStartMilliseconds;
        for (;;) {
            char text[128] = "";
            if (const HWND found = window(); found != nullptr) {
                GetWindowTextA(found, text, sizeof text);
            }
            if (std::strcmp(text, title) == 0) {
                return true;
            }
            if (GetTickCount64() > deadline) {
                return false;
            }
            Sleep(20);
        }
    }

    // Gives a menu command to the tray, as a click in its icon's menu does.
    void Command(unsigned command) const { SendMessageA(window(), WM_COMMAND, command, 0); }

    support::Result Finish() { return tray_.Finish(kEndMilliseconds); }

  private:
    wintest::Started tray_;
    bool ready_ = false;
};

// The tray host hooks the library at its start; "off" and "on" from the menu take the hook away
// and put it back, "exit" removes it and ends the program.
TEST(Tray, MenuTurnsTheConversionOffAndOnAndExitRemovesTheHook) {
    TemporaryFolder folder;
    RunningTray tray(folder);
    ASSERT_TRUE(tray.ready()) << "kbdtray did not install the hook";
    PutOnClipboard(kEscaped);
    EXPECT_TRUE(Type(folder, kConvert));
    EXPECT_EQ(ClipboardText(), kLetters);
    EXPECT_EQ(GetClipboardOwner(), tray.window());

    tray.Command(kbdhost::tray::kCommandOff);
    EXPECT_TRUE(tray.WaitForTitle(kbdhost::tray::kTitleOff));
    EXPECT_TRUE(GestureConvertsNothing(folder)) << "converted while off";

    tray.Command(kbdhost::tray::kCommandOn);
    EXPECT_TRUE(tray.WaitForTitle(kbdhost::tray::kTitleOn));
    EXPECT_TRUE(Type(folder, kConvert));
    EXPECT_EQ(ClipboardText(), kLetters);

    PostMessageA(tray.window(), WM_COMMAND, kbdhost::tray::kCommandExit, 0);
    const auto ended = tray.Finish();
    EXPECT_FALSE(ended.timedOut);
    EXPECT_EQ(ended.exitCode, 0);
    EXPECT_TRUE(GestureConvertsNothing(folder)) << "converted after the tray host ended";
}

// A second start, of either host, installs no second hook: it ends at once, and the first one
// goes on converting. The end of the session removes the hook too.
TEST(Tray, ASecondStartEndsAndTheEndOfTheSessionRemovesTheHook) {
    TemporaryFolder folder;
    RunningTray tray(folder);
    ASSERT_TRUE(tray.ready()) << "kbdtray did not install the hook";
    const auto second = RunProgram(Program("kbdtray.exe"), {}, folder.path());
    EXPECT_FALSE(second.timedOut);
    EXPECT_EQ(second.exitCode, 1);
    const auto console = RunProgram(Program("kbdhost.exe"), {"--keep"}, folder.path());
    EXPECT_EQ(console.exitCode, 1);
    EXPECT_NE(console.errors.find("already runs"), std::string::npos) << console.errors;
    PutOnClipboard(kEscaped);
    EXPECT_TRUE(Type(folder, kConvert));
    EXPECT_EQ(ClipboardText(), kLetters);

    SendMessageA(tray.window(), WM_ENDSESSION, TRUE, 0);
    EXPECT_TRUE(GestureConvertsNothing(folder)) << "converted after the session ended";
    // kbdhost --stop ends the tray host as it ends the console one.
    const auto stop = RunProgram(Program("kbdhost.exe"), {"--stop"}, folder.path());
    EXPECT_EQ(stop.exitCode, 0) << stop.errors;
    const auto ended = tray.Finish();
    EXPECT_FALSE(ended.timedOut);
    EXPECT_EQ(ended.exitCode, 0);
}

#ifdef _WIN64
const std::string kTyper32 = "x86\\keytyper.exe";  // the 32-bit typing program

// The running 32-bit companion of a 64-bit host, found by its window and opened to be waited
// for; null when none runs.
HANDLE OpenCompanion() {
    DWORD processId = 0;
    if (const HWND window = FindWindowA("kbdhost companion", nullptr); window != nullptr) {
        GetWindowThreadProcessId(window, &processId);
    }
    return processId == 0
               ? nullptr
               : OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
}

// Waits for the companion to end and tells whether it ended by itself (status 0), not ended
// with the test's job of the host (status 1); closes the handle.
::testing::AssertionResult CompanionEndedByItself(HANDLE companion) {
    DWORD status = STILL_ACTIVE;
    const bool ended = WaitForSingleObject(companion, kEndMilliseconds) == WAIT_OBJECT_0 &&
                       GetExitCodeProcess(companion, &status);
    CloseHandle(companion);
    if (!ended) {
        return ::testing::AssertionFailure() << "the companion still runs";
    }
    if (status != 0) {
        return ::testing::AssertionFailure() << "the companion ended with status " << status;
    }
    return ::testing::AssertionSuccess();
}

// The gesture in a 64-bit and in a 32-bit program (an edit control each, its text selected)
// converts with one 64-bit host: the 64-bit library's hook runs in the first, the 32-bit
// library's, which the host's companion installed on that program's thread, in the second.
// Each clipboard is opened for the window of the host that hooked the library (the shared
// state is per library). Alternating twice shows that neither hook stops the other.
TEST(Bitness, OneHostConvertsIn64And32BitPrograms) {
    TemporaryFolder folder;
    RunningHost host(folder);
    ASSERT_TRUE(host.ready()) << "kbdhost did not install the hook";
    const HWND companionWindow = FindWindowA("kbdhost companion", nullptr);
    ASSERT_NE(companionWindow, nullptr) << "no companion runs";
    const HANDLE companion = OpenCompanion();
    ASSERT_NE(companion, nullptr);
    for (int round = 0; round < 2; ++round) {
        PutOnClipboard("something else");
        EXPECT_TRUE(Type(folder, kConvert, kEscaped.c_str()));
        EXPECT_EQ(ClipboardText(), kLetters) << "in a 64-bit program, round " << round;
        EXPECT_EQ(GetClipboardOwner(), host.window());
        PutOnClipboard("something else");
        EXPECT_TRUE(Type(folder, kConvert, kEscaped.c_str(), nullptr, kTyper32));
        EXPECT_EQ(ClipboardText(), kLetters) << "in a 32-bit program, round " << round;
        EXPECT_EQ(GetClipboardOwner(), companionWindow);
    }
    const auto ended = host.Stop(folder);
    EXPECT_EQ(ended.exitCode, 0) << ended.errors;
    EXPECT_EQ(ended.errors.find("not covered"), std::string::npos) << ended.errors;
    EXPECT_TRUE(CompanionEndedByItself(companion)) << "after kbdhost --stop";
    EXPECT_TRUE(GestureConvertsNothing(folder, kTyper32)) << "converted after the host ended";
}

// A host that is killed gets no chance to end its companion: the companion sees the host's
// process end and ends too, taking its hooks away. Wine keeps the hook for all threads of a
// killed host until its server ends, and that hook would share the gesture's state with the
// hooks of later hosts: so the host here hooks a copy of the library under a name of its own,
// whose state no later test shares.
TEST(Bitness, TheCompanionEndsWhenTheHostIsKilled) {
    TemporaryFolder folder;
    std::filesystem::copy_file(wintest::ProgramFolder() / "KBDXLAT.dll", folder / "KBDKILL.dll");
    RunningHost host(folder, {"--library=KBDKILL.dll"});
    ASSERT_TRUE(host.ready()) << "kbdhost did not install the hook";
    const HANDLE companion = OpenCompanion();
    ASSERT_NE(companion, nullptr) << "no companion runs";
    const HANDLE hostProcess = OpenProcess(PROCESS_TERMINATE, FALSE, host.processId());
    ASSERT_NE(hostProcess, nullptr);
    EXPECT_TRUE(TerminateProcess(hostProcess, 9));
    CloseHandle(hostProcess);
    EXPECT_TRUE(CompanionEndedByItself(companion)) << "after the host was killed";
    EXPECT_TRUE(GestureConvertsNothing(folder, kTyper32)) << "converted after the host was killed";
}

// The tray host covers the 32-bit programs through the same companion while the conversion is
// on; "off" ends the companion.
TEST(Bitness, TheTrayHostCoversThe32BitProgramsWhileOn) {
    TemporaryFolder folder;
    RunningTray tray(folder);
    ASSERT_TRUE(tray.ready()) << "kbdtray did not install the hook";
    const HANDLE companion = OpenCompanion();
    ASSERT_NE(companion, nullptr) << "no companion runs";
    PutOnClipboard(kEscaped);
    EXPECT_TRUE(Type(folder, kConvert, nullptr, nullptr, kTyper32));
    EXPECT_EQ(ClipboardText(), kLetters);
    tray.Command(kbdhost::tray::kCommandOff);
    EXPECT_TRUE(tray.WaitForTitle(kbdhost::tray::kTitleOff));
    EXPECT_TRUE(CompanionEndedByItself(companion)) << "after \"off\"";
    EXPECT_TRUE(GestureConvertsNothing(folder, kTyper32)) << "converted while off";
    tray.Command(kbdhost::tray::kCommandOn);
    EXPECT_TRUE(tray.WaitForTitle(kbdhost::tray::kTitleOn));
    const HANDLE second = OpenCompanion();
    EXPECT_NE(second, nullptr) << "no companion runs after \"on\"";
    EXPECT_TRUE(Type(folder, kConvert, nullptr, nullptr, kTyper32));
    EXPECT_EQ(ClipboardText(), kLetters) << "on again";
    PostMessageA(tray.window(), WM_COMMAND, kbdhost::tray::kCommandExit, 0);
    const auto ended = tray.Finish();
    EXPECT_EQ(ended.exitCode, 0);
    if (second != nullptr) {
        EXPECT_TRUE(CompanionEndedByItself(second)) << "after \"exit\"";
    }
}
#endif

// Once the host has removed the hook, the gesture changes nothing.
TEST(Unhooked, NoConversionAfterTheHostEnded) {
    TemporaryFolder folder;
    // The host ends by reading the clipboard's text, so the clipboard must hold some whatever
    // the test before this one left on it.
    PutOnClipboard(kEscaped);
    {
        RunningHost host(folder);
        ASSERT_TRUE(host.ready()) << "kbdhost did not install the hook";
        const auto ended = host.Stop(folder);
        ASSERT_EQ(ended.exitCode, 0) << ended.errors;
    }
    PutOnClipboard(kEscaped);
    const auto typed = RunProgram(Program("keytyper.exe"), kConvert, folder.path());
    EXPECT_EQ(typed.exitCode, 0) << typed.errors;
    EXPECT_EQ(ClipboardText(), kEscaped);
}

// The host's own way of use: standard input goes on the clipboard, the clipboard comes out.
TEST(Host, PutsItsInputOnTheClipboardAndWritesTheResult) {
    TemporaryFolder folder;
    wintest::Started host(Program("kbdhost.exe"), {}, folder.path());
    host.Send(kEscaped, true);
    ASSERT_TRUE(host.WaitForErrorText("the hook is installed", kStartMilliseconds));
    EXPECT_EQ(ClipboardText(), kEscaped);
    EXPECT_TRUE(Type(folder, kConvert));
    const auto stop = RunProgram(Program("kbdhost.exe"), {"--stop"}, folder.path());
    EXPECT_EQ(stop.exitCode, 0) << stop.errors;
    const auto ended = host.Finish(kEndMilliseconds);
    EXPECT_EQ(ended.exitCode, 0) << ended.errors;
    EXPECT_EQ(ended.output, kLetters);
}

// A second host would install a second hook and share the window class that --stop looks for:
// it refuses to start, and the first one goes on converting.
TEST(Host, ASecondHostRefusesToStart) {
    TemporaryFolder folder;
    RunningHost host(folder);
    ASSERT_TRUE(host.ready()) << "kbdhost did not install the hook";
    const auto second = RunProgram(Program("kbdhost.exe"), {"--keep"}, folder.path());
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_NE(second.errors.find("already runs"), std::string::npos) << second.errors;
    EXPECT_EQ(second.errors.find("the hook is installed"), std::string::npos) << second.errors;
    PutOnClipboard(kEscaped);
    EXPECT_TRUE(Type(folder, kConvert));
    EXPECT_EQ(ClipboardText(), kLetters);
    const auto ended = host.Stop(folder);
    EXPECT_EQ(ended.exitCode, 0) << ended.errors;
    EXPECT_FALSE(ended.timedOut);
}

// Started bare from a console, with nothing to put on the clipboard, kbdhost says how it is used
// instead of waiting for a text that nobody types.
TEST(Host, StartedBareFromAConsoleExplainsItself) {
    TemporaryFolder folder;
    int exitCode = -1;
    const std::wstring shown =
        wintest::ShownOnAConsole(Program("kbdhost.exe"), {}, folder.path(), &exitCode);
    EXPECT_EQ(exitCode, 2);
    EXPECT_NE(shown.find(L"there is no text to convert"), std::wstring::npos);
    EXPECT_NE(shown.find(L"kbdhost --keep"), std::wstring::npos);
}

TEST(Host, RefusesAZeroByteAndUnknownArguments) {
    TemporaryFolder folder;
    const auto zero = RunProgram(Program("kbdhost.exe"), {}, folder.path(), std::string("a\0b", 3));
    EXPECT_EQ(zero.exitCode, 1);
    EXPECT_NE(zero.errors.find("zero byte"), std::string::npos) << zero.errors;
    const auto unknown = RunProgram(Program("kbdhost.exe"), {"--bogus"}, folder.path());
    EXPECT_EQ(unknown.exitCode, 2);
    const auto stop = RunProgram(Program("kbdhost.exe"), {"--stop"}, folder.path());
    EXPECT_EQ(stop.exitCode, 1) << "no host runs";
}

}  // namespace
