// A module definition file (.def) as the NE writer reads it: the module's name and kind, its
// description, the attributes of its code and data segment, its heap and stack, and its exports.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ne {

// The attributes a CODE or DATA line gives a segment; all false is LOADONCALL FIXED NONSHARED,
// read-write (or execute-read) and not discardable.
struct SegmentAttributes {
    bool preload = false;
    bool moveable = false;
    bool shared = false;
    bool readOnly = false;  // EXECUTEONLY on a CODE line, READONLY on a DATA line
    bool discardable = false;
};

// What an application says of the windowing interface on its NAME line.
enum class ApplicationType { UsesWindowsApi, WindowsCompatible, NotWindowsCompatible };

// One line of EXPORTS: `NAME [=INTERNAL] @ordinal [RESIDENTNAME] [NODATA]`. The exported entry is
// the code symbol named `internalName` (the exported name itself when no `=` is given).
struct Export {
    std::string name;
    std::string internalName;
    std::uint16_t ordinal = 0;
    bool resident = false;  // its name in the resident names table, else in the non-resident one
    bool noData = false;    // the entry does not use the module's single data segment
    int line = 0;           // where the .def gives it, for messages
};

struct ModuleDefinition {
    bool library = false;  // LIBRARY (a DLL) rather than NAME (an application)
    std::string name;
    ApplicationType applicationType = ApplicationType::UsesWindowsApi;
    std::string description;
    SegmentAttributes code;
    SegmentAttributes data;
    bool singleData = false;  // SINGLE (the default of a LIBRARY) or MULTIPLE (of an application)
    std::uint16_t heapSize = 0;
    std::uint16_t stackSize = 0;
    std::vector<Export> exports;  // in the order of the file
};

// Reads the text of a module definition file. fileName only names the file in messages.
// Statements: LIBRARY or NAME (exactly one), DESCRIPTION 'text', EXETYPE WINDOWS [version],
// PROTMODE, CODE and DATA attribute lines, HEAPSIZE n, STACKSIZE n (an application's), and
// EXPORTS followed by export lines; a `;` starts a comment. Throws Error naming the file and
// line of anything else, of a duplicated ordinal or name, and of a number out of range.
ModuleDefinition ParseModuleDefinition(std::string_view text, const std::string& fileName);

}  // namespace ne
