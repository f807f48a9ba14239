// The loader of the simulated system: reads a library's module definition, opens its shared
// object, calls its initialisation and exit procedures and hands out its exports.
#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <system_error>

#include "state.h"
#include "win16/api.h"
#include "win16/system.h"

using win16sim::Api;
using win16sim::detail::Begin;
using win16sim::detail::End;
using win16sim::detail::TheState;

namespace {

// LoadLibrary's error codes.
constexpr HINSTANCE kOutOfMemory = 8;
// These codes share the return type with real instances, so they must stay below HINSTANCE_ERROR,
// where LoadLibrary never places an instance.
constexpr HINSTANCE kFileNotFound = 2;
constexpr HINSTANCE kInvalidModule = 11;
constexpr HINSTANCE kInitialisationFailed = 20;

// The version of the platform that is simulated, as EXETYPE writes it (3.10).
constexpr int kWindowsMajor = 3;
// The minor version counts in hundredths, so a single digit read from a definition is scaled by
// ten before it is compared with this.
constexpr int kWindowsMinor = 10;

// The library's initialisation and exit procedures, with the types the platform calls them by.
using LibMainProc = std::int16_t (*)(HINSTANCE hInstance, WORD wDataSegment, WORD wHeapSize,
                                     LPSTR lpszCmdLine);
using WepProc = std::int16_t (*)(std::int16_t bSystemExit);

// The cast to unsigned char matters: toupper is undefined for the negative values that a signed
// char gives for bytes above 127.
std::string Upper(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

// Splits one line of a module definition into words; a quoted text ('...' or "...") is one word
// without its quotes, and a semicolon outside quotes starts a comment.
bool SplitWords(const std::string& line, std::vector<std::string>& words, bool& quoted) {
    // Both results are started afresh, so the caller can reuse them from line to line. The flag
    // says only that some word on the line was quoted, not which one.
    words.clear();
    quoted = false;
    std::size_t at = 0;
    while (at < line.size()) {
        const char c = line[at];
        if (c == ';') {
            break;
        }
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++at;
        } else if (c == '\'' || c == '"') {
            // Only the same kind of quote closes the text, so the other kind may stand inside it:
            // 'say "yes"' is the one word say "yes". A semicolon in between is kept as well.
            const std::size_t close = line.find(c, at + 1);
            if (close == std::string::npos) {
                return false;
            }
            words.push_back(line.substr(at + 1, close - at - 1));
            quoted = true;
            at = close + 1;
        } else {
            // A bare word ends at white space or a semicolon, so "@1;first" gives "@1" and the
            // rest is dropped as a comment. A quote in the middle of a bare word is an ordinary
            // character.
            std::size_t end = at;
            while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end])) &&
                   line[end] != ';') {
                ++end;
            }
            words.push_back(line.substr(at, end - at));
            at = end;
        }
    }
    return true;
}

// Reads a decimal or 0x-hexadecimal number of at most 16 bits.
bool ReadWord(const std::string& text, WORD& value) {
    std::size_t used = 0;
    unsigned long number = 0;
    try {
        // stoul throws when there are no digits or the number is too large for it, and it stops
        // quietly at the first character it cannot use. Comparing the used length with the text's
        // length is what turns down "12x", where only 2 of 3 characters were read.
        number = std::stoul(text, &used, 0);
    } catch (const std::exception&) {
        return false;
    }
    if (used != text.size() || number > 0xFFFF) {
        return false;
    }
    value = static_cast<WORD>(number);
    return true;
}

// Attributes come out in capitals with one space between them, whatever the file's spacing:
// "preload   moveable" becomes "PRELOAD MOVEABLE". With no word from first on, the result is
// empty.
std::string JoinFrom(const std::vector<std::string>& words, std::size_t first) {
    std::string joined;
    for (std::size_t i = first; i < words.size(); ++i) {
        if (!joined.empty()) {
            joined += ' ';
        }
        joined += Upper(words[i]);
    }
    return joined;
}

// Finds a library file as the loader does: a name with a slash as given, else in the program's
// folder, then in the current folder.
std::filesystem::path FindLibrary(const std::string& name) {
    if (name.find('/') != std::string::npos) {
        return name;
    }
    // The error_code overloads keep file system faults from throwing; a fault in the first look
    // just leads on to the current folder.
    std::error_code error;
    const auto folder = win16sim::ProgramFolder();
    if (!folder.empty() && std::filesystem::exists(folder / name, error)) {
        return folder / name;
    }
    // This path is returned without a look at whether anything is there; LoadLibrary checks it and
    // can then name it in its message.
    return std::filesystem::current_path(error) / name;
}

