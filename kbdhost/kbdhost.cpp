// kbdhost's job: load, hook, fill the clipboard, type, unhook, unload, read the clipboard.
#include "kbdhost/kbdhost.h"

#include <cctype>
#include <cstring>
#include <limits>
#include <sstream>

#include "clipboard/clipboard.h"
#include "win16/system.h"

namespace kbdhost {
namespace {

using clipboard::OpenedClipboard;
using clipboard::PutOnClipboard;
using clipboard::TakeFromClipboard;

// KBDXLAT's exports by ordinal.
constexpr WORD kSetHooksOrdinal = 2;
constexpr WORD kRemoveHooksOrdinal = 3;
using SetHooksProc = void (*)(HWND wnd);
using RemoveHooksProc = void (*)();

// The smallest format number a user may ask for beside CF_TEXT.
constexpr UINT kFirstOtherFormat = 2;

// Works on its own copy, so callers keep the original spelling for their error messages.
std::string Lower(std::string text) {
    for (char& c : text) {
        // The cast comes first because tolower is undefined for a negative char, which a byte
        // above 127 becomes where char is signed.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// Reads a whole decimal or 0x-hexadecimal number, with an optional minus sign.
bool ReadNumber(const std::string& text, long long low, long long high, long long& value) {
    if (text.empty()) {
        return false;
    }
    std::size_t used = 0;
    try {
        // Base 0 lets the prefix choose the base: "45" and "0x2D" both give 45, while a leading
        // zero means octal, so "010" gives 8. Text that is no number, or one too large for long
        // long, throws and ends as false.
        value = std::stoll(text, &used, 0);
    } catch (const std::exception&) {
        return false;
    }
    // stoll stops at the first character it cannot use, so "12x" leaves used at 2 against a size
    // of 3 and is refused. By then value is already written; callers may rely on it only after
    // true.
    return used == text.size() && value >= low && value <= high;
}

// The order of the tests decides what a single digit means: "5" is the key of that digit, code 53,
// whereas virtual key 5 has to be written "0x5". The key is left alone when the word is not
// understood.
bool ParseKey(const std::string& word, WPARAM& key) {
    const std::string name = Lower(word);
    long long number = 0;
    if (name == "ctrl" || name == "control") {
        key = VK_CONTROL;
    } else if (name == "insert" || name == "ins") {
        key = VK_INSERT;
    } else if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0]))) {
        // The virtual key of a letter or digit is the ASCII code of its capital or digit, so "a",
        // already lowered above, gives 65.
        key = static_cast<WPARAM>(std::toupper(static_cast<unsigned char>(name[0])));
    } else if (ReadNumber(name, 0, 0xFFFF, number)) {
        key = static_cast<WPARAM>(number);
    } else {
        return false;
    }
    return true;
}

std::string FormatName(UINT format) {
    switch (format) {
        case CF_TEXT:
            return "1 (CF_TEXT)";
        case CF_OEMTEXT:
            return "7 (CF_OEMTEXT)";
        default:
            return std::to_string(format);
    }
}

// The handle of the clipboard's text now, or 0.
HGLOBAL TextHandle(HWND window) {
    // The clipboard is open only within this function. Run compares the handle it returns with an
    // earlier one and does not lock it, so closing the clipboard here does no harm.
    const OpenedClipboard clipboard(window);
    return clipboard.open() ? GetClipboardData(CF_TEXT) : 0;
}

