// The files and folders of the end-to-end tests, the same on every platform.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/end_to_end.h"

namespace support {

namespace fs = std::filesystem;

TemporaryFolder::TemporaryFolder() {
    // The test's name, so that a folder left behind tells whose it was, and a random part, so
    // that test programs running side by side never share a folder: creating the folder is
    // what claims the name, and a name already taken is drawn again.
    std::string name = "cyrtools-";
    if (const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        test != nullptr) {
        name += (std::string(test->test_suite_name()) + "-" + test->name()).substr(0, 40) + "-";
    }
    for (char& c : name) {
        if (c == '/' || c == '\\' || c == ':') {
            c = '_';
        }
    }
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::ostringstream candidate;
        candidate << name << std::hex << random();
        fs::path path = fs::temp_directory_path() / candidate.str();
        if (fs::create_directory(path)) {
            path_ = path;
            // Runs as another user (the fault matrix's unprivileged rows) enter it and read.
            fs::permissions(path_, fs::perms::owner_all | fs::perms::group_read |
                                       fs::perms::group_exec | fs::perms::others_read |
                                       fs::perms::others_exec);
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary folder");
}

TemporaryFolder::~TemporaryFolder() {
    // Folders that a test made read-only must be writable again before what they hold can go.
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(path_, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        std::error_code ignored;  // a folder that stays read-only shows in the removal below
        if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
    }
    // A program just ended may hold its files for a moment on Windows; a few tries, then the
    // test fails naming the folder left behind (a destructor must not throw).
    for (int attempt = 0; attempt < 20; ++attempt) {
        error.clear();
        fs::remove_all(path_, error);
        if (!error) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ADD_FAILURE() << "cannot remove the temporary folder " << path_.string() << ": "
                  << error.message();
}

std::string ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw std::runtime_error("cannot open " + path.string());
    }
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

void WriteFile(const fs::path& path, const std::string& content) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(content.data(), static_cast<std::streamsize>(content.size()));
    file.close();
    if (!file) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

std::vector<std::string> Names(const TemporaryFolder& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder.path())) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string InFolder(const std::string& folder, const std::string& name) {
    std::string path = folder;
    path += kSeparator;
    path += name;
    return path;
}

bool AllLinesEndWithCrLf(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool crBeforeLf = text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
        const bool lfAfterCr = text[i] == '\n' && i > 0 && text[i - 1] == '\r';
        if ((text[i] == '\r' && !crBeforeLf) || (text[i] == '\n' && !lfAfterCr)) {
            return false;
        }
    }
    return true;
}

std::string WithoutCarriageReturns(const std::string& text) {
    std::string plain;
    plain.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue;
        }
        plain += text[i];
    }
    return plain;
}

}  // namespace support