// Passes the code through, so that a refusal can store its reason and be returned in one
// expression.
HINSTANCE Refuse(HINSTANCE code, const std::string& message) {
    TheState().loaderMessage = message;
    return code;
}

// The pointer leads into the vector of modules, so it holds only until a library is loaded or
// unloaded. It must not be kept across a call into a library, which may do either.
win16sim::detail::Module* FindModule(HINSTANCE instance) {
    auto& modules = TheState().modules;
    auto module = std::find_if(modules.begin(), modules.end(), [instance](const auto& entry) {
        return entry.instance == instance;
    });
    return module == modules.end() ? nullptr : &*module;
}

// Calls a module's entry point with its own data segment as the current one.
template <typename Procedure, typename... Arguments>
std::int16_t Enter(WORD dataSegment, Procedure procedure, Arguments... arguments) {
    auto& state = TheState();
    // The caller's segment is put back afterwards rather than set to 0, because entry points nest:
    // when one library's LIBMAIN loads another, the outer one must find its own segment current
    // again once the inner one returns.
    const WORD callerSegment = state.currentDataSegment;
    state.currentDataSegment = dataSegment;
    const std::int16_t answer = procedure(arguments...);
    state.currentDataSegment = callerSegment;
    return answer;
}

}  // namespace

namespace win16sim {

// On Linux this link names the running executable. If it cannot be read, the empty path makes
// FindLibrary skip this folder.
std::filesystem::path ProgramFolder() {
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path{} : program.parent_path();
}

bool ParseModuleDefinition(const std::string& text, ModuleDefinition& definition,
                           std::string& error) {
    // Starting from an empty definition keeps values of an earlier parse out. After a fault the
    // definition holds whatever was read up to that line, so it is of use only when the answer is
    // true.
    definition = ModuleDefinition{};
    std::istringstream lines(text);
    std::string line;
    std::vector<std::string> words;
    bool quoted = false;
    bool haveLibrary = false;
    std::string section;  // EXPORTS or IMPORTS while their entries are read
    int lineNumber = 0;
    auto fail = [&](const std::string& why) {
        error = "line " + std::to_string(lineNumber) + ": " + why;
        return false;
    };
    static const std::vector<std::string> keywords = {
        "LIBRARY",  "NAME",      "DESCRIPTION", "EXETYPE", "PROTMODE", "CODE",    "DATA",
        "HEAPSIZE", "STACKSIZE", "STUB",        "EXPORTS", "IMPORTS",  "SEGMENTS"};
    while (std::getline(lines, line)) {
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!SplitWords(line, words, quoted)) {
            return fail("quoted text not closed");
        }
        if (words.empty()) {
            continue;
        }
        // The first word decides how a line is read, and a keyword wins even among exports: a line
        // starting with DATA is a statement there, not an export of that name.
        const std::string keyword = Upper(words[0]);
        const bool isKeyword =
            std::find(keywords.begin(), keywords.end(), keyword) != keywords.end();
        if (!isKeyword && section == "EXPORTS") {
            // The name keeps its case because dlsym looks for exactly this spelling;
            // GetProcAddress ignores case by itself.
            Export entry{words[0], 0, false};
            for (std::size_t i = 1; i < words.size(); ++i) {
                const std::string option = Upper(words[i]);
                if (option.size() > 1 && option[0] == '@') {
                    // "@12" gives ordinal 12. An explicit 0 is turned down because 0 marks an
                    // export without an ordinal.
                    if (!ReadWord(option.substr(1), entry.ordinal) || entry.ordinal == 0) {
                        return fail("bad ordinal " + words[i]);
                    }
                } else if (option == "RESIDENTNAME") {
                    entry.residentName = true;
                } else if (option != "NODATA" && option != "PRIVATE") {
                    return fail("unknown export option " + words[i]);
                }
            }
            // Names must differ, and so must ordinals where they are given. Two exports with @3
            // are a fault, while any number may go without an ordinal, since their zeros are not
            // compared.
            for (const auto& earlier : definition.exports) {
                if (earlier.name == entry.name ||
                    (entry.ordinal != 0 && earlier.ordinal == entry.ordinal)) {
                    return fail("export " + entry.name + " given twice");
                }
            }
            definition.exports.push_back(entry);
            continue;
        }
        if (!isKeyword && section == "IMPORTS") {
            continue;  // the simulated loader resolves imports through the shared object
        }
        if (!isKeyword) {
            return fail("unknown statement " + words[0]);
        }
        // Any keyword ends the entries of the section before it; EXPORTS and IMPORTS open a new
        // one further down.
        section.clear();
        if (keyword == "LIBRARY") {
            if (words.size() < 2) {
                return fail("LIBRARY needs a module name");
            }
            // Capitals make the name comparable: LoadLibrary recognises a library that is already
            // loaded by it.
            definition.name = Upper(words[1]);
            haveLibrary = true;
        } else if (keyword == "NAME") {
            return fail("a library is defined by LIBRARY, not NAME");
        } else if (keyword == "DESCRIPTION") {
            if (words.size() != 2 || !quoted) {
                return fail("DESCRIPTION needs one quoted text");
            }
            definition.description = words[1];
        } else if (keyword == "EXETYPE") {
            definition.exeType = JoinFrom(words, 1);
            if (words.size() < 2 || Upper(words[1]) != "WINDOWS") {
                return fail("EXETYPE must be WINDOWS");
            }
            if (words.size() > 2) {
                int major = 0;
                int minor = 0;
                char dot = 0;
                // The two numbers are read apart, not as a fraction. "3.1" gives minor 1, scaled
                // to 10, and passes; "3.11" gives 11, which exceeds 10, and is refused; "3.0"
                // stays 0 and passes.
                std::istringstream version(words[2]);
                if (!(version >> major >> dot >> minor) || dot != '.') {
                    return fail("bad Windows version " + words[2]);
                }
                if (minor < 10) {
                    minor *= 10;  // 3.1 is 3.10
                }
                if (major > kWindowsMajor || (major == kWindowsMajor && minor > kWindowsMinor)) {
                    return fail("needs Windows " + words[2] + ", later than this one");
                }
            }
        } else if (keyword == "PROTMODE") {
            definition.protectedModeOnly = true;
        } else if (keyword == "CODE") {
            definition.code = JoinFrom(words, 1);
        } else if (keyword == "DATA") {
            definition.data = JoinFrom(words, 1);
            if (definition.data.find("MULTIPLE") != std::string::npos) {
                return fail("a library has one data segment for all tasks, not MULTIPLE");
            }
        } else if (keyword == "HEAPSIZE") {
            if (words.size() != 2 || !ReadWord(words[1], definition.heapSize)) {
                return fail("HEAPSIZE needs a number of at most 65535");
            }
        } else if (keyword == "EXPORTS" || keyword == "IMPORTS") {
            section = keyword;
            if (words.size() > 1) {
                return fail(keyword + " entries go on lines of their own");
            }
        }
        // STACKSIZE, STUB and SEGMENTS are accepted and have no effect on a library here.
    }
    if (!haveLibrary) {
        lineNumber = 0;
        return fail("no LIBRARY statement");
    }
    return true;
}