// One line on the clipboard's formats, owner and text block.
std::string DescribeClipboard(HWND window) {
    std::ostringstream line;
    const OpenedClipboard clipboard(window);
    if (!clipboard.open()) {
        return "the clipboard cannot be opened";
    }
    line << "formats";
    // Doubles as the mark that nothing was listed: it changes to a comma with the first format, so
    // a single blank after the loop means an empty clipboard.
    std::string separator = " ";
    // Passing 0 asks for the first format and passing a format asks for the one after it; 0 comes
    // back at the end. The clipboard must stay open throughout the walk.
    for (UINT format = EnumClipboardFormats(0); format != 0;
         format = EnumClipboardFormats(format)) {
        line << separator << FormatName(format);
        separator = ", ";
    }
    if (separator == " ") {
        line << " none";
    }
    const HWND owner = GetClipboardOwner();
    line << "; owner window " << owner << (owner == window ? " (kbdhost's)" : "");
    const HGLOBAL text = GetClipboardData(CF_TEXT);
    if (text != 0) {
        line << "; text block " << GlobalSize(text) << " bytes";
    } else {
        line << "; no text";
    }
    return line.str();
}

}  // namespace

// Ctrl goes down first and comes up last, so it is held during both presses of Insert.
std::vector<KeyStroke> DefaultScript() {
    using Action = KeyStroke::Action;
    return {{VK_CONTROL, Action::Down, HC_ACTION}, {VK_INSERT, Action::Down, HC_ACTION},
            {VK_INSERT, Action::Up, HC_ACTION},    {VK_INSERT, Action::Down, HC_ACTION},
            {VK_INSERT, Action::Up, HC_ACTION},    {VK_CONTROL, Action::Up, HC_ACTION}};
}

// The script is replaced, not extended, which is how --script drops the default one. After a fault
// it holds the events read before the bad one; a text of only blanks and commas succeeds with no
// events.
bool ParseScript(const std::string& text, std::vector<KeyStroke>& script, std::string& error) {
    script.clear();
    std::string spaced = text;
    for (char& c : spaced) {
        if (c == ',') {
            c = ' ';
        }
    }
    std::istringstream events(spaced);
    std::string event;
    // Extraction skips any run of white space, so "a:down, a:up" and doubled commas give no empty
    // events.
    while (events >> event) {
        std::vector<std::string> parts;
        std::size_t start = 0;
        // Cuts at each colon and keeps empty pieces, so that a missing part is noticed later:
        // "ctrl:down:" gives three parts, the last one empty, and is refused as a hook code.
        for (std::size_t colon = event.find(':'); colon != std::string::npos;
             colon = event.find(':', start)) {
            parts.push_back(event.substr(start, colon - start));
            start = colon + 1;
        }
        parts.push_back(event.substr(start));
        // These starting values matter for the code alone: it stays HC_ACTION when the event has
        // only two parts, while key and action are set below or the event is refused.
        KeyStroke stroke{0, KeyStroke::Action::Down, HC_ACTION};
        if (parts.size() < 2 || parts.size() > 3) {
            error = "event '" + event + "' is not KEY:ACTION or KEY:ACTION:CODE";
            return false;
        }
        if (!ParseKey(parts[0], stroke.key)) {
            error = "event '" + event + "': unknown key '" + parts[0] + "'";
            return false;
        }
        const std::string action = Lower(parts[1]);
        if (action == "down") {
            stroke.action = KeyStroke::Action::Down;
        } else if (action == "up") {
            stroke.action = KeyStroke::Action::Up;
        } else if (action == "repeat") {
            stroke.action = KeyStroke::Action::Repeat;
        } else {
            error = "event '" + event + "': action must be down, up or repeat";
            return false;
        }
        if (parts.size() == 3) {
            const std::string code = Lower(parts[2]);
            long long number = 0;
            if (code == "action") {
                stroke.code = HC_ACTION;
            } else if (code == "noremove") {
                stroke.code = HC_NOREMOVE;
            } else if (ReadNumber(code, std::numeric_limits<std::int16_t>::min(),
                                  std::numeric_limits<std::int16_t>::max(), number)) {
                // The range passed to ReadNumber makes this narrowing exact.
                stroke.code = static_cast<std::int16_t>(number);
            } else {
                error = "event '" + event +
                        "': the hook code must be a number from -32768 to "
                        "32767, action or noremove";
                return false;
            }
        }
        script.push_back(stroke);
    }
    return true;
}

