// The simulated Windows 3.1 system: global memory, text, windows, the hook chain, the clipboard,
// the module definition and the loader.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "win16/api.h"
#include "win16/system.h"

namespace {

using win16sim::Api;

// Runs the simulated calls and checks their answers, then looks behind them through the views, the
// call record and the ordered failures. The system is one shared object, so this fixture resets it
// before and after each test to keep blocks, windows, hooks and modules from leaking into the
// next. Clipboard builds on it with two windows, and Loader with a real shared library in its own
// folder. The definition parser needs no system state, so its tests use separate suites, and
// tables of named cases cover what the parser and the loader accept or refuse.
class System : public testing::Test {
  protected:
    void SetUp() override { win16sim::Reset(); }
    void TearDown() override { win16sim::Reset(); }
};

// ---- global memory ----------------------------------------------------------------------------

TEST_F(System, BlocksKeepFlagsSizeAndLockCount) {
    const HGLOBAL first = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, 10);
    const HGLOBAL second = GlobalAlloc(GMEM_FIXED, 3);
    ASSERT_NE(first, 0);
    ASSERT_NE(second, 0);
    EXPECT_NE(first, second);
    EXPECT_EQ(GlobalSize(first), 10u);
    auto* bytes = static_cast<char*>(GlobalLock(first));
    ASSERT_NE(bytes, nullptr);
    // A second lock gives the same address and only raises the count, so each lock needs its own
    // unlock before the block can be freed.
    EXPECT_EQ(GlobalLock(first), bytes);
    EXPECT_EQ(win16sim::Blocks().at(0).lockCount, 2u);
    EXPECT_EQ(win16sim::Blocks().at(0).flags, GMEM_MOVEABLE | GMEM_DDESHARE);
    // GlobalFree answers 0 when it frees and gives the handle back when it refuses, so equality
    // with the handle means failure here.
    EXPECT_EQ(GlobalFree(first), first) << "a locked block must not be freed";
    // The answer tells whether the block is still locked: the count goes from 2 to 1 and gives
    // true, then from 1 to 0 and gives false. A further unlock gives false as well.
    EXPECT_TRUE(GlobalUnlock(first));
    EXPECT_FALSE(GlobalUnlock(first));
    EXPECT_FALSE(GlobalUnlock(first)) << "unlocking an unlocked block";
    EXPECT_EQ(GlobalFree(first), 0);
    // The handle is now stale. Its size reads as 0, locking gives null and freeing it again is
    // refused, while the second block stays untouched.
    EXPECT_EQ(GlobalSize(first), 0u);
    EXPECT_EQ(GlobalLock(first), nullptr);
    EXPECT_EQ(GlobalFree(first), first);
    EXPECT_EQ(win16sim::Blocks().size(), 1u);
}

TEST_F(System, FreshBlocksAreNotClearedUnlessAsked) {
    const HGLOBAL plain = GlobalAlloc(GMEM_MOVEABLE, 4);
    const HGLOBAL cleared = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 4);
    // A block allocated without GMEM_ZEROINIT is filled with 0xCC, so code that counts on zeroed
    // memory shows up. memcmp is used because a string comparison would stop at the first zero
    // byte.
    EXPECT_EQ(std::memcmp(GlobalLock(plain), "\xCC\xCC\xCC\xCC", 4), 0);
    EXPECT_EQ(std::memcmp(GlobalLock(cleared), "\0\0\0\0", 4), 0);
}

TEST_F(System, AllocationFailsWithoutMemory) {
    EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 0), 0);
    win16sim::SetGlobalMemoryLimit(100);
    const HGLOBAL most = GlobalAlloc(GMEM_MOVEABLE, 60);
    ASSERT_NE(most, 0);
    // With 60 bytes in use, 41 more would make 101 and are refused, while 40 more make exactly 100
    // and fit, so the limit itself is allowed.
    EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 41), 0);
    EXPECT_NE(GlobalAlloc(GMEM_MOVEABLE, 40), 0);
    // Freeing gives the 60 bytes back: 40 remain in use, and another 60 reach the limit again.
    GlobalFree(most);
    EXPECT_NE(GlobalAlloc(GMEM_MOVEABLE, 60), 0);
}