namespace detail {

// The order of the steps matters. Hooks go first, so that no key event reaches a procedure of a
// library on its way out; WEP runs while the code is still open and the module still listed; then
// the object is closed and the entry removed. Addresses handed out by GetProcAddress must not be
// called afterwards.
void UnloadModule(std::size_t index) {
    auto& state = TheState();
    const HINSTANCE instance = state.modules[index].instance;
    std::erase_if(state.hooks, [instance](const auto& hook) { return hook.module == instance; });
    Module& module = state.modules[index];
    // WEP is optional and is looked for among the exports of the definition, in exactly this
    // spelling. Without it the library is closed with no call.
    auto wep = std::find_if(module.exports.begin(), module.exports.end(),
                            [](const auto& entry) { return entry.entry.name == "WEP"; });
    if (wep != module.exports.end()) {
        // The record is opened before the call and completed after it, so calls that WEP makes
        // itself come after WEP in the record.
        const std::size_t record = Begin(Api::WEP, static_cast<std::uint16_t>(WEP_FREE_DLL), 0);
        const auto procedure = reinterpret_cast<WepProc>(wep->procedure);
        End(record, Enter(module.dataSegment, procedure, WEP_FREE_DLL));
    }
    dlclose(state.modules[index].object);
    state.modules.erase(state.modules.begin() + static_cast<std::ptrdiff_t>(index));
}

}  // namespace detail
}  // namespace win16sim