// Gives text that ParseScript reads back as the same event, which is why names and letters are
// written in lower case and the code as a number: HC_NOREMOVE appears as 3.
std::string DescribeKeyStroke(const KeyStroke& stroke) {
    std::string key;
    if (stroke.key == VK_CONTROL) {
        key = "ctrl";
    } else if (stroke.key == VK_INSERT) {
        // Codes 97 to 122 are lower-case letters in ASCII but other keys on the keyboard. They are
        // written as numbers, since "a" would be read back as 65: key 65 becomes "a" and key 97
        // becomes "97".
        key = "insert";
    } else if (std::isalnum(stroke.key) && !std::islower(stroke.key)) {
        key = std::string(1, static_cast<char>(std::tolower(stroke.key)));
    } else {
        key = std::to_string(stroke.key);
    }
    const char* action = stroke.action == KeyStroke::Action::Down ? "down"
                         : stroke.action == KeyStroke::Action::Up ? "up"
                                                                  : "repeat";
    return key + ":" + action + ":" + std::to_string(stroke.code);
}

LPARAM KeyFlags(KeyStroke::Action action) {
    switch (action) {
        case KeyStroke::Action::Down:
            return win16sim::kKeyPressed;
        case KeyStroke::Action::Repeat:
            return win16sim::kKeyRepeated;
        case KeyStroke::Action::Up:
            return win16sim::kKeyReleased;
    }
    // Reached only by a value outside the three enumerators, which is then treated as a press.
    return win16sim::kKeyPressed;
}

// Options are changed as the arguments are read, so after a fault they may be partly filled in. A
// later argument replaces an earlier one of the same name, and --help does not stop the checking
// of those that follow.
bool ParseArguments(const std::vector<std::string>& arguments, Options& options,
                    std::string& error) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        std::string name = argument;
        std::string value;
        bool haveValue = false;
        const std::size_t equals = argument.find('=');
        // Only the first equals sign divides, so "--library=a=b" names the file "a=b".
        if (argument.rfind("--", 0) == 0 && equals != std::string::npos) {
            name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
            haveValue = true;
        }
        // Takes the value after the equals sign or else the whole next argument, whatever it looks
        // like, and moves i past it so that the loop does not read it as an option. On failure it
        // has already set error.
        auto takeValue = [&]() {
            if (!haveValue && i + 1 < arguments.size()) {
                value = arguments[++i];
                haveValue = true;
            }
            if (!haveValue) {
                error = name + " needs a value";
            }
            return haveValue;
        };
        // A value given to an option that takes none, as in "--help=yes", falls through to the
        // unknown argument below.
        if (name == "--help" && !haveValue) {
            options.help = true;
        } else if (name == "--report" && !haveValue) {
            options.report = true;
        } else if (name == "--library") {
            if (!takeValue()) {
                return false;
            }
            // "--library=" counts as having a value, an empty one. It must be refused here because
            // an empty name in options stands for the default library.
            if (value.empty()) {
                error = "--library needs a file name";
                return false;
            }
            options.library = value;
        } else if (name == "--script") {
            // The script is parsed only once a value was found; whichever of the two fails has set
            // error.
            if (!takeValue() || !ParseScript(value, options.script, error)) {
                return false;
            }
        } else if (name == "--also-format") {
            long long format = 0;
            if (!takeValue()) {
                return false;
            }
            // The lower bound shuts out 0, which means no second format in options, and 1, which
            // is CF_TEXT and is put on the clipboard anyway.
            if (!ReadNumber(value, kFirstOtherFormat, 0xFFFF, format)) {
                error = "--also-format needs a clipboard format from 2 to 65535";
                return false;
            }
            options.secondFormat = static_cast<UINT>(format);
        } else {
            error = "unknown argument '" + argument + "'";
            return false;
        }
    }
    return true;
}

