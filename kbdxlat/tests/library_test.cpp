// KBDXLAT as a host meets it: loaded through the simulated system's loader, hooked to a window,
// fed key events through the real hook chain and checked on the clipboard it leaves.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "win16/api.h"
#include "win16/system.h"

namespace {

using win16sim::Api;

using SetHooksProc = void (*)(HWND wnd);
using RemoveHooksProc = void (*)();
using WepProc = std::int16_t (*)(std::int16_t bSystemExit);

// One keyboard event as KEYBHOOKPROC receives it. The code comes last and defaults to HC_ACTION,
// so a row names it only when the hook code itself is under test.
struct Event {
    WPARAM key;
    LPARAM flags;
    std::int16_t code = HC_ACTION;
};

// The library reads nothing of the flags but bit 31, so to it a repeated key-down is the same as a
// first one; the repeat events below exist to pin that down.
const Event kCtrlDown{VK_CONTROL, win16sim::kKeyPressed};
const Event kCtrlRepeat{VK_CONTROL, win16sim::kKeyRepeated};
const Event kCtrlUp{VK_CONTROL, win16sim::kKeyReleased};
const Event kInsertDown{VK_INSERT, win16sim::kKeyPressed};
const Event kInsertRepeat{VK_INSERT, win16sim::kKeyRepeated};
const Event kInsertUp{VK_INSERT, win16sim::kKeyReleased};
// A key that is neither Ctrl nor Insert must leave both the Ctrl state and the Insert count alone.
const Event kLetterCDown{'C', win16sim::kKeyPressed};
const Event kLetterCUp{'C', win16sim::kKeyReleased};

// Takes the event by value, so the shared constants stay as they are.
Event WithCode(Event event, std::int16_t code) {
    event.code = code;
    return event;
}

// Traced through the hook: Ctrl down sets state to 1, the first Insert down makes count 1, its
// release changes nothing, and the second Insert down makes count 2 and converts. The conversion
// therefore belongs to the event at index 3, since this build converts on the key-down and not on
// the release.
const std::vector<Event> kGesture = {kCtrlDown,   kInsertDown, kInsertUp,
                                     kInsertDown, kInsertUp,   kCtrlUp};

// What the next hook in the chain saw and answers.
constexpr LRESULT kNextHookAnswer = 0x1234ABCD;
// Global because a hook procedure gets no context of its own through which it could reach the
// fixture; SetUp empties it for each test.
std::vector<std::string> textSeenByNextHook;

// Reads the clipboard's text straight from the system, without opening the clipboard.
std::string ClipboardText() {
    for (const auto& format : win16sim::Clipboard().formats) {
        if (format.format == CF_TEXT) {
            const auto* bytes = static_cast<const char*>(GlobalLock(format.handle));
            // The length is bounded by the block's size, so a block without a zero byte is read to
            // its end and no further.
            std::string text(bytes, strnlen(bytes, GlobalSize(format.handle)));
            GlobalUnlock(format.handle);
            return text;
        }
    }
    // A visible marker, so that a clipboard without CF_TEXT is not mistaken for one holding an
    // empty text.
    return "(no text)";
}

// Stands behind the library in the hook chain and notes what the clipboard holds when an Insert
// key-down reaches it. The sign of lParam is the released bit, so key-ups are skipped and the four
// Insert events of kGesture leave two entries.
LRESULT NextHook(std::int16_t code, WPARAM wParam, LPARAM lParam) {
    if (code >= 0 && wParam == VK_INSERT && lParam >= 0) {
        textSeenByNextHook.push_back(ClipboardText());
    }
    return kNextHookAnswer;
}

// Gives each test a reset system, two windows and a loaded library that is not hooked yet. A test
// calls setHooks itself, fills the clipboard with PutText, sends keys with Type and then inspects
// the simulated system.
class Library : public testing::Test {
  protected:
    void SetUp() override {
        win16sim::Reset();
        textSeenByNextHook.clear();
        window = CreateWindow("host");
        otherWindow = CreateWindow("another application");
        instance = LoadLibrary(KBDXLAT_PATH);
        // LoadLibrary answers a failure with a number below HINSTANCE_ERROR instead of a null
        // handle, so a comparison with zero would let errors pass. A fatal failure here also keeps
        // the test body from running.
        ASSERT_GE(instance, HINSTANCE_ERROR) << win16sim::LoaderMessage();
        // Looked up by ordinal, as a host that imports by number does; the Module tests check that
        // ordinals 2 and 3 are SETHOOKS and REMOVEHOOKS.
        setHooks = reinterpret_cast<SetHooksProc>(GetProcAddress(instance, WORD{2}));
        removeHooks = reinterpret_cast<RemoveHooksProc>(GetProcAddress(instance, WORD{3}));
        ASSERT_NE(setHooks, nullptr);
        ASSERT_NE(removeHooks, nullptr);
    }

    // Runs even when an assertion has ended the test body early.
    void TearDown() override { win16sim::Reset(); }

