// The Windows installer under Wine, as a user's machine sees it: a silent install (/S) into
// Program Files; the files, the Start-menu entries and the registry values it made; kbdtray
// started from where it was installed, making one conversion; then a silent uninstall while
// kbdtray runs, which ends it first, and nothing of the installation left afterwards.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, whose types it uses.
#include <shlobj.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/version.h"
#include "kbdhost/tray.h"
#include "kbdhost/win32_host.h"
#include "runner.h"

namespace {

namespace fs = std::filesystem;
using wintest::Program;
using wintest::ProgramFolder;
using wintest::RunProgram;
using wintest::TemporaryFolder;

// Long enough for a Wine that starts programs slowly; a hung program fails the test instead.
constexpr DWORD kStartMilliseconds = 20000;
constexpr DWORD kEndMilliseconds = 20000;
// The uninstaller copies itself into the temporary folder, starts the copy and ends; the copy
// removes the files. A minute covers both under a loaded Wine.
constexpr DWORD kUninstallMilliseconds = 60000;

constexpr char kUninstallKey[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\cyrtools";
constexpr char kRunKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

const std::string kEscaped = "x \\UNICODE{0x414}\\UNICODE{0x430}, y";
const std::string kLetters = "\xC4\xE0";  // code page 1251 for the two escapes
const std::vector<std::string> kConvert = {"ctrl:down",   "insert:down", "insert:up",
                                           "insert:down", "insert:up",   "ctrl:up"};

// Every file the installer puts into its folder, relative to it.
std::vector<std::string> InstalledFiles() {
    std::vector<std::string> files = {"wmill.exe",
                                      "swconv.exe",
                                      "texcopy.exe",
                                      "kbdhost.exe",
                                      "kbdtray.exe",
                                      "KBDXLAT.dll",
                                      "translit-1251.dic",
                                      "translit-1251.utf8.txt",
                                      "README.txt",
                                      "wmill.doc",
                                      "user-guide.txt",
                                      "examples\\PRIMER.TXT",
                                      "examples\\escaped.txt",
                                      "examples\\sample-1251.txt",
                                      "dos\\SWCONV.COM",
                                      "dos\\TEXCOPY.COM",
                                      "uninstall.exe"};
    if constexpr (sizeof(void*) == 8) {  // the 32-bit companion of the 64-bit hosts
        files.push_back("x86\\kbdhost.exe");
        files.push_back("x86\\KBDXLAT.dll");
    }
    return files;
}

// The Start-menu entries, each with the name of the file it starts.
struct MenuEntry {
    const char* link;
    const char* target;
};
constexpr MenuEntry kMenuEntries[] = {{"kbdtray.lnk", "kbdtray.exe"},
                                      {"User guide.lnk", "user-guide.txt"},
                                      {"Uninstall cyrtools.lnk", "uninstall.exe"}};

// The file's name in double quotes, as the registry holds a program to start.
std::string Quoted(const fs::path& file) {
    std::string quoted = "\"";  // built by appends: GCC 12 warns wrongly on operator+ here
    quoted += file.string();
    quoted += '"';
    return quoted;
}

// The environment variable name's value; empty when it is not set.
std::string Environment(const char* name) {
    char value[MAX_PATH] = "";
    const DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
    return length > 0 && length < sizeof value ? value : "";
}

// The installer of this build, which cmake/WindowsInstaller.cmake makes in the build folder,
// above the programs' folder.
fs::path InstallerFile() {
    std::string name = "cyrtools-";  // built by appends: GCC 12 warns wrongly on operator+ here
    name += common::kVersion;
    name += sizeof(void*) == 8 ? "-win64" : "-win32";
    name += "-setup.exe";
    return ProgramFolder().parent_path() / name;
}

// Where the installer of this build's kind installs: Program Files of the programs' bitness.
fs::path InstallFolder() {
    return fs::path(Environment("ProgramFiles")) / "cyrtools";
}

// The Start-menu folder of every user, which holds the installer's entries.
fs::path MenuFolder() {
    char programs[MAX_PATH] = "";
    if (SHGetFolderPathA(nullptr, CSIDL_COMMON_PROGRAMS, nullptr, 0, programs) != S_OK) {
        return {};
    }
    return fs::path(programs) / "cyrtools";
}

// The text value name of the machine's key; "(none)" when there is none.
std::string MachineValue(const char* key, const char* name) {
    char value[1024] = "";
    DWORD size = sizeof value;
    if (RegGetValueA(HKEY_LOCAL_MACHINE, key, name, RRF_RT_REG_SZ, nullptr, value, &size) !=
        ERROR_SUCCESS) {
        return "(none)";
    }
    return value;
}

bool MachineKeyExists(const char* key) {
    HKEY opened = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &opened) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(opened);
    return true;
}

// Tells whether the file's bytes name target, in single bytes or in UTF-16 (a shortcut holds
// the path of what it starts in either form).
bool FileNames(const fs::path& file, const std::string& target) {
    std::ifstream stream(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(stream)),
                            std::istreambuf_iterator<char>());
    std::string wide;
    for (const char letter : target) {
        wide += letter;
        wide += '\0';
    }
    return bytes.find(target) != std::string::npos || bytes.find(wide) != std::string::npos;
}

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