// The adjacent literals form one string that lives as long as the program, so the caller has
// nothing to free.
const char* Usage() {
    return "Usage: kbdhost [OPTION]... < INPUT > OUTPUT\n"
           "Loads the clipboard changing library KBDXLAT into a simulated Windows 3.1, hooks it\n"
           "to a window, puts standard input on the clipboard as text, types a key script and\n"
           "writes the clipboard's text to standard output. With the default script (hold Ctrl,\n"
           "press Insert twice) every SW Unicode escape \\UNICODE{0x...} becomes its code page\n"
           "1251 letter and all other text is dropped; a text without escapes comes back as it\n"
           "was. Standard input must not hold a zero byte: a clipboard text ends at its first.\n"
           "\n"
           "  --script=EVENTS      type these key events instead: separated by commas or blanks,\n"
           "                       each KEY:ACTION[:CODE] with KEY ctrl, insert, a letter, a "
           "digit\n"
           "                       or a virtual key number; ACTION down, up or repeat; CODE the\n"
           "                       hook code (a number, action or noremove; 0 if left out).\n"
           "                       Default: ctrl:down insert:down insert:up insert:down insert:up\n"
           "                       ctrl:up\n"
           "  --also-format=N      put the text on the clipboard a second time, as format N\n"
           "                       (2 to 65535), beside CF_TEXT\n"
           "  --report             write the clipboard's formats, owner and text block size to\n"
           "                       standard error before the script and after each conversion\n"
           "  --library=FILE       load exactly this library (default KBDXLAT.so, beside kbdhost\n"
           "                       or in ../lib/cyrtools from kbdhost's folder, never from the\n"
           "                       current folder); its module definition FILE with .def in\n"
           "                       place of the extension stands beside it\n"
           "  --help               show this text (--version: the version)\n"
           "\n"
           "Exit status: 0 on success, 1 when the job fails, 2 for a wrong command line.\n";
}

std::vector<std::filesystem::path> LibraryCandidates(const Options& options,
                                                     const std::filesystem::path& programFolder) {
    if (!options.library.empty()) {
        // With a folder part the loader takes the name as it is; a bare name gets the current
        // folder in front, so that the loader's own search does not apply.
        const std::filesystem::path named(options.library);
        return {named.has_parent_path() ? named : std::filesystem::path(".") / named};
    }
    // For a program in /opt/bin these are /opt/bin/KBDXLAT.so and
    // /opt/bin/../lib/cyrtools/KBDXLAT.so. Whether either exists is for Run to find out.
    return {programFolder / kDefaultLibrary,
            programFolder / kInstalledLibraryFolder / kDefaultLibrary};
}