    // Puts text on the clipboard for a window as CF_TEXT, then each further format.
    void PutText(const std::string& text, const std::vector<UINT>& moreFormats = {}) {
        // These assertions leave only PutText when they fail, not the calling test. EmptyClipboard
        // is what makes window the clipboard's owner, which later owner checks start from.
        ASSERT_TRUE(OpenClipboard(window));
        ASSERT_TRUE(EmptyClipboard());
        std::vector<UINT> formats = {CF_TEXT};
        formats.insert(formats.end(), moreFormats.begin(), moreFormats.end());
        for (UINT format : formats) {
            // Each format needs a block of its own, because the clipboard takes over every block
            // it is given and frees it by itself. The extra byte holds the terminating zero,
            // without which the library refuses the text.
            const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, text.size() + 1);
            ASSERT_NE(block, 0);
            std::memcpy(GlobalLock(block), text.c_str(), text.size() + 1);
            GlobalUnlock(block);
            ASSERT_EQ(SetClipboardData(format, block), block);
        }
        ASSERT_TRUE(CloseClipboard());
    }

    // Types events and returns, for each, whether it converted the clipboard.
    std::vector<int> Type(const std::vector<Event>& events) {
        std::vector<int> converted;
        win16sim::Record(true);
        for (const Event& event : events) {
            // Conversions are recognised by EmptyClipboard, which the library calls only once the
            // new block is filled; a refused attempt therefore counts as none. Comparing before
            // and after each event makes the result independent of what earlier events recorded.
            const std::size_t before = Emptied();
            // The answer is checked for every event, so each test that types also checks that the
            // library hands back the next hook's result.
            EXPECT_EQ(win16sim::KeyEvent(event.code, event.key, event.flags), expectedAnswer);
            converted.push_back(Emptied() > before ? 1 : 0);
        }
        win16sim::Record(false);
        return converted;
    }

    // Looks at EmptyClipboard alone, so the locks that NextHook causes through ClipboardText while
    // the record runs do not disturb the count.
    static std::size_t Emptied() {
        std::size_t emptied = 0;
        for (const auto& call : win16sim::Recorded()) {
            emptied += call.api == Api::EmptyClipboard ? 1 : 0;
        }
        return emptied;
    }

    // The state every conversion, done or refused, leaves: the clipboard closed, no block
    // locked, and every live block one of the clipboard's.
    static void ExpectSettled() {
        // Catches a path through CONVERTCLIPBOARD that returns without undoing its steps: a
        // missing CloseClipboard, a missing GlobalUnlock, or a new block neither handed to the
        // clipboard nor freed.
        EXPECT_FALSE(win16sim::Clipboard().open);
        for (const auto& block : win16sim::Blocks()) {
            EXPECT_EQ(block.lockCount, 0u) << "block " << block.handle << " left locked";
            EXPECT_TRUE(block.onClipboard) << "block " << block.handle << " leaked";
        }
    }

    HWND window = 0;
    HWND otherWindow = 0;
    HINSTANCE instance = 0;
    SetHooksProc setHooks = nullptr;
    RemoveHooksProc removeHooks = nullptr;
    // Zero fits a chain with no hook after the library's; a test that installs NextHook sets this
    // to kNextHookAnswer before it types.
    LRESULT expectedAnswer = 0;  // what the chain after the library answers
};

// ---- the gesture ------------------------------------------------------------------------------

struct GestureCase {
    const char* name;
    std::vector<Event> events;
    // Must be as long as events. A 1 means that the clipboard was rewritten during that event,
    // even if the text came out the same.
    std::vector<int> converted;  // for each event, 1 where the clipboard is converted
};

void PrintTo(const GestureCase& c, std::ostream* out) {
    *out << c.name;
}

class Gesture : public Library, public testing::WithParamInterface<GestureCase> {};

TEST_P(Gesture, ConvertsOnTheRightKeyDowns) {
    const GestureCase& c = GetParam();
    ASSERT_EQ(c.events.size(), c.converted.size()) << "the table row is malformed";
    setHooks(window);
    PutText("\\UNICODE{0x414}");
    EXPECT_EQ(Type(c.events), c.converted);
    const bool any = std::find(c.converted.begin(), c.converted.end(), 1) != c.converted.end();
    // Rows with several conversions expect the same single letter: after the first one the text
    // holds no escape, so each later conversion puts it back unchanged.
    EXPECT_EQ(ClipboardText(), any ? "\xC4" : "\\UNICODE{0x414}");
    ExpectSettled();
}

// Short names that keep the rows of the table below readable.
const Event kI = kInsertDown;
const Event kR = kInsertRepeat;
const Event kU = kInsertUp;