// The checks run from cheap to costly: name, file, definition, then the list of loaded modules,
// and only then is the shared object opened. Each way out passes through finish, which completes
// the record begun here, so a new return must do the same.
HINSTANCE LoadLibrary(LPCSTR lpszLibFileName) {
    auto& state = TheState();
    const std::size_t record = Begin(Api::LoadLibrary, 0, 0);
    auto finish = [record](HINSTANCE answer) {
        End(record, answer);
        return answer;
    };
    if (win16sim::detail::ShouldFail(Api::LoadLibrary)) {
        return finish(Refuse(kOutOfMemory, "not enough memory to load a library"));
    }
    if (lpszLibFileName == nullptr || *lpszLibFileName == '\0') {
        return finish(Refuse(kFileNotFound, "no library named"));
    }
    const std::filesystem::path path = FindLibrary(lpszLibFileName);
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        return finish(Refuse(kFileNotFound, path.string() + ": library not found"));
    }
    std::filesystem::path definitionPath = path;
    // The definition lies beside the library and differs only in its extension: keys.so is
    // described by keys.def.
    definitionPath.replace_extension(".def");
    std::ifstream definitionFile(definitionPath, std::ios::binary);
    std::stringstream definitionText;
    if (definitionFile.is_open()) {
        definitionText << definitionFile.rdbuf();
    }
    // Only a file that cannot be opened or read stops here. An empty one goes on to the parser,
    // which refuses it for having no LIBRARY statement.
    if (!definitionFile.is_open() || definitionFile.bad()) {
        return finish(
            Refuse(kFileNotFound, definitionPath.string() + ": module definition cannot be read"));
    }
    win16sim::ModuleDefinition definition;
    std::string why;
    if (!win16sim::ParseModuleDefinition(definitionText.str(), definition, why)) {
        return finish(Refuse(kInvalidModule, definitionPath.string() + ": " + why));
    }
    // Libraries are told apart by the name in the definition, not by path, so a second file with
    // the same LIBRARY name yields the instance already loaded. LIBMAIN does not run again, and
    // each such load needs its own FreeLibrary.
    for (auto& module : state.modules) {
        if (module.definition.name == definition.name) {
            ++module.users;  // one instance of a library serves every task
            return finish(module.instance);
        }
    }

    // RTLD_NOW makes an unresolved function fail the load here instead of at its first call, and
    // RTLD_LOCAL keeps one library's symbols from satisfying those of another loaded later.
    void* object = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (object == nullptr) {
        // dlerror clears its message as it returns it, so it is called once and the result kept.
        const char* message = dlerror();
        return finish(Refuse(kInvalidModule, message != nullptr ? message : path.string()));
    }
    // The first user is counted at once; instance, data segment and locks are filled in below,
    // once the exports have been found.
    win16sim::detail::Module module{0, definition, path.string(), object, 0, 0, 1, {}};
    for (const auto& entry : definition.exports) {
        void* address = dlsym(object, entry.name.c_str());
        if (address == nullptr) {
            // The module holds the object as a bare pointer that nothing closes by itself, so each
            // refusal after dlopen has to close it.
            dlclose(object);
            return finish(Refuse(kInvalidModule, path.string() + ": export " + entry.name +
                                                     " is not in the library"));
        }
        module.exports.push_back({entry, reinterpret_cast<FARPROC>(address)});
    }
    // LIBMAIN is looked up in the object itself and need not be listed under EXPORTS. A library
    // without one is loaded and counts as started.
    auto* libMain = reinterpret_cast<LibMainProc>(dlsym(object, "LIBMAIN"));

    // FreeHandle searches a table by key, while the modules are kept in a vector, so their
    // instances are copied into a map; the values have no meaning.
    std::map<HINSTANCE, bool> instances;
    for (const auto& loaded : state.modules) {
        instances.emplace(loaded.instance, true);
    }
    do {  // values below HINSTANCE_ERROR are error codes, never instances
        // Each call moves nextInstance on, so a rejected low value is not offered again on the
        // next turn. Counting starts at 0x0100, so low values come up only after the counter has
        // passed 0xFFFF and gone back to 1.
        module.instance = win16sim::detail::FreeHandle(instances, state.nextInstance);
    } while (module.instance != 0 && module.instance < HINSTANCE_ERROR);
    if (module.instance == 0) {
        dlclose(object);
        return finish(Refuse(kOutOfMemory, "no instance handle left"));
    }
    // Segments are handed out in steps of 8, 0x1000 and then 0x1008, and the counter does not go
    // back when a library is unloaded or refuses to start.
    module.dataSegment = state.nextDataSegment;
    state.nextDataSegment = static_cast<WORD>(state.nextDataSegment + 8);
    // Setting up a local heap leaves the data segment locked, which the library may undo.
    module.dataSegmentLocks = definition.heapSize != 0 ? 1 : 0;
    // The module is listed before LIBMAIN runs, because calls made from there, such as
    // UnlockSegment on the current segment, look it up in this list.
    state.modules.push_back(std::move(module));

    if (libMain != nullptr) {
        // The values are copied out before the call: LIBMAIN may load a library itself, and a
        // growing vector would leave this reference dangling.
        const auto& loaded = state.modules.back();
        const HINSTANCE instance = loaded.instance;
        const WORD dataSegment = loaded.dataSegment;
        const WORD heapSize = loaded.definition.heapSize;
        // The parameter is a pointer to writable text, so an array is passed rather than a
        // literal. The command line is empty.
        char commandLine[] = "";
        const std::size_t call = Begin(Api::LIBMAIN, instance, heapSize);
        const std::int16_t answer =
            Enter(dataSegment, libMain, instance, dataSegment, heapSize, commandLine);
        End(call, answer);
        // A 0 from LIBMAIN means that the library declines to start. It is removed without a call
        // of WEP, and it is searched for by instance because LIBMAIN may have loaded or freed
        // others and so shifted its place.
        if (answer == 0) {
            auto& modules = state.modules;
            for (std::size_t i = 0; i < modules.size(); ++i) {
                if (modules[i].instance == instance) {
                    dlclose(modules[i].object);
                    modules.erase(modules.begin() + static_cast<std::ptrdiff_t>(i));
                    break;
                }
            }
            return finish(
                Refuse(kInitialisationFailed, path.string() + ": the library refused to start"));
        }
    }
    state.loaderMessage.clear();
    return finish(state.modules.back().instance);
}