// The input and the folder are checked before anything is loaded, so those failures need no
// clean-up. Once the hook is set, a failure is carried in done instead of returning, so that every
// such path reaches the unhooking, unloading and window destruction at the end.
bool Run(const Options& options, const std::string& input, std::string& output, std::string& report,
         std::string& error) {
    report.clear();
    const void* zero = std::memchr(input.data(), '\0', input.size());
    if (zero != nullptr) {
        error = "the input holds a zero byte at offset " +
                std::to_string(static_cast<const char*>(zero) - input.data()) +
                "; a clipboard text ends at its first zero byte, so the rest would be lost";
        return false;
    }
    // PutOnClipboard makes the same test; here it spares loading the library for nothing. The
    // largest DWORD itself is refused because the block needs one more byte for the zero.
    if (input.size() >= std::numeric_limits<DWORD>::max()) {
        error = "the input is too long for one clipboard block";
        return false;
    }
    const std::filesystem::path programFolder = win16sim::ProgramFolder();
    // Joined to an empty folder, the default name would be a relative path, and the library could
    // then come from the current folder.
    if (options.library.empty() && programFolder.empty()) {
        error = std::string("cannot load ") + kDefaultLibrary + ": kbdhost's own folder is unknown";
        return false;
    }
    const std::vector<std::filesystem::path> candidates = LibraryCandidates(options, programFolder);
    // The first candidate that exists; when none does, the first, whose failure is reported.
    std::filesystem::path path = candidates.front();
    // Needed only for the error text, to tell a file that would not load from one that was not
    // there.
    bool found = false;
    for (const auto& candidate : candidates) {
        std::error_code ignored;  // a candidate that cannot be looked at is passed over
        if (std::filesystem::is_regular_file(candidate, ignored)) {
            path = candidate;
            found = true;
            break;
        }
    }
    if (!options.library.empty() && !std::filesystem::path(options.library).has_parent_path()) {
        // A bare name is shown in full in the loader's messages.
        std::error_code unknown;  // without the current folder the loader gets ./name
        const std::filesystem::path absolute = std::filesystem::absolute(path, unknown);
        if (!unknown) {
            // Removes the "./" that LibraryCandidates put in front: /work/./X.so becomes
            // /work/X.so.
            path = absolute.lexically_normal();
        }
    }
    const std::string shown = options.library.empty() ? kDefaultLibrary : options.library;
    const HINSTANCE library = LoadLibrary(path.c_str());
    // As in Windows 3.1, a result below HINSTANCE_ERROR is an error code and not a handle, so
    // there is nothing to free.
    if (library < HINSTANCE_ERROR) {
        error = "cannot load " + shown + " (error " + std::to_string(library) +
                "): " + win16sim::LoaderMessage();
        // Two candidates exist only for the default library. The load was tried with the first, so
        // the second place searched is added to the message.
        if (!found && candidates.size() > 1) {
            error += ", nor " + candidates[1].lexically_normal().string();
        }
        return false;
    }
    const auto setHooks = reinterpret_cast<SetHooksProc>(GetProcAddress(library, kSetHooksOrdinal));
    const auto removeHooks =
        reinterpret_cast<RemoveHooksProc>(GetProcAddress(library, kRemoveHooksOrdinal));
    // The window is made only when both entry points exist, so 0 stands for either failure and the
    // library is all that has to be released below.
    const HWND window = setHooks != nullptr && removeHooks != nullptr ? CreateWindow("kbdhost") : 0;
    if (window == 0) {
        error = setHooks == nullptr || removeHooks == nullptr
                    ? shown + " exports no SETHOOKS (2) or REMOVEHOOKS (3)"
                    : "cannot create a window";
        FreeLibrary(library);
        return false;
    }
    setHooks(window);
    std::vector<UINT> formats = {CF_TEXT};
    if (options.secondFormat != 0) {
        formats.push_back(options.secondFormat);
    }
    bool done = PutOnClipboard(window, input, formats, error);
    if (done) {
        if (options.report) {
            report += "before the script: " + DescribeClipboard(window) + "\n";
        }
        // The handle before typing is the starting point for spotting conversions: a different
        // handle after an event means that the text block was replaced during it.
        HGLOBAL text = TextHandle(window);
        for (std::size_t event = 0; event < options.script.size(); ++event) {
            const KeyStroke& stroke = options.script[event];
            win16sim::KeyEvent(stroke.code, stroke.key, KeyFlags(stroke.action));
            const HGLOBAL now = TextHandle(window);
            if (now != text && options.report) {
                // Events are counted from 1 for the reader: index 3 of the default script is
                // reported as event 4, insert:down:0.
                report += "conversion at event " + std::to_string(event + 1) + " (" +
                          DescribeKeyStroke(stroke) + "): " + DescribeClipboard(window) + "\n";
            }
            // Moves on after each event, so that one replacement is reported once and not again
            // for every event after it.
            text = now;
        }
    }
    // The hook must go before the library does, or it would lead into code that is no longer
    // loaded.
    removeHooks();
    FreeLibrary(library);
    // Skipped when filling the clipboard failed, which keeps that first error. The text is read
    // after the unloading, so it is what remains on the clipboard without the library.
    done = done && TakeFromClipboard(window, output, error);
    // Comes last because TakeFromClipboard still opens the clipboard for this window.
    DestroyWindow(window);
    return done;
}

}  // namespace kbdhost