// InsertHeldDown shows the counting: the presses bring count to 1, 2, 1, 2, 1, 2, since it returns
// to 0 at each conversion, so every second one converts. CtrlReleasedBetween never gets past 1,
// because a Ctrl key-up clears the count, while another key in between does not. Events with a
// negative code are invisible to the count; any code from zero up counts, so an Insert first
// peeked at with HC_NOREMOVE and then taken counts as two presses.
INSTANTIATE_TEST_SUITE_P(
    Table, Gesture,
    testing::Values(
        GestureCase{"CtrlAndInsertTwice", kGesture, {0, 0, 0, 1, 0, 0}},
        GestureCase{"InsertFourTimes",
                    {kCtrlDown, kI, kU, kI, kU, kI, kU, kI, kU},
                    {0, 0, 0, 1, 0, 0, 0, 1, 0}},
        GestureCase{
            "InsertHeldDown", {kCtrlDown, kI, kR, kR, kR, kR, kR, kU}, {0, 0, 1, 0, 1, 0, 1, 0}},
        GestureCase{"CtrlReleasedBetween",
                    {kCtrlDown, kI, kU, kCtrlUp, kCtrlDown, kI, kU},
                    {0, 0, 0, 0, 0, 0, 0}},
        GestureCase{"CountingRestartsAfterCtrlUp",
                    {kCtrlDown, kI, kCtrlUp, kCtrlDown, kI, kI},
                    {0, 0, 0, 0, 0, 1}},
        GestureCase{"OtherKeyBetween",
                    {kCtrlDown, kI, kU, kLetterCDown, kLetterCUp, kI},
                    {0, 0, 0, 0, 0, 1}},
        GestureCase{"InsertBeforeCtrlDoesNotCount", {kI, kU, kCtrlDown, kI, kU}, {0, 0, 0, 0, 0}},
        GestureCase{"InsertBeforeCtrlThenTwice", {kI, kCtrlDown, kI, kI}, {0, 0, 0, 1}},
        GestureCase{"InsertWithoutCtrl", {kI, kU, kI, kU, kI}, {0, 0, 0, 0, 0}},
        GestureCase{"InsertKeyUpsNeverCount", {kCtrlDown, kU, kU, kU, kI}, {0, 0, 0, 0, 0}},
        GestureCase{
            "CtrlAutoRepeatHolds", {kCtrlDown, kCtrlRepeat, kI, kCtrlRepeat, kI}, {0, 0, 0, 0, 1}},
        GestureCase{"CtrlRepeatAloneSetsState", {kCtrlRepeat, kI, kI}, {0, 0, 1}},
        GestureCase{
            "NegativeCodeInsertNotCounted", {kCtrlDown, kI, WithCode(kI, -1), kI}, {0, 0, 0, 1}},
        GestureCase{
            "NegativeCodeCtrlUpIgnored", {kCtrlDown, kI, WithCode(kCtrlUp, -1), kI}, {0, 0, 0, 1}},
        GestureCase{"NegativeCodeCtrlDownIgnored", {WithCode(kCtrlDown, -5), kI, kI}, {0, 0, 0}},
        GestureCase{"NoRemoveCountsLikeAction",
                    {WithCode(kCtrlDown, HC_NOREMOVE), WithCode(kI, HC_NOREMOVE),
                     WithCode(kI, HC_NOREMOVE)},
                    {0, 0, 1}},
        GestureCase{
            "PeekThenTakeCountsTwice", {kCtrlDown, WithCode(kI, HC_NOREMOVE), kI}, {0, 0, 1}},
        GestureCase{"AnyCodeFromZeroUp",
                    {WithCode(kCtrlDown, 7), WithCode(kI, 100), WithCode(kI, 32767)},
                    {0, 0, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Library, ConvertsBeforeTheKeyDownIsPassedOn) {
    // Installed before the library's hook, so that the library, hooked later, is called first and
    // NextHook sees the clipboard as the library leaves it.
    ASSERT_NE(SetWindowsHookEx(WH_KEYBOARD, NextHook, 0, GetCurrentTask()), 0u);
    setHooks(window);
    PutText("\\UNICODE{0x414}\\UNICODE{0x430}");
    expectedAnswer = kNextHookAnswer;
    EXPECT_EQ(Type(kGesture), (std::vector<int>{0, 0, 0, 1, 0, 0}));
    // The first Insert press still meets the old text and the second already meets the letters,
    // which holds only while the conversion runs before CallNextHookEx.
    EXPECT_EQ(textSeenByNextHook,
              (std::vector<std::string>{"\\UNICODE{0x414}\\UNICODE{0x430}", "\xC4\xE0"}));
}

TEST_F(Library, ReturnsTheNextHooksAnswerOnEveryPath) {
    ASSERT_NE(SetWindowsHookEx(WH_KEYBOARD, NextHook, 0, GetCurrentTask()), 0u);
    setHooks(window);
    PutText("text");
    expectedAnswer = kNextHookAnswer;
    // The events take the hook through its different branches: Ctrl down and up, an Insert that
    // only counts, one that converts, an Insert key-up, another key and negative codes. Type
    // compares the answer after each of them; which event converts is not looked at here.
    Type({kCtrlDown, kI, WithCode(kI, -1), kLetterCDown, kI, kU, kCtrlUp, WithCode(kU, -3)});
}

TEST_F(Library, PassesEachEventOnUnchanged) {
    setHooks(window);
    PutText("text");
    win16sim::Record(true);
    // One event that the library ignores for its negative code and one for a key it does not
    // handle; both must still go down the chain.
    win16sim::KeyEvent(-2, VK_INSERT, win16sim::kKeyRepeated);
    win16sim::KeyEvent(HC_NOREMOVE, 'Q', win16sim::kKeyReleased);
    win16sim::Record(false);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> passed;
    for (const auto& call : win16sim::Recorded()) {
        if (call.api == Api::CallNextHookEx) {
            passed.emplace_back(call.first, call.second);
        }
    }
    const HHOOK hook = win16sim::Hooks().at(0).handle;
    // Compared are the handle that SetWindowsHookEx gave the library and the key, the two values
    // taken from each recorded CallNextHookEx.
    EXPECT_EQ(passed, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{hook, VK_INSERT},
                                                                            {hook, 'Q'}}));
}

// Ctrl last seen pressed still counts as held after the hook was removed and set again.
TEST_F(Library, CtrlStateOutlivesRemovingTheHook) {
    setHooks(window);
    PutText("\\UNICODE{0x414}");
    // Leaves state at 1 and count at 1, half a gesture.
    Type({kCtrlDown, kI});
    removeHooks();
    EXPECT_EQ(Type({kI}), std::vector<int>{0});  // not hooked: the library sees nothing
    setHooks(window);
    // REMOVEHOOKS cleared only bHooked, so this press raises the kept count from 1 to 2 and
    // converts without a new Ctrl key-down.
    EXPECT_EQ(Type({kI}), std::vector<int>{1});
}

// ---- the conversion on the clipboard ------------------------------------------------------------

TEST_F(Library, MakesThePlatformCallsInOrder) {
    setHooks(window);
    PutText("x \\UNICODE{0x414}\\UNICODE{0x430}, y");
    // Must be read before the gesture, because the conversion empties the clipboard and this block
    // goes with it.
    const HGLOBAL hText = win16sim::Clipboard().formats.at(0).handle;
    // The first half of the gesture is typed ahead, so that the record below holds the calls of
    // the converting key press alone.
    Type({kCtrlDown, kI});
    win16sim::Record(true);
    win16sim::KeyEvent(HC_ACTION, VK_INSERT, win16sim::kKeyPressed);
    win16sim::Record(false);
    // The new block's handle is known only after the conversion; the expected calls below are
    // built from it.
    const HGLOBAL hData = win16sim::Clipboard().formats.at(0).handle;
    std::vector<std::string> calls;
    for (const auto& call : win16sim::Recorded()) {
        calls.push_back(std::string(win16sim::ApiName(call.api)) + " " +
                        std::to_string(call.first) + " " + std::to_string(call.second));
    }
    auto with = [](const char* name, std::uint32_t first, std::uint32_t second = 0) {
        return std::string(name) + " " + std::to_string(first) + " " + std::to_string(second);
    };
    const HHOOK hook = win16sim::Hooks().at(0).handle;
    // The size 3 is two letters and the zero byte, measured by a first pass of CONVERTTEXT before
    // anything is allocated. Both blocks are unlocked before EmptyClipboard, which frees the old
    // one, and before SetClipboardData gives the new one away. The clipboard is closed before the
    // event is passed on, so that the next hook can open it.
    EXPECT_EQ(calls, (std::vector<std::string>{
                         with("KeyEvent", HC_ACTION, VK_INSERT),
                         with("OpenClipboard", window),
                         with("GetClipboardData", CF_TEXT),
                         with("GlobalLock", hText),
                         with("GlobalSize", hText),
                         with("GlobalAlloc", GMEM_DDESHARE | GMEM_MOVEABLE, 3),
                         with("GlobalLock", hData),
                         with("GlobalUnlock", hData),
                         with("GlobalUnlock", hText),
                         with("EmptyClipboard", 0),
                         with("SetClipboardData", CF_TEXT, hData),
                         with("CloseClipboard", 0),
                         with("CallNextHookEx", hook, VK_INSERT),
                     }));
}

struct BlockCase {
    const char* name;
    std::string text;
    std::string expected;
};

void PrintTo(const BlockCase& c, std::ostream* out) {
    *out << c.name;
}

class NewBlock : public Library, public testing::WithParamInterface<BlockCase> {};

// The new text is the clipboard's only format, in a shared moveable block of exactly its length
// plus one, owned by the hooked window; the old text and every other format are gone.
TEST_P(NewBlock, HoldsExactlyTheNewTextAsTheOnlyFormat) {
    const BlockCase& c = GetParam();
    setHooks(window);
    // The further formats hold the same bytes in blocks of their own; they are there to show that
    // a conversion removes them along with the old text.
    PutText(c.text, {CF_OEMTEXT, 0xC001});
    // Opening without emptying leaves the owner as it was but makes another window the last one to
    // open the clipboard, so the library has to name its own window when it opens it.
    ASSERT_TRUE(OpenClipboard(otherWindow));
    ASSERT_TRUE(CloseClipboard());
    Type(kGesture);
    const auto clipboard = win16sim::Clipboard();
    ASSERT_EQ(clipboard.formats.size(), 1u);
    EXPECT_EQ(clipboard.formats[0].format, CF_TEXT);
    EXPECT_EQ(clipboard.owner, window);
    // Three blocks went in and one remains: the system freed the old ones on EmptyClipboard, and
    // the library kept nothing besides the block it handed over.
    const auto blocks = win16sim::Blocks();
    ASSERT_EQ(blocks.size(), 1u) << "the old blocks are still there";
    EXPECT_EQ(blocks[0].handle, clipboard.formats[0].handle);
    EXPECT_EQ(blocks[0].flags, GMEM_DDESHARE | GMEM_MOVEABLE);
    // Exact to the byte: two letters need a block of 3, and an empty text still gets a block of 1
    // for its zero byte.
    EXPECT_EQ(blocks[0].size, c.expected.size() + 1);
    EXPECT_EQ(ClipboardText(), c.expected);
    ExpectSettled();
}

std::string Escapes(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        // Each escape is 15 bytes long and becomes one byte, so 70000 of them make a text of
        // 1050000 bytes and a result of 70000, both more than a 16-bit length could count.
        text += "\\UNICODE{0x44f}";
    }
    return text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, NewBlock,
    testing::Values(BlockCase{"WithEscapes", "x \\UNICODE{0x414}\\UNICODE{0x430}, y", "\xC4\xE0"},
                    BlockCase{"WithoutEscapes", "Hello, world", "Hello, world"},
                    BlockCase{"LackingCodePointThenYo", "\\UNICODE{0x450}\\UNICODE{0x451}",
                              "?\xB8"},
                    BlockCase{"EmptyText", "", ""},
                    BlockCase{"Escapes256", Escapes(256), std::string(256, '\xFF')},
                    BlockCase{"Escapes70000", Escapes(70000), std::string(70000, '\xFF')},
                    BlockCase{"Plain70000", std::string(70000, 'p'), std::string(70000, 'p')}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Library, SetHooksTwiceKeepsTheFirstWindow) {
    setHooks(window);
    // Ignored as a whole, since bHooked is already 1: no second hook is installed and the stored
    // window stays the first one.
    setHooks(otherWindow);
    EXPECT_EQ(win16sim::Hooks().size(), 1u);
    PutText("\\UNICODE{0x414}");
    ASSERT_TRUE(OpenClipboard(otherWindow));
    ASSERT_TRUE(EmptyClipboard());  // the other window owns the clipboard now
    // Sixteen bytes are exactly the 15 characters of the escape and the zero byte that strcpy
    // adds.
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, 16);
    std::strcpy(static_cast<char*>(GlobalLock(block)), "\\UNICODE{0x430}");
    GlobalUnlock(block);
    SetClipboardData(CF_TEXT, block);
    CloseClipboard();
    Type(kGesture);
    // Had the second SETHOOKS replaced the window, the owner would still be otherWindow here.
    EXPECT_EQ(win16sim::Clipboard().owner, window);
    EXPECT_EQ(ClipboardText(), "\xE0");
}