// Undoes one LoadLibrary. The module goes only when its last user does: after two loads the first
// call just lowers the count to 1. An unknown instance changes nothing, though the call is still
// recorded.
void FreeLibrary(HINSTANCE hInstance) {
    auto& modules = TheState().modules;
    const std::size_t record = Begin(Api::FreeLibrary, hInstance, 0);
    for (std::size_t i = 0; i < modules.size(); ++i) {
        if (modules[i].instance == hInstance) {
            if (--modules[i].users == 0) {
                win16sim::detail::UnloadModule(i);
            }
            // Unloading erases the entry and moves the later ones down, so the loop must not go on
            // with this index.
            break;
        }
    }
    End(record, 0);
}

// Only exports listed in the definition can be found, not every symbol of the shared object. Case
// is ignored on both sides, so "keyproc" finds KeyProc; if two exports differ only in case, the
// later one is returned.
FARPROC GetProcAddress(HINSTANCE hInstance, LPCSTR lpszProcName) {
    FARPROC procedure = nullptr;
    const auto* module = FindModule(hInstance);
    if (module != nullptr && lpszProcName != nullptr) {
        const std::string wanted = Upper(lpszProcName);
        for (const auto& entry : module->exports) {
            if (Upper(entry.entry.name) == wanted) {
                procedure = entry.procedure;
            }
        }
    }
    win16sim::detail::Note(Api::GetProcAddress, hInstance, 0, procedure != nullptr);
    return procedure;
}

FARPROC GetProcAddress(HINSTANCE hInstance, WORD wOrdinal) {
    FARPROC procedure = nullptr;
    const auto* module = FindModule(hInstance);
    // An ordinal of 0 is turned away first, as it would otherwise match exports that have none.
    // The parser refuses repeated ordinals, so at most one entry fits.
    if (module != nullptr && wOrdinal != 0) {
        for (const auto& entry : module->exports) {
            if (entry.entry.ordinal == wOrdinal) {
                procedure = entry.procedure;
            }
        }
    }
    win16sim::detail::Note(Api::GetProcAddress, hInstance, wOrdinal, procedure != nullptr);
    return procedure;
}