TEST_F(System, OrderedFailuresHitTheNthCall) {
    // The order counts calls from here on. The first lock takes it from 2 to 1, the second takes
    // it to 0 and fails, and the order is then gone, so the third lock works. Two of three locks
    // succeed, hence the count of 2.
    win16sim::FailCall(Api::GlobalLock, 2);
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 1);
    EXPECT_NE(GlobalLock(block), nullptr);
    EXPECT_EQ(GlobalLock(block), nullptr);
    EXPECT_NE(GlobalLock(block), nullptr);
    EXPECT_EQ(win16sim::Blocks().at(0).lockCount, 2u) << "a failed lock must not count";
}

TEST_F(System, TextCallsMeasureAndCopy) {
    EXPECT_EQ(lstrlen("Hello"), 5);
    EXPECT_EQ(lstrlen(""), 0);
    EXPECT_EQ(lstrlen(nullptr), 0);
    // 32767 is the largest length a signed 16-bit result can hold; one character more is answered
    // with -1.
    EXPECT_EQ(lstrlen(std::string(32767, 'a').c_str()), 32767);
    EXPECT_EQ(lstrlen(std::string(32768, 'a').c_str()), -1);
    char buffer[8] = "xxxxxxx";
    EXPECT_EQ(lstrcpy(buffer, "abc"), buffer);
    // All eight bytes are compared, the literal's own terminator included, to show that the copy
    // writes four bytes and leaves the rest of the buffer alone.
    EXPECT_EQ(std::memcmp(buffer, "abc\0xxx", 8), 0);
    EXPECT_EQ(lstrcpy(nullptr, "abc"), nullptr);
    EXPECT_EQ(lstrcpy(buffer, nullptr), nullptr);
}

// ---- windows and the clipboard ----------------------------------------------------------------

class Clipboard : public System {
  protected:
    void SetUp() override {
        // The reset must come first, because it would wipe out windows created before it.
        System::SetUp();
        first = CreateWindow("first");
        second = CreateWindow("second");
    }

    // Makes a block that holds the text and its terminator and leaves it unlocked. The block is
    // the caller's until SetClipboardData accepts it.
    static HGLOBAL Text(const char* text) {
        const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, std::strlen(text) + 1);
        std::strcpy(static_cast<char*>(GlobalLock(block)), text);
        GlobalUnlock(block);
        return block;
    }

    HWND first = 0;
    HWND second = 0;
};

TEST_F(Clipboard, OpensForOneWindowAtATime) {
    EXPECT_NE(first, second);
    EXPECT_TRUE(OpenClipboard(first));
    EXPECT_FALSE(OpenClipboard(second));
    EXPECT_TRUE(OpenClipboard(first)) << "the window that holds it may open it again";
    // Opening twice is not counted, so one close ends it and the next finds nothing open.
    EXPECT_TRUE(CloseClipboard());
    EXPECT_FALSE(CloseClipboard());
    EXPECT_TRUE(OpenClipboard(second));
    EXPECT_TRUE(CloseClipboard());
    EXPECT_FALSE(OpenClipboard(0x7777)) << "no such window";
}

TEST_F(Clipboard, EmptyingDiscardsEveryFormatAndMakesTheOpenerOwner) {
    ASSERT_TRUE(OpenClipboard(first));
    // SetClipboardData does not set an owner. Emptying does, and the owner check further down
    // depends on this call.
    EmptyClipboard();
    const HGLOBAL text = Text("text");
    const HGLOBAL oem = Text("oem");
    EXPECT_EQ(SetClipboardData(CF_TEXT, text), text);
    EXPECT_EQ(SetClipboardData(CF_OEMTEXT, oem), oem);
    EXPECT_EQ(GlobalFree(text), text) << "the clipboard's block belongs to the clipboard";
    EXPECT_EQ(CountClipboardFormats(), 2);
    // Asking with 0 starts the walk and asking with a format gives the one after it, in the order
    // they were set: CF_TEXT, CF_OEMTEXT, then 0 for the end.
    EXPECT_EQ(EnumClipboardFormats(0), CF_TEXT);
    EXPECT_EQ(EnumClipboardFormats(CF_TEXT), CF_OEMTEXT);
    EXPECT_EQ(EnumClipboardFormats(CF_OEMTEXT), 0);
    EXPECT_EQ(GetClipboardOwner(), first);
    CloseClipboard();
    EXPECT_EQ(GetClipboardData(CF_TEXT), 0) << "data is given only while open";

    ASSERT_TRUE(OpenClipboard(second));
    // The data outlives the close, so another window reads the same handle. Ownership passes to
    // that window when it empties the clipboard, not when it opens it.
    EXPECT_EQ(GetClipboardData(CF_TEXT), text);
    EXPECT_TRUE(EmptyClipboard());
    EXPECT_EQ(GetClipboardOwner(), second);
    EXPECT_EQ(CountClipboardFormats(), 0);
    EXPECT_TRUE(win16sim::Blocks().empty()) << "emptying frees the blocks";
    CloseClipboard();
}