TEST_F(Library, SetHooksInstallsAHookForAllTasksFromTheLibrary) {
    win16sim::Record(true);
    setHooks(window);
    win16sim::Record(false);
    const auto hooks = win16sim::Hooks();
    ASSERT_EQ(hooks.size(), 1u);
    EXPECT_EQ(hooks[0].type, WH_KEYBOARD);
    // A hook called for every task has to live in a library, so the module passed must be the
    // instance that LIBMAIN stored; the task 0 checked next is what asks for all tasks.
    EXPECT_EQ(hooks[0].module, instance);
    EXPECT_EQ(hooks[0].task, 0);
}

TEST_F(Library, RemoveHooksWithoutSetHooksDoesNothing) {
    ASSERT_NE(SetWindowsHookEx(WH_KEYBOARD, NextHook, 0, GetCurrentTask()), 0u);
    win16sim::Record(true);
    removeHooks();
    win16sim::Record(false);
    // Not even an unhook call with a zero handle is made, because REMOVEHOOKS looks at bHooked
    // first.
    EXPECT_TRUE(win16sim::Recorded().empty());
    EXPECT_EQ(win16sim::Hooks().size(), 1u);
}

TEST_F(Library, RemoveHooksTwiceUnhooksOnce) {
    setHooks(window);
    win16sim::Record(true);
    removeHooks();
    removeHooks();
    win16sim::Record(false);
    // The first call sets bHooked back to 0, so the second one makes no system call.
    ASSERT_EQ(win16sim::Recorded().size(), 1u);
    EXPECT_EQ(win16sim::Recorded()[0].api, Api::UnhookWindowsHookEx);
    EXPECT_EQ(win16sim::Recorded()[0].result, TRUE);
    EXPECT_TRUE(win16sim::Hooks().empty());
}

