// Modules the tests build: a library in the shape of KBDXLAT's, an application, and two small
// programs for Windows 3.1 in hand-assembled 16-bit code, run under Wine, that call KERNEL and a
// library of their own through import slots.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ne/executable.h"
#include "ne/module_definition.h"
#include "ne/symbols.h"

namespace ne::testing {

// A symbol file line by line, as `nm -P` writes it.
inline std::string SymbolLine(const std::string& name, char type, std::uint32_t value,
                              std::uint32_t size = 0) {
    static const char kDigits[] = "0123456789abcdef";
    auto hex = [](std::uint32_t number) {
        std::string text;
        do {
            text.insert(text.begin(), kDigits[number % 16]);
            number /= 16;
        } while (number != 0);
        return text;
    };
    std::string line = name + " " + type + " " + hex(value);
    if (size != 0) {
        line += " ";
        line += hex(size);
    }
    return line + "\n";
}

// Everything ne-write takes, as texts and bytes.
struct ModuleFiles {
    std::string definition;
    std::vector<std::uint8_t> code;
    std::vector<std::uint8_t> data;
    std::string symbols;
    std::uint32_t dataSize = 0;  // 0: the size of data
};

inline ModuleInputs Inputs(const ModuleFiles& files) {
    ModuleInputs inputs;
    inputs.definitionFile = "module.def";
    inputs.codeFile = "code.bin";
    inputs.dataFile = "data.bin";
    inputs.symbolFile = "symbols.txt";
    inputs.definition = ParseModuleDefinition(files.definition, inputs.definitionFile);
    inputs.code = files.code;
    inputs.data = files.data;
    inputs.dataSize =
        files.dataSize != 0 ? files.dataSize : static_cast<std::uint32_t>(files.data.size());
    inputs.symbols = ParseSymbols(files.symbols, inputs.symbolFile);
    return inputs;
}

// A library with KBDXLAT's module definition: three resident exports, entries at 0x10, 0x20 and
// 0x30 of 0x40 bytes of code, two imports of USER and one of KERNEL in its data, two words that
// take its data selector.
inline ModuleFiles Library() {
    ModuleFiles files;
    files.definition =
        "; KBDXLAT: turns escapes on the clipboard into letters.\r\n"
        "LIBRARY      KBDXLAT\r\n"
        "DESCRIPTION  'Clipboard changing DLL.'\r\n"
        "EXETYPE      WINDOWS 3.1\r\n"
        "PROTMODE\r\n"
        "CODE         PRELOAD FIXED\r\n"
        "DATA         PRELOAD MOVEABLE SINGLE\r\n"
        "HEAPSIZE     1024\r\n"
        "\r\n"
        "EXPORTS\r\n"
        "    WEP           @1 RESIDENTNAME\r\n"
        "    SETHOOKS      @2 RESIDENTNAME\r\n"
        "    REMOVEHOOKS   @3 RESIDENTNAME\r\n";
    files.code.assign(0x40, 0x90);
    files.data.assign(0x30, 0x00);
    files.data[0x2F] = 0x5A;
    files.symbols =
        SymbolLine("ne_entry", 'T', 0x00) + SymbolLine("WEP", 'T', 0x10) +
        SymbolLine("SETHOOKS", 'T', 0x20) + SymbolLine("REMOVEHOOKS", 'T', 0x30) +
        SymbolLine("__dgroup_sethooks", 't', 0x22) + SymbolLine("__dgroup_removehooks", 't', 0x32) +
        SymbolLine("__imp_USER_121", 'D', 0x10, 4) + SymbolLine("__imp_USER_234", 'd', 0x14, 4) +
        SymbolLine("__imp_KERNEL_15", 'B', 0x40, 4) + SymbolLine("hookHandle", 'b', 0x44, 2) +
        SymbolLine("_start", 'A', 0);
    files.dataSize = 0x50;
    return files;
}

// The program that proves the loader: it loads DS through a selector word, then calls KERNEL's
// _lcreat (83), _lwrite (86) and _lclose (81) through import slots to write "NE app ran\r\n" to
// result.txt, and ends through INT 21h function 4Ch.
inline ModuleFiles FileWritingApplication() {
    ModuleFiles files;
    files.definition =
        "NAME NETEST\nDESCRIPTION 'A program that writes a file'\nEXETYPE WINDOWS 3.1\n"
        "CODE PRELOAD FIXED\nDATA PRELOAD MOVEABLE MULTIPLE\nHEAPSIZE 1024\nSTACKSIZE 8192\n";
    files.code = {
        0xB8, 0xFF, 0xFF,        // 00 mov ax, DGROUP (__dgroup_start at 01)
        0x8E, 0xD8,              // 03 mov ds, ax
        0x1E,                    // 05 push ds: _lcreat(DS:0020 "result.txt", 0)
        0x68, 0x20, 0x00,        // 06 push 0020h
        0x6A, 0x00,              // 09 push 0
        0xFF, 0x1E, 0x10, 0x00,  // 0B call far [0010h]
        0x89, 0xC6,              // 0F mov si, ax: the file's handle
        0x56,                    // 11 push si: _lwrite(handle, DS:0030, 12)
        0x1E,                    // 12 push ds
        0x68, 0x30, 0x00,        // 13 push 0030h
        0x6A, 0x0C,              // 16 push 12
        0xFF, 0x1E, 0x14, 0x00,  // 18 call far [0014h]
        0x56,                    // 1C push si: _lclose(handle)
        0xFF, 0x1E, 0x18, 0x00,  // 1D call far [0018h]
        0xB8, 0x00, 0x4C,        // 21 mov ax, 4C00h
        0xCD, 0x21,              // 24 int 21h
    };
    files.data.assign(0x40, 0);
    const std::string name = "result.txt";
    const std::string text = "NE app ran\r\n";
    std::copy(name.begin(), name.end(), files.data.begin() + 0x20);
    std::copy(text.begin(), text.end(), files.data.begin() + 0x30);
    files.symbols = SymbolLine("ne_entry", 'T', 0) + SymbolLine("__dgroup_start", 't', 1) +
                    SymbolLine("__imp_KERNEL_83", 'D', 0x10, 4) +
                    SymbolLine("__imp_KERNEL_86", 'D', 0x14, 4) +
                    SymbolLine("__imp_KERNEL_81", 'D', 0x18, 4);
    return files;
}

// A library NETLIB for the next program: GETVALUE (ordinal 2, resident) gives the word "OK" from
// its own data segment, loading DS through a selector word; OTHER (ordinal 5, non-resident)
// gives "NR". Its entry (LibMain) gives 1.
inline ModuleFiles ValueLibrary() {
    ModuleFiles files;
    files.definition =
        "LIBRARY NETLIB\nDESCRIPTION 'A library that gives two words'\nEXETYPE WINDOWS 3.1\n"
        "CODE PRELOAD FIXED\nDATA PRELOAD MOVEABLE SINGLE\nHEAPSIZE 256\n"
        "EXPORTS\n  GETVALUE @2 RESIDENTNAME\n  OTHER @5\n";
    files.code = {
        0xB8, 0x01, 0x00,  // 00 ne_entry: mov ax, 1
        0xCB,              // 03 retf
        0x1E,              // 04 GETVALUE: push ds
        0xB8, 0xFF, 0xFF,  // 05 mov ax, DGROUP (__dgroup_getvalue at 06)
        0x8E, 0xD8,        // 08 mov ds, ax
        0xA1, 0x10, 0x00,  // 0A mov ax, [0010h]
        0x1F,              // 0D pop ds
        0xCB,              // 0E retf
        0xB8, 0x4E, 0x52,  // 0F OTHER: mov ax, "NR"
        0xCB,              // 12 retf
    };
    files.data.assign(0x20, 0);
    files.data[0x10] = 'O';
    files.data[0x11] = 'K';
    files.symbols = SymbolLine("ne_entry", 'T', 0) + SymbolLine("GETVALUE", 'T', 4) +
                    SymbolLine("__dgroup_getvalue", 't', 6) + SymbolLine("OTHER", 'T', 0x0F) +
                    SymbolLine("value", 'd', 0x10, 2);
    return files;
}

// NETLIB again, with a GETVALUE that takes its data segment from the classic prolog of an
// exported entry (push ds; pop ax; nop, then mov ds, ax), which the loader turns into
// mov ax, DGROUP when the entry is flagged as using the single data segment: without that flag
// (NODATA) it reads the caller's data instead.
inline ModuleFiles PrologLibrary(bool noData) {
    ModuleFiles files = ValueLibrary();
    files.definition =
        "LIBRARY NETLIB\nCODE PRELOAD FIXED\nDATA PRELOAD MOVEABLE SINGLE\n"
        "EXPORTS\n  GETVALUE @2 RESIDENTNAME";
    files.definition += noData ? " NODATA\n  OTHER @5\n" : "\n  OTHER @5\n";
    files.code = {
        0xB8, 0x01, 0x00,  // 00 ne_entry: mov ax, 1
        0xCB,              // 03 retf
        0x1E,              // 04 GETVALUE: push ds
        0x58,              // 05 pop ax
        0x90,              // 06 nop
        0x1E,              // 07 push ds
        0x8E, 0xD8,        // 08 mov ds, ax
        0xA1, 0x10, 0x00,  // 0A mov ax, [0010h]
        0x1F,              // 0D pop ds
        0xCB,              // 0E retf
        0xB8, 0x4E, 0x52,  // 0F OTHER: mov ax, "NR"
        0xCB,              // 12 retf
    };
    files.symbols = SymbolLine("ne_entry", 'T', 0) + SymbolLine("GETVALUE", 'T', 4) +
                    SymbolLine("OTHER", 'T', 0x0F) + SymbolLine("value", 'd', 0x10, 2);
    return files;
}

// The program that uses NETLIB: GETVALUE and OTHER through import slots (by ordinal), then
// through LoadLibrary (KERNEL 95) and GetProcAddress (KERNEL 50) by name, the four words written
// to result.txt: "OKNROKNR" when all four calls reached their entries.
inline ModuleFiles LibraryCallingApplication() {
    ModuleFiles files;
    files.definition =
        "NAME NECALLER\nDESCRIPTION 'A program that calls NETLIB'\nEXETYPE WINDOWS 3.1\n"
        "CODE PRELOAD FIXED\nDATA PRELOAD MOVEABLE MULTIPLE\nHEAPSIZE 1024\nSTACKSIZE 8192\n";
    files.code = {
        0xB8, 0xFF, 0xFF,        // 00 mov ax, DGROUP (__dgroup_start at 01)
        0x8E, 0xD8,              // 03 mov ds, ax
        0xFF, 0x1E, 0x10, 0x00,  // 05 call far [0010h]: NETLIB 2, GETVALUE
        0xA3, 0x40, 0x00,        // 09 mov [0040h], ax
        0xFF, 0x1E, 0x14, 0x00,  // 0C call far [0014h]: NETLIB 5, OTHER
        0xA3, 0x42, 0x00,        // 10 mov [0042h], ax
        0x1E,                    // 13 push ds: LoadLibrary(DS:0050 "NETLIB.DLL")
        0x68, 0x50, 0x00,        // 14 push 0050h
        0xFF, 0x1E, 0x18, 0x00,  // 17 call far [0018h]
        0x89, 0xC7,              // 1B mov di, ax: the library's instance
        0x57,                    // 1D push di: GetProcAddress(instance, DS:0060 "GETVALUE")
        0x1E,                    // 1E push ds
        0x68, 0x60, 0x00,        // 1F push 0060h
        0xFF, 0x1E, 0x1C, 0x00,  // 22 call far [001Ch]
        0x89, 0x06, 0x70, 0x00,  // 26 mov [0070h], ax
        0x89, 0x16, 0x72, 0x00,  // 2A mov [0072h], dx
        0xFF, 0x1E, 0x70, 0x00,  // 2E call far [0070h]
        0xA3, 0x44, 0x00,        // 32 mov [0044h], ax
        0x57,                    // 35 push di: GetProcAddress(instance, DS:006A "OTHER")
        0x1E,                    // 36 push ds
        0x68, 0x6A, 0x00,        // 37 push 006Ah
        0xFF, 0x1E, 0x1C, 0x00,  // 3A call far [001Ch]
        0x89, 0x06, 0x70, 0x00,  // 3E mov [0070h], ax
        0x89, 0x16, 0x72, 0x00,  // 42 mov [0072h], dx
        0xFF, 0x1E, 0x70, 0x00,  // 46 call far [0070h]
        0xA3, 0x46, 0x00,        // 4A mov [0046h], ax
        0x1E,                    // 4D push ds: _lcreat(DS:0078 "result.txt", 0)
        0x68, 0x78, 0x00,        // 4E push 0078h
        0x6A, 0x00,              // 51 push 0
        0xFF, 0x1E, 0x24, 0x00,  // 53 call far [0024h]
        0x89, 0xC6,              // 57 mov si, ax
        0x56,                    // 59 push si: _lwrite(handle, DS:0040, 8)
        0x1E,                    // 5A push ds
        0x68, 0x40, 0x00,        // 5B push 0040h
        0x6A, 0x08,              // 5E push 8
        0xFF, 0x1E, 0x28, 0x00,  // 60 call far [0028h]
        0x56,                    // 64 push si: _lclose(handle)
        0xFF, 0x1E, 0x2C, 0x00,  // 65 call far [002Ch]
        0xB8, 0x00, 0x4C,        // 69 mov ax, 4C00h
        0xCD, 0x21,              // 6C int 21h
    };
    files.data.assign(0x90, 0);
    auto put = [&](std::size_t at, const std::string& text) {
        std::copy(text.begin(), text.end(), files.data.begin() + static_cast<std::ptrdiff_t>(at));
    };
    put(0x40, "????????");  // the four words, until the calls give them
    // The names end with the zero bytes around them.
    put(0x50, "NETLIB.DLL");
    put(0x60, "GETVALUE");
    put(0x6A, "OTHER");
    put(0x78, "result.txt");
    files.symbols =
        SymbolLine("ne_entry", 'T', 0) + SymbolLine("__dgroup_start", 't', 1) +
        SymbolLine("__imp_NETLIB_2", 'D', 0x10, 4) + SymbolLine("__imp_NETLIB_5", 'D', 0x14, 4) +
        SymbolLine("__imp_KERNEL_95", 'D', 0x18, 4) + SymbolLine("__imp_KERNEL_50", 'D', 0x1C, 4) +
        SymbolLine("__imp_KERNEL_83", 'D', 0x24, 4) + SymbolLine("__imp_KERNEL_86", 'D', 0x28, 4) +
        SymbolLine("__imp_KERNEL_81", 'D', 0x2C, 4);
    return files;
}

}  // namespace ne::testing
