// The module definition and symbol files as the writer reads them: what each statement gives,
// and the file and line that every mistake names.
#include <gtest/gtest.h>

#include <string>

#include "ne/error.h"
#include "ne/module_definition.h"
#include "ne/symbols.h"

namespace ne {
namespace {

TEST(ModuleDefinition, ReadsKbdxlatsDefinition) {
    ModuleDefinition definition = ParseModuleDefinition(
        "; KBDXLAT: a comment line\n"
        "LIBRARY      KBDXLAT\n"
        "DESCRIPTION  'Clipboard changing DLL.'  ; and a comment after a statement\n"
        "EXETYPE      WINDOWS 3.1\n"
        "PROTMODE\n"
        "CODE         PRELOAD FIXED\n"
        "DATA         PRELOAD MOVEABLE SINGLE\n"
        "HEAPSIZE     1024\n"
        "\n"
        "EXPORTS\n"
        "    WEP           @1 RESIDENTNAME\n"
        "    SETHOOKS      @2 RESIDENTNAME\n"
        "    REMOVEHOOKS   @3 RESIDENTNAME\n",
        "kbdxlat.def");
    EXPECT_TRUE(definition.library);
    EXPECT_EQ(definition.name, "KBDXLAT");
    EXPECT_EQ(definition.description, "Clipboard changing DLL.");
    EXPECT_TRUE(definition.code.preload);
    EXPECT_FALSE(definition.code.moveable);
    EXPECT_TRUE(definition.data.preload);
    EXPECT_TRUE(definition.data.moveable);
    EXPECT_TRUE(definition.singleData);
    EXPECT_EQ(definition.heapSize, 1024);
    EXPECT_EQ(definition.stackSize, 0);
    ASSERT_EQ(definition.exports.size(), 3u);
    const char* names[] = {"WEP", "SETHOOKS", "REMOVEHOOKS"};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(definition.exports[i].name, names[i]);
        EXPECT_EQ(definition.exports[i].internalName, names[i]);
        EXPECT_EQ(definition.exports[i].ordinal, i + 1);
        EXPECT_TRUE(definition.exports[i].resident);
        EXPECT_FALSE(definition.exports[i].noData);
        EXPECT_EQ(definition.exports[i].line, static_cast<int>(11 + i));
    }
}

TEST(ModuleDefinition, StatementsAndTheirDefaults) {
    struct Case {
        const char* text;
        bool library;
        bool singleData;
        ApplicationType type;
        std::uint16_t heap, stack;
    };
    const Case cases[] = {
        {"NAME HOST\n", false, false, ApplicationType::UsesWindowsApi, 0, 0},
        {"name Host windowcompat\nstacksize 0x2000\nheapsize 512\n", false, false,
         ApplicationType::WindowsCompatible, 512, 0x2000},
        {"NAME HOST NOTWINDOWCOMPAT\nDATA SINGLE\n", false, true,
         ApplicationType::NotWindowsCompatible, 0, 0},
        {"LIBRARY LIB INITGLOBAL\r\nDATA MULTIPLE\r\n", true, false,
         ApplicationType::UsesWindowsApi, 0, 0},
        {"LIBRARY LIB\nEXETYPE WINDOWS\nHEAPSIZE 65535\n", true, true,
         ApplicationType::UsesWindowsApi, 65535, 0},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.text);
        ModuleDefinition definition = ParseModuleDefinition(row.text, "m.def");
        EXPECT_EQ(definition.library, row.library);
        EXPECT_EQ(definition.singleData, row.singleData);
        EXPECT_EQ(definition.applicationType, row.type);
        EXPECT_EQ(definition.heapSize, row.heap);
        EXPECT_EQ(definition.stackSize, row.stack);
    }
}

TEST(ModuleDefinition, ExportLines) {
    ModuleDefinition definition = ParseModuleDefinition(
        "LIBRARY L\nEXPORTS\n"
        "  PLAIN@7\n"
        "  Outer = inner_name @ 0x10 NODATA\n"
        "  BOTH @65535 residentname nodata\n",
        "m.def");
    ASSERT_EQ(definition.exports.size(), 3u);
    EXPECT_EQ(definition.exports[0].name, "PLAIN");
    EXPECT_EQ(definition.exports[0].ordinal, 7);
    EXPECT_FALSE(definition.exports[0].resident);
    EXPECT_EQ(definition.exports[1].name, "Outer");
    EXPECT_EQ(definition.exports[1].internalName, "inner_name");
    EXPECT_EQ(definition.exports[1].ordinal, 16);
    EXPECT_TRUE(definition.exports[1].noData);
    EXPECT_EQ(definition.exports[2].ordinal, 65535);
    EXPECT_TRUE(definition.exports[2].resident);
    EXPECT_TRUE(definition.exports[2].noData);
}