TEST_F(Library, SetHooksAndRemoveHooksAlternate) {
    for (int round = 0; round < 3; ++round) {
        // Taking turns between the windows shows that SETHOOKS stores a new window once
        // REMOVEHOOKS has run. Round 1 is the telling one: PutText makes window the owner, so
        // otherWindow can become owner only through the library's own OpenClipboard.
        setHooks(round % 2 == 0 ? window : otherWindow);
        PutText("\\UNICODE{0x411}");
        // The closing Ctrl key-up sets state to 0, so that the next round starts without a held
        // Ctrl.
        EXPECT_EQ(Type({kCtrlDown, kI, kI, kCtrlUp}), (std::vector<int>{0, 0, 1, 0}));
        EXPECT_EQ(win16sim::Clipboard().owner, round % 2 == 0 ? window : otherWindow);
        removeHooks();
        EXPECT_TRUE(win16sim::Hooks().empty());
    }
}

// A failed SetWindowsHookEx still leaves the library counting itself hooked.
TEST_F(Library, SetHooksCountsItselfHookedWhenTheHookFails) {
    // Only one call fails; the last setHooks of this test reaches the system again and succeeds.
    win16sim::FailCall(Api::SetWindowsHookEx);
    setHooks(window);
    EXPECT_TRUE(win16sim::Hooks().empty());
    PutText("\\UNICODE{0x414}");
    EXPECT_EQ(Type(kGesture), (std::vector<int>{0, 0, 0, 0, 0, 0}));
    win16sim::Record(true);
    setHooks(window);  // still counted hooked: does nothing
    removeHooks();     // unhooks the 0 it was given, whatever that answers
    win16sim::Record(false);
    ASSERT_EQ(win16sim::Recorded().size(), 1u);
    EXPECT_EQ(win16sim::Recorded()[0].api, Api::UnhookWindowsHookEx);
    EXPECT_EQ(win16sim::Recorded()[0].first, 0u);
    // The removeHooks above set bHooked back to 0, which lets this call install the hook after
    // all.
    setHooks(window);
    EXPECT_EQ(win16sim::Hooks().size(), 1u);
}