TEST_F(Clipboard, SettingAFormatAgainReplacesItsBlock) {
    ASSERT_TRUE(OpenClipboard(first));
    const HGLOBAL old = Text("old");
    const HGLOBAL fresh = Text("new");
    SetClipboardData(CF_TEXT, old);
    EXPECT_EQ(SetClipboardData(CF_TEXT, fresh), fresh);
    EXPECT_EQ(GetClipboardData(CF_TEXT), fresh);
    EXPECT_EQ(GlobalSize(old), 0u) << "the replaced block is freed";
    // The block already serves CF_TEXT. Under two formats it would be freed through one entry
    // while the other still named it.
    EXPECT_EQ(SetClipboardData(CF_OEMTEXT, fresh), 0) << "one block cannot be two formats";
    EXPECT_EQ(SetClipboardData(CF_OEMTEXT, 0x6666), 0) << "no such block";
    CloseClipboard();
    const HGLOBAL late = Text("late");
    EXPECT_EQ(SetClipboardData(CF_OEMTEXT, late), 0) << "the clipboard is closed";
    // An answer of 0 means the block was really freed, which GlobalFree refuses for a block on the
    // clipboard.
    EXPECT_EQ(GlobalFree(late), 0) << "a refused block stays the caller's";
}

TEST_F(Clipboard, DestroyingAWindowClosesItsClipboardAndEndsItsOwnership) {
    ASSERT_TRUE(OpenClipboard(first));
    EmptyClipboard();
    // The window goes while it both holds the clipboard open and owns it, so both ties must be
    // cut. Otherwise a dead handle would keep other windows out.
    EXPECT_TRUE(DestroyWindow(first));
    EXPECT_FALSE(win16sim::Clipboard().open);
    EXPECT_EQ(GetClipboardOwner(), 0);
    EXPECT_FALSE(IsWindow(first));
    EXPECT_FALSE(DestroyWindow(first));
    EXPECT_FALSE(OpenClipboard(first));
}

// ---- the hook chain ---------------------------------------------------------------------------

std::vector<char> visited;

LRESULT HookA(std::int16_t code, WPARAM wParam, LPARAM lParam);
LRESULT HookB(std::int16_t code, WPARAM wParam, LPARAM lParam);
// A hook procedure is not told its own handle, yet CallNextHookEx needs it to find the next hook.
// The handles are therefore kept here, where the procedures can reach them.
HHOOK hookA = 0;
HHOOK hookB = 0;

LRESULT HookA(std::int16_t code, WPARAM wParam, LPARAM lParam) {
    visited.push_back('A');
    // HookA adds 1 and HookB adds 10, so the final answer shows which hooks ran.
    return CallNextHookEx(hookA, code, wParam, lParam) + 1;
}

LRESULT HookB(std::int16_t code, WPARAM wParam, LPARAM lParam) {
    visited.push_back('B');
    return CallNextHookEx(hookB, code, wParam, lParam) + 10;
}