TEST(ModuleDefinition, MistakesNameTheFileAndLine) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"", "m.def: neither LIBRARY nor NAME names the module"},
        {"LIBRARY\n", "m.def:1: LIBRARY needs the module's name"},
        {"LIBRARY A\nNAME B\n", "m.def:2: NAME: the module is named already"},
        {"LIBRARY A INITINSTANCE\n", "m.def:1: unknown word 'INITINSTANCE' after LIBRARY"},
        {"NAME A\nDESCRIPTION 'open\n", "m.def:2: the quoted text has no closing '"},
        {"NAME A\nDESCRIPTION plain\n", "m.def:2: the text 'plain' must stand in quotes"},
        {"NAME A\nEXETYPE OS2\n", "m.def:2: EXETYPE must be WINDOWS"},
        {"NAME A\nCODE PRELOAD SOMETIMES\n", "m.def:2: unknown CODE attribute 'SOMETIMES'"},
        {"NAME A\nCODE SINGLE\n", "m.def:2: unknown CODE attribute 'SINGLE'"},
        {"NAME A\nDATA EXECUTEONLY\n", "m.def:2: unknown DATA attribute 'EXECUTEONLY'"},
        {"NAME A\nHEAPSIZE lots\n", "m.def:2: HEAPSIZE 'lots' is not a number"},
        {"NAME A\nHEAPSIZE 65536\n", "m.def:2: HEAPSIZE 65536 is larger than 65535"},
        {"NAME A\nSTACKSIZE\n", "m.def:2: STACKSIZE takes one number"},
        {"LIBRARY A\nSTACKSIZE 4096\n", "m.def:2: STACKSIZE is for an application"},
        {"NAME A\nSEGMENTS\n", "m.def:2: unknown or unsupported statement 'SEGMENTS'"},
        {"NAME A\nIMPORTS\n", "m.def:2: unknown or unsupported statement 'IMPORTS'"},
        {"NAME A\nSTUB 'x.exe'\n", "m.def:2: unknown or unsupported statement 'STUB'"},
        {"NAME A\nEXPORTS WEP @1\n", "m.def:2: the exports start on the line after EXPORTS"},
        {"NAME A\nEXPORTS\n WEP\n", "m.def:3: export WEP has no ordinal (@n)"},
        {"NAME A\nEXPORTS\n WEP @\n", "m.def:3: the ordinal of WEP needs a number"},
        {"NAME A\nEXPORTS\n WEP @0\n", "m.def:3: export WEP: ordinal 0 names the module itself"},
        {"NAME A\nEXPORTS\n WEP @70000\n",
         "m.def:3: the ordinal of WEP 70000 is larger than 65535"},
        {"NAME A\nEXPORTS\n WEP @1 SOMETIMES\n", "m.def:3: unknown word 'SOMETIMES' in export WEP"},
        {"NAME A\nEXPORTS\n WEP = @1\n", "m.def:3: '=' needs the internal name of export WEP"},
        {"NAME A\nEXPORTS\n @1\n", "m.def:3: an export line starts with the exported name"},
        {"NAME A\nEXPORTS\n ONE @1\n\n TWO @1\n",
         "m.def:5: ordinal 1 of TWO is given already on line 3"},
        {"NAME A\nEXPORTS\n ONE @1\n one @2\n", "m.def:4: export one is given twice"},
        {"NAME A\nEXPORTS\n "
         "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWX"
         "YZABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZABCD"
         "EFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJ"
         "KLMNOPQRSTUVWXYZ @1\n",
         "m.def:3: the export name ABCDEFGHIJKLMNOP... is longer than 255 characters"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.text);
        try {
            ParseModuleDefinition(row.text, "m.def");
            ADD_FAILURE() << "read";
        } catch (const Error& error) {
            EXPECT_EQ(std::string(error.what()).substr(0, std::string(row.message).size()),
                      row.message);
        }
    }
}

TEST(Symbols, ReadsTheCodeAndDataSymbolsOfNm) {
    SymbolTable table = ParseSymbols(
        "SETHOOKS T 00000020 00000012\n"
        "helper t 30\n"
        "_start A 0\n"  // absolute: not in a segment
        "weak W 40\n"   // weak: not used
        "counter b 12 2\n"
        "__imp_USER_121 D 0010 4\r\n"
        "table R 20 10\n"
        "local d 1e\n"
        "local d 2e\n"  // the same local name from two sources
        "\n",
        "s.txt");
    EXPECT_EQ(table.size(), 6u);
    EXPECT_EQ(table.count("_start"), 0u);
    EXPECT_EQ(table.count("weak"), 0u);
    ASSERT_EQ(table["SETHOOKS"].size(), 1u);
    EXPECT_EQ(table["SETHOOKS"][0].segment, SymbolSegment::Code);
    EXPECT_EQ(table["SETHOOKS"][0].offset, 0x20u);
    EXPECT_EQ(table["SETHOOKS"][0].size, 0x12u);
    EXPECT_EQ(table["SETHOOKS"][0].line, 1);
    EXPECT_EQ(table["helper"][0].size, 0u);
    EXPECT_EQ(table["counter"][0].segment, SymbolSegment::Data);
    EXPECT_EQ(table["__imp_USER_121"][0].offset, 0x10u);
    EXPECT_EQ(table["table"][0].segment, SymbolSegment::Data);
    ASSERT_EQ(table["local"].size(), 2u);
    EXPECT_EQ(table["local"][1].offset, 0x2Eu);
    EXPECT_EQ(table["local"][1].line, 9);
}

TEST(Symbols, MistakesNameTheFileAndLine) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"ne_entry T\n", "s.txt:1: a symbol line is 'name type value [size]'"},
        {"a T 0\nb T 1 2 3\n", "s.txt:2: a symbol line is 'name type value [size]'"},
        {"a T 0\nb T 0x10\n", "s.txt:2: the value of b is not a 32-bit hexadecimal number"},
        {"a T 100000000\n", "s.txt:1: the value of a is not a 32-bit hexadecimal number"},
        {"a D 10 four\n", "s.txt:1: the size of a is not a 32-bit hexadecimal number"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.text);
        try {
            ParseSymbols(row.text, "s.txt");
            ADD_FAILURE() << "read";
        } catch (const Error& error) {
            EXPECT_EQ(std::string(error.what()), row.message);
        }
    }
}

}  // namespace
}  // namespace ne