// ---- when the conversion cannot be done -------------------------------------------------------

struct RefusalCase {
    const char* name;
    // A plain function pointer, so the rows can use only lambdas that capture nothing. It runs
    // after PutText and before the snapshot, so what it arranges counts as the state to be
    // preserved.
    void (*arrange)(HWND window, HWND otherWindow);
    // Also the expected open state after the gesture: true only where another window holds the
    // clipboard and the library must not close it.
    bool stillOpenByOther;
    Api failing = Api::KeyEvent;  // a call made to fail during the gesture (KeyEvent: none)
    unsigned failingCall = 0;     // which one of that call, counted from the gesture's start
};

void PrintTo(const RefusalCase& c, std::ostream* out) {
    *out << c.name;
}

class Refusal : public Library, public testing::WithParamInterface<RefusalCase> {};

// The clipboard is left as it was: the same blocks, formats, owner and bytes; closed again, or
// still open for the window that held it.
TEST_P(Refusal, LeavesTheClipboardAsItWas) {
    const RefusalCase& c = GetParam();
    setHooks(window);
    PutText("\\UNICODE{0x414}", {CF_OEMTEXT});
    c.arrange(window, otherWindow);
    // The snapshot includes the owner, since a conversion that emptied the clipboard and then gave
    // up would change that too.
    const auto before = win16sim::Clipboard();
    const auto blocksBefore = win16sim::Blocks();
    std::vector<std::string> bytesBefore;
    for (const auto& format : before.formats) {
        const auto* bytes = static_cast<const char*>(GlobalLock(format.handle));
        // Copied by block size and not up to a zero byte, because one of the rows uses a text that
        // has none.
        bytesBefore.emplace_back(bytes, GlobalSize(format.handle));
        GlobalUnlock(format.handle);
    }
    // Set only now, after the snapshot's own GlobalLock calls, so that the call number counts from
    // the start of the gesture.
    win16sim::FailCall(c.failing, c.failingCall);
    EXPECT_EQ(Type(kGesture), (std::vector<int>{0, 0, 0, 0, 0, 0}));
    const auto after = win16sim::Clipboard();
    ASSERT_EQ(after.formats.size(), before.formats.size());
    for (std::size_t i = 0; i < before.formats.size(); ++i) {
        EXPECT_EQ(after.formats[i].format, before.formats[i].format);
        // The same handle is demanded, not just equal bytes: a new block with the same content
        // would mean that the clipboard was replaced.
        EXPECT_EQ(after.formats[i].handle, before.formats[i].handle);
        const auto* bytes = static_cast<const char*>(GlobalLock(after.formats[i].handle));
        EXPECT_EQ(std::string(bytes, GlobalSize(after.formats[i].handle)), bytesBefore[i]);
        GlobalUnlock(after.formats[i].handle);
    }
    EXPECT_EQ(after.owner, before.owner);
    EXPECT_EQ(after.open, c.stillOpenByOther);
    if (c.stillOpenByOther) {
        EXPECT_EQ(after.openedBy, otherWindow);
        // Closes what the row's other window opened, since ExpectSettled wants a closed clipboard.
        CloseClipboard();
    }
    const auto blocksAfter = win16sim::Blocks();
    EXPECT_EQ(blocksAfter.size(), blocksBefore.size()) << "a block was leaked or freed";
    ExpectSettled();
}