TEST_F(System, HooksRunNewestFirstAndTheChainEndAnswersZero) {
    visited.clear();
    EXPECT_EQ(win16sim::KeyEvent(HC_ACTION, 'A', win16sim::kKeyPressed), 0);
    hookA = SetWindowsHookEx(WH_KEYBOARD, HookA, 0, GetCurrentTask());
    hookB = SetWindowsHookEx(WH_KEYBOARD, HookB, 0, GetCurrentTask());
    ASSERT_NE(hookA, 0u);
    ASSERT_NE(hookB, 0u);
    // HookB is newer and runs first, then passes the event to HookA. HookA gets 0 from the end of
    // the chain and returns 1, and HookB makes that 11.
    EXPECT_EQ(win16sim::KeyEvent(HC_ACTION, 'A', win16sim::kKeyPressed), 11);
    EXPECT_EQ(visited, (std::vector<char>{'B', 'A'}));
    EXPECT_TRUE(UnhookWindowsHookEx(hookB));
    EXPECT_FALSE(UnhookWindowsHookEx(hookB));
    EXPECT_EQ(win16sim::KeyEvent(HC_ACTION, 'A', win16sim::kKeyPressed), 1);
    EXPECT_EQ(CallNextHookEx(hookB, HC_ACTION, 'A', 0), 0) << "a removed hook has no next";
}

TEST_F(System, HooksForAllTasksMustLiveInALibrary) {
    // A task of 0 means all tasks, which requires the instance of a loaded library. No module is
    // loaded here, so the hook is refused.
    EXPECT_EQ(SetWindowsHookEx(WH_KEYBOARD, HookA, 0, 0), 0u);
    EXPECT_EQ(SetWindowsHookEx(7, HookA, 0, GetCurrentTask()), 0u) << "only keyboard hooks";
    EXPECT_EQ(SetWindowsHookEx(WH_KEYBOARD, nullptr, 0, GetCurrentTask()), 0u);
    EXPECT_TRUE(win16sim::Hooks().empty());
}

// ---- the module definition --------------------------------------------------------------------

struct DefinitionCase {
    const char* name;
    std::string text;
    bool valid;
};

// GoogleTest finds this overload by the argument's type and prints the case name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const DefinitionCase& c, std::ostream* out) {
    *out << c.name;
}

class Definition : public testing::TestWithParam<DefinitionCase> {};

TEST_P(Definition, IsReadOrRefused) {
    win16sim::ModuleDefinition definition;
    std::string error;
    EXPECT_EQ(win16sim::ParseModuleDefinition(GetParam().text, definition, error), GetParam().valid)
        << error;
    // The error text must be empty exactly when the definition is accepted, so a refusal always
    // comes with a reason.
    EXPECT_EQ(error.empty(), GetParam().valid);
}