// Waits until the tray host's window carries title; false when the time runs out first.
bool WaitForTrayTitle(const char* title) {
    const ULONGLONG deadline = GetTickCount64() + kStartMilliseconds;
    for (;;) {
        char text[128] = "";
        if (const HWND found = FindWindowA(kbdhost::kTrayHostClass, nullptr); found != nullptr) {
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

// Runs the installed uninstaller silently, as the system's list of programs does, and waits
// until its copy has removed the installation's folder, at most kUninstallMilliseconds. Every
// process of the uninstaller runs in a job that ends them all when the wait is over. Gives
// whether the folder went within the time.
bool Uninstall(const fs::path& folder) {
    const HANDLE job = CreateJobObjectA(nullptr, nullptr);
    if (job == nullptr) {
        return false;
    }
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    std::string command = Quoted(folder / "uninstall.exe") + " /S";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    bool gone = false;
    if (CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                       nullptr, &startup, &process)) {
        AssignProcessToJobObject(job, process.hProcess);
        ResumeThread(process.hThread);
        const ULONGLONG deadline = GetTickCount64() + kUninstallMilliseconds;
        while (!(gone = !fs::exists(folder)) && GetTickCount64() < deadline) {
            Sleep(50);
        }
        // The copy may still be writing the registry once the folder is gone.
        WaitForSingleObject(process.hProcess, kEndMilliseconds);
        while (MachineKeyExists(kUninstallKey) && GetTickCount64() < deadline) {
            Sleep(50);
        }
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(job);
    return gone;
}

// Uninstalls what a test installed when the test ends before its own uninstall, so that a
// failed run leaves the prefix as it found it for the next one.
class InstallationGuard {
  public:
    explicit InstallationGuard(fs::path folder) : folder_(std::move(folder)) {}
    ~InstallationGuard() {
        if (fs::exists(folder_ / "uninstall.exe")) {
            Uninstall(folder_);
        }
    }
    InstallationGuard(const InstallationGuard&) = delete;
    InstallationGuard& operator=(const InstallationGuard&) = delete;

  private:
    fs::path folder_;
};

// The files below folder, relative to it; the folders themselves are not listed.
std::set<std::string> FilesBelow(const fs::path& folder) {
    std::set<std::string> files;
    std::error_code error;
    for (auto at = fs::recursive_directory_iterator(folder, error);
         !error && at != fs::recursive_directory_iterator(); at.increment(error)) {
        if (at->is_regular_file()) {
            files.insert(fs::relative(at->path(), folder).string());
        }
    }
    return files;
}

// The bytes of a file; empty when it cannot be read.
std::string Bytes(const fs::path& file) {
    std::ifstream stream(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
}

// One way to install: the installer's arguments and whether kbdtray then starts at logon.
struct InstallCase {
    const char* name;
    std::vector<std::string> arguments;
    bool startsAtLogon;
};

// The case's name stands for it in the test's name and messages.
void PrintTo(const InstallCase& c, std::ostream* stream) {
    *stream << c.name;
}

class Installer : public ::testing::TestWithParam<InstallCase> {};

// The whole life of an installation: install, look, use, uninstall while in use, look again.
TEST_P(Installer, InstallsConvertsAndUninstallsLeavingNothing) {
    const InstallCase& c = GetParam();
    const fs::path folder = InstallFolder();
    const fs::path menu = MenuFolder();
    ASSERT_FALSE(folder.empty() || menu.empty());
    ASSERT_FALSE(fs::exists(folder)) << folder << " is left from an earlier run: uninstall it";
    TemporaryFolder scratch;

    const fs::path installer = InstallerFile();
    ASSERT_TRUE(fs::is_regular_file(installer))
        << installer << " is missing: the build makes it when makensis is there (package nsis)";
    const InstallationGuard guard(folder);
    const auto installed = RunProgram(installer.string(), c.arguments, scratch.path());
    ASSERT_EQ(installed.exitCode, 0) << installed.errors;

    // Exactly the files of the installed tree the installer was made from, byte for byte, and
    // its uninstaller.
    const std::vector<std::string> expected = InstalledFiles();
    EXPECT_EQ(FilesBelow(folder), std::set<std::string>(expected.begin(), expected.end()));
    const fs::path stage = InstallerFile().parent_path() / "installer" / "stage";
    for (const auto& file : expected) {
        if (file != "uninstall.exe") {
            EXPECT_EQ(Bytes(folder / file), Bytes(stage / file)) << file << " differs";
        }
    }
    for (const auto& [link, target] : kMenuEntries) {
        EXPECT_TRUE(fs::is_regular_file(menu / link)) << link << " is not in the Start menu";
        EXPECT_TRUE(FileNames(menu / link, target)) << link << " does not start " << target;
    }
    EXPECT_EQ(MachineValue(kRunKey, "kbdtray"),
              c.startsAtLogon ? Quoted(folder / "kbdtray.exe") : "(none)");
    EXPECT_EQ(MachineValue(kUninstallKey, "DisplayVersion"), common::kVersion);
    EXPECT_EQ(MachineValue(kUninstallKey, "InstallLocation"), folder.string());
    EXPECT_EQ(MachineValue(kUninstallKey, "UninstallString"), Quoted(folder / "uninstall.exe"));

    // kbdtray from its installed place converts a text on the clipboard.
    wintest::Started tray((folder / "kbdtray.exe").string(), {}, scratch.path());
    ASSERT_TRUE(WaitForTrayTitle(kbdhost::tray::kTitleOn)) << "kbdtray did not install the hook";
    PutOnClipboard(kEscaped);
    const auto typed = RunProgram(Program("keytyper.exe"), kConvert, scratch.path());
    EXPECT_EQ(typed.exitCode, 0) << typed.output << typed.errors;
    EXPECT_EQ(ClipboardText(), kLetters);

    // The uninstaller ends the running tray host, then removes everything.
    ASSERT_TRUE(Uninstall(folder)) << folder << " is still there";
    const auto ended = tray.Finish(kEndMilliseconds);
    EXPECT_FALSE(ended.timedOut) << "the uninstaller did not end kbdtray";
    EXPECT_EQ(ended.exitCode, 0);
    EXPECT_FALSE(fs::exists(menu)) << "the Start-menu folder is left";
    EXPECT_EQ(MachineValue(kRunKey, "kbdtray"), "(none)");
    EXPECT_FALSE(MachineKeyExists(kUninstallKey)) << "the uninstaller's key is left";
}

INSTANTIATE_TEST_SUITE_P(
    Silent, Installer,
    ::testing::Values(InstallCase{"StartAtLogonByDefault", {"/S"}, true},
                      InstallCase{"NoStartAtLogonWhenAsked", {"/NOAUTOSTART", "/S"}, false}),
    [](const ::testing::TestParamInfo<InstallCase>& info) { return info.param.name; });

}  // namespace