// Puts the clipboard's text in a block without a zero byte.
void UnterminatedText(HWND window, HWND) {
    OpenClipboard(window);
    // Fifteen bytes hold the escape and nothing more, so the library's search for a zero byte
    // within GlobalSize finds none. There is no EmptyClipboard here, so the CF_OEMTEXT block stays
    // beside the new text.
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, 15);
    std::memcpy(GlobalLock(block), "\\UNICODE{0x414}", 15);
    GlobalUnlock(block);
    SetClipboardData(CF_TEXT, block);
    CloseClipboard();
}

// The failing call numbers follow CONVERTCLIPBOARD, which kGesture starts once: its first
// GlobalLock is for the old text and its second for the new block, and its only GlobalAlloc makes
// that block. Each row stops the conversion at a different step, and each of those steps has its
// own cleanup before the return.
INSTANTIATE_TEST_SUITE_P(
    Table, Refusal,
    testing::Values(
        RefusalCase{"HeldOpenByAnotherWindow",
                    [](HWND, HWND other) { ASSERT_TRUE(OpenClipboard(other)); }, true},
        RefusalCase{"NoTextFormat",
                    [](HWND window, HWND) {
                        OpenClipboard(window);
                        EmptyClipboard();
                        const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, 4);
                        std::memcpy(GlobalLock(block), "abc", 4);
                        GlobalUnlock(block);
                        // The text is present only as CF_OEMTEXT while the library asks for
                        // CF_TEXT alone, so it finds nothing to convert and closes the clipboard.
                        SetClipboardData(CF_OEMTEXT, block);
                        CloseClipboard();
                    },
                    false},
        RefusalCase{"EmptyClipboard",
                    [](HWND window, HWND) {
                        OpenClipboard(window);
                        EmptyClipboard();
                        CloseClipboard();
                    },
                    false},
        RefusalCase{"TextCannotBeLocked", [](HWND, HWND) {}, false, Api::GlobalLock, 1},
        RefusalCase{"NoMemoryForTheNewBlock", [](HWND, HWND) {}, false, Api::GlobalAlloc, 1},
        RefusalCase{"MemoryExhausted",
                    [](HWND, HWND) {
                        std::uint64_t used = 0;
                        for (const auto& block : win16sim::Blocks()) {
                            used += block.size;
                        }
                        // With the limit at what is already in use, the two bytes needed for one
                        // letter and its zero byte cannot be had; here the allocation fails by
                        // itself instead of being told to.
                        win16sim::SetGlobalMemoryLimit(used);
                    },
                    false},
        RefusalCase{"NewBlockCannotBeLocked", [](HWND, HWND) {}, false, Api::GlobalLock, 2},
        RefusalCase{"TextWithoutZeroByte", UnterminatedText, false},
        RefusalCase{"HookedWindowDestroyed",
                    [](HWND window, HWND) { ASSERT_TRUE(DestroyWindow(window)); }, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the module and its entry points ----------------------------------------------------------

TEST(Module, DefinitionSaysWhatTheLoaderNeeds) {
    win16sim::Reset();
    const HINSTANCE instance = LoadLibrary(KBDXLAT_PATH);
    ASSERT_GE(instance, HINSTANCE_ERROR) << win16sim::LoaderMessage();
    const auto modules = win16sim::Modules();
    ASSERT_EQ(modules.size(), 1u);
    // A reference into the local copy modules, which therefore has to stay alive until the end of
    // the test.
    const auto& definition = modules[0].definition;
    EXPECT_EQ(definition.name, "KBDXLAT");
    EXPECT_EQ(definition.description, "Clipboard changing DLL.");
    // A heap size other than zero is what makes LIBMAIN call UnlockSegment.
    EXPECT_EQ(definition.heapSize, 1024);
    EXPECT_EQ(definition.code, "PRELOAD FIXED");
    // SINGLE gives the library one data segment for all tasks, which the gesture depends on: the
    // hook may run in whichever task gets the key, yet it has to find the same state, count and
    // window.
    EXPECT_EQ(definition.data, "PRELOAD MOVEABLE SINGLE");
    EXPECT_TRUE(definition.protectedModeOnly);
    ASSERT_EQ(definition.exports.size(), 3u);
    const char* names[] = {"WEP", "SETHOOKS", "REMOVEHOOKS"};
    // Ordinals start at 1, so the order of names fixes them. Lookup by number and by name must
    // give the same address, as a host may use either.
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(definition.exports[i].name, names[i]);
        EXPECT_EQ(definition.exports[i].ordinal, i + 1);
        EXPECT_TRUE(definition.exports[i].residentName);
        EXPECT_EQ(GetProcAddress(instance, WORD(i + 1)), GetProcAddress(instance, names[i]));
        EXPECT_NE(GetProcAddress(instance, names[i]), nullptr);
    }
    win16sim::Reset();
}

TEST(Module, HidesTheHookProcedureAndTheTextRule) {
    win16sim::Reset();
    const HINSTANCE instance = LoadLibrary(KBDXLAT_PATH);
    ASSERT_GE(instance, HINSTANCE_ERROR) << win16sim::LoaderMessage();
    EXPECT_EQ(GetProcAddress(instance, "KEYBHOOKPROC"), nullptr);
    EXPECT_EQ(GetProcAddress(instance, WORD{4}), nullptr);
    // RTLD_NOLOAD gives a handle to the object that LoadLibrary has already brought in, and null
    // if it is not there. It still adds a reference, hence the dlclose below.
    void* object = dlopen(KBDXLAT_PATH, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(object, nullptr);
    for (const char* hidden : {"KEYBHOOKPROC", "CONVERTCLIPBOARD", "CONVERTTEXT", "hKeybHook"}) {
        EXPECT_EQ(dlsym(object, hidden), nullptr) << hidden;
    }
    // Shows that the lookup works on this handle, so the nulls above mean hidden names; LIBMAIN
    // can be found here although it is not among the module's three exports.
    EXPECT_NE(dlsym(object, "LIBMAIN"), nullptr);
    dlclose(object);
    win16sim::Reset();
}

TEST(Module, LibMainTakesTheHeapAndUnlocksItsDataSegment) {
    win16sim::Reset();
    // Started before the load, because LIBMAIN runs inside LoadLibrary.
    win16sim::Record(true);
    const HINSTANCE instance = LoadLibrary(KBDXLAT_PATH);
    win16sim::Record(false);
    ASSERT_GE(instance, HINSTANCE_ERROR) << win16sim::LoaderMessage();
    const auto module = win16sim::Modules().at(0);
    std::vector<std::string> calls;
    for (const auto& call : win16sim::Recorded()) {
        calls.push_back(std::string(win16sim::ApiName(call.api)) + " " +
                        std::to_string(call.first) + " " + std::to_string(call.second) + " -> " +
                        std::to_string(call.result));
    }
    // 65535 is the -1 that LIBMAIN passes, as a 16-bit number; it stands for the current data
    // segment, whose own handle is the second value. The result 0 is the lock count left, so the
    // segment can be moved again.
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "LoadLibrary 0 0 -> " + std::to_string(instance),
                         "LIBMAIN " + std::to_string(instance) + " 1024 -> 1",
                         "UnlockSegment 65535 " + std::to_string(module.dataSegment) + " -> 0",
                     }));
    EXPECT_EQ(module.dataSegmentLocks, 0u);
    win16sim::Reset();
}