// The last argument turns each case name into part of the test name, so names must be unique and
// hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Table, Definition,
    testing::Values(DefinitionCase{"Minimal", "LIBRARY X\n", true},
                    DefinitionCase{
                        "Full",
                        "; comment\nLIBRARY x ; trailing\r\nDESCRIPTION 'a; b'\nEXETYPE WINDOWS "
                        "3.10\nPROTMODE\nCODE PRELOAD FIXED\nDATA MOVEABLE SINGLE\nHEAPSIZE "
                        "0x400\nSTUB 'WINSTUB.EXE'\nEXPORTS\n  A @1 RESIDENTNAME\n  B\n  C @3 "
                        "NODATA\nIMPORTS\n  X.Y\n",
                        true},
                    DefinitionCase{"NoLibrary", "DESCRIPTION 'x'\n", false},
                    DefinitionCase{"NameIsForPrograms", "NAME X\n", false},
                    DefinitionCase{"UnclosedQuote", "LIBRARY X\nDESCRIPTION 'x\n", false},
                    DefinitionCase{"LaterWindows", "LIBRARY X\nEXETYPE WINDOWS 4.0\n", false},
                    DefinitionCase{"NotWindows", "LIBRARY X\nEXETYPE OS2\n", false},
                    DefinitionCase{"MultipleData", "LIBRARY X\nDATA MULTIPLE\n", false},
                    DefinitionCase{"HeapTooBig", "LIBRARY X\nHEAPSIZE 65536\n", false},
                    DefinitionCase{"BadOrdinal", "LIBRARY X\nEXPORTS\n A @x\n", false},
                    DefinitionCase{"OrdinalTwice", "LIBRARY X\nEXPORTS\n A @1\n B @1\n", false},
                    DefinitionCase{"NameTwice", "LIBRARY X\nEXPORTS\n A @1\n A @2\n", false},
                    DefinitionCase{"UnknownOption", "LIBRARY X\nEXPORTS\n A @1 FAST\n", false},
                    DefinitionCase{"StrayWord", "LIBRARY X\nA @1\n", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DefinitionContent, KeepsWhatTheLoaderUses) {
    win16sim::ModuleDefinition definition;
    std::string error;
    ASSERT_TRUE(win16sim::ParseModuleDefinition(
        "LIBRARY mod\nDESCRIPTION \"A module.\"\nDATA PRELOAD MOVEABLE SINGLE\nHEAPSIZE 0x400\n"
        "EXPORTS\n  WEP @1 RESIDENTNAME\n  OTHER\n",
        definition, error))
        << error;
    // The name is stored in capitals whatever the case in the text, while the description loses
    // its quotes but keeps its case.
    EXPECT_EQ(definition.name, "MOD");
    EXPECT_EQ(definition.description, "A module.");
    EXPECT_EQ(definition.data, "PRELOAD MOVEABLE SINGLE");
    EXPECT_EQ(definition.heapSize, 1024);
    ASSERT_EQ(definition.exports.size(), 2u);
    EXPECT_EQ(definition.exports[0].ordinal, 1);
    EXPECT_TRUE(definition.exports[0].residentName);
    EXPECT_EQ(definition.exports[1].name, "OTHER");
    // An export without an ordinal is stored with 0.
    EXPECT_EQ(definition.exports[1].ordinal, 0);
}

// ---- the loader -------------------------------------------------------------------------------

using GivenProc = std::int16_t (*)(std::int16_t which);
using SetHookProc = HHOOK (*)(HINSTANCE instance);

// The tests fetch GIVEN by ordinal 2 and SETHOOK by ordinal 3, so these numbers and the lookups
// must change together.
const char* const kExports =
    "EXPORTS\n  WEP @1 RESIDENTNAME\n  GIVEN @2 RESIDENTNAME\n  SETHOOK @3\n";

// A copy of the test library in a fresh folder, with a module definition of the test's own.
class Loader : public System {
  protected:
    void SetUp() override {
        System::SetUp();
        // The process number and the test name keep parallel runs apart. Names of table tests
        // contain a slash, which is why the folder is made with create_directories.
        folder = std::filesystem::temp_directory_path() /
                 ("win16-loader-" + std::to_string(::getpid()) + "-" +
                  testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        library = folder / "TESTMOD.so";
        std::filesystem::copy_file(TEST_MODULE_PATH, library);
    }

    void TearDown() override {
        // The reset unloads the library before its file is deleted.
        System::TearDown();
        std::filesystem::remove_all(folder);
    }

    void WriteDefinition(const std::string& text) {
        std::ofstream file(folder / "TESTMOD.def", std::ios::binary);
        file << text;
        ASSERT_TRUE(file.good());
    }

    std::filesystem::path folder;
    std::filesystem::path library;
};

TEST_F(Loader, CallsLibMainOnceAndWepAtTheLastFree) {
    WriteDefinition("LIBRARY TESTMOD\nHEAPSIZE 2048\n" + std::string(kExports));
    const HINSTANCE instance = LoadLibrary(library.c_str());
    ASSERT_GE(instance, HINSTANCE_ERROR) << win16sim::LoaderMessage();
    // WORD{2} selects the lookup by ordinal. The lookup by name below must find the same function
    // although it is written in small letters.
    const auto given = reinterpret_cast<GivenProc>(GetProcAddress(instance, WORD{2}));
    ASSERT_NE(given, nullptr);
    EXPECT_EQ(reinterpret_cast<FARPROC>(given), GetProcAddress(instance, "given"));
    // Modules returns a temporary vector, so the entry is copied and not bound by reference.
    const auto module = win16sim::Modules().at(0);
    EXPECT_EQ(given(0), static_cast<std::int16_t>(instance));
    EXPECT_EQ(given(1), static_cast<std::int16_t>(module.dataSegment));
    EXPECT_EQ(given(2), 2048);
    EXPECT_EQ(module.dataSegmentLocks, 1u) << "LIBMAIN left its segment locked";
    EXPECT_EQ(GetProcAddress(instance, "LIBMAIN"), nullptr) << "LIBMAIN is not exported";
    EXPECT_EQ(GetProcAddress(instance, WORD{4}), nullptr);

    // The record covers the second load alone, so a LIBMAIN entry in it would mean that the
    // library was started again.
    win16sim::Record(true);
    EXPECT_EQ(LoadLibrary(library.c_str()), instance) << "one instance serves every user";
    win16sim::Record(false);
    for (const auto& call : win16sim::Recorded()) {
        EXPECT_NE(call.api, Api::LIBMAIN) << "LIBMAIN runs once";
    }
    // Two loads made two users. The first free leaves one, so the library is still there to be
    // asked how often WEP ran.
    FreeLibrary(instance);
    EXPECT_EQ(given(3), 0) << "WEP before the last user went";
    win16sim::Record(true);
    FreeLibrary(instance);
    win16sim::Record(false);
    EXPECT_TRUE(win16sim::Modules().empty());
    // The two records are the FreeLibrary call and the WEP call it causes. The log is used because
    // the library can no longer be asked.
    ASSERT_EQ(win16sim::Recorded().size(), 2u);
    EXPECT_EQ(win16sim::Recorded()[1].api, Api::WEP);
}

TEST_F(Loader, UnloadingTakesTheLibrarysHooksAway) {
    WriteDefinition("LIBRARY TESTMOD\n" + std::string(kExports));
    const HINSTANCE instance = LoadLibrary(library.c_str());
    ASSERT_GE(instance, HINSTANCE_ERROR) << win16sim::LoaderMessage();
    const auto setHook = reinterpret_cast<SetHookProc>(GetProcAddress(instance, WORD{3}));
    ASSERT_NE(setHook(instance), 0u);
    // The library's HOOK passes handle 0 to CallNextHookEx, which finds no such hook and answers
    // 0; HOOK adds 1.
    EXPECT_EQ(win16sim::KeyEvent(HC_ACTION, 'A', win16sim::kKeyPressed), 1);
    FreeLibrary(instance);
    // A hook left behind would point into a library that is gone, and the next key event would
    // call it.
    EXPECT_TRUE(win16sim::Hooks().empty());
    EXPECT_EQ(win16sim::KeyEvent(HC_ACTION, 'A', win16sim::kKeyPressed), 0);
}

struct LoadCase {
    const char* name;
    std::string definition;  // empty: no module definition beside the library
    HINSTANCE expected;
};

void PrintTo(const LoadCase& c, std::ostream* out) {
    *out << c.name;
}

class LoadRefused : public Loader, public testing::WithParamInterface<LoadCase> {};

TEST_P(LoadRefused, WithAnErrorCodeAndAMessage) {
    if (!GetParam().definition.empty()) {
        WriteDefinition(GetParam().definition);
    }
    EXPECT_EQ(LoadLibrary(library.c_str()), GetParam().expected);
    EXPECT_FALSE(win16sim::LoaderMessage().empty());
    // A refused load must leave no module behind, even in the case where LIBMAIN had already run
    // and said no.
    EXPECT_TRUE(win16sim::Modules().empty());
}

// The last case uses the heap size at which the test library's LIBMAIN returns 0. The others fail
// before that, over the definition or its exports.
INSTANTIATE_TEST_SUITE_P(
    Table, LoadRefused,
    testing::Values(LoadCase{"NoDefinition", "", 2},
                    LoadCase{"BadDefinition", "NAME TESTMOD\n", 11},
                    LoadCase{"ExportMissing", "LIBRARY TESTMOD\nEXPORTS\n  NOSUCH @1\n", 11},
                    LoadCase{"LibMainRefuses", "LIBRARY TESTMOD\nHEAPSIZE 4321\n", 20}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Loader, MissingLibraryIsFileNotFound) {
    EXPECT_EQ(LoadLibrary((folder / "NOSUCH.so").c_str()), 2);
    EXPECT_EQ(LoadLibrary(""), 2);
    EXPECT_EQ(LoadLibrary(nullptr), 2);
}

TEST_F(Loader, NameWithoutSlashIsLookedForInTheCurrentFolder) {
    WriteDefinition("LIBRARY TESTMOD\n" + std::string(kExports));
    // The current folder belongs to the whole process, so it is put back right after the load and
    // before the check.
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    const HINSTANCE instance = LoadLibrary("TESTMOD.so");
    std::filesystem::current_path(previous);
    EXPECT_GE(instance, HINSTANCE_ERROR) << win16sim::LoaderMessage();
}

}  // namespace