// WEP answers 1 and leaves the hook: a host must remove it first.
TEST_F(Library, WepLeavesTheHook) {
    setHooks(window);
    const auto wep = reinterpret_cast<WepProc>(GetProcAddress(instance, WORD{1}));
    ASSERT_NE(wep, nullptr);
    win16sim::Record(true);
    EXPECT_EQ(wep(WEP_FREE_DLL), 1);
    EXPECT_EQ(wep(WEP_SYSTEM_EXIT), 1);
    win16sim::Record(false);
    // WEP makes no system call for either exit reason, so the hook is still counted in the next
    // check.
    EXPECT_TRUE(win16sim::Recorded().empty());
    EXPECT_EQ(win16sim::Hooks().size(), 1u);
}

TEST_F(Library, UnloadingCallsWep) {
    setHooks(window);
    // Needed before unloading, as WEP does not unhook: a hook left behind would point into code
    // that is gone.
    removeHooks();
    win16sim::Record(true);
    FreeLibrary(instance);
    win16sim::Record(false);
    const auto& calls = win16sim::Recorded();
    // No UnhookWindowsHookEx shows up between the start of the unloading and its end; WEP is the
    // last call recorded.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].api, Api::WEP);
    EXPECT_EQ(calls[1].first, static_cast<std::uint32_t>(WEP_FREE_DLL));
    EXPECT_EQ(calls[1].result, 1);
    EXPECT_TRUE(win16sim::Modules().empty());
}

}  // namespace
