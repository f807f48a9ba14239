// The POSIX console environment's hints of a file's length, by name and by an open file: the
// size of a regular file, nothing for what has no size to tell (a folder, a pipe, a device,
// a missing file).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console32/console32.h"

namespace console32 {
namespace {

// A folder of its own, removed with what the test made in it whatever the outcome.
class TemporaryFolder {
  public:
    TemporaryFolder() {
        char pattern[] = "/tmp/console32_test.XXXXXX";
        if (::mkdtemp(pattern) != nullptr) {
            path_ = pattern;
        }
    }
    ~TemporaryFolder() {
        for (const std::string& name : made_) {
            ::unlink(name.c_str());
        }
        if (!path_.empty()) {
            ::rmdir(path_.c_str());
        }
    }
    // The path of `name` in the folder, removed at the end.
    std::string Made(const std::string& name) {
        made_.push_back(path_ + "/" + name);
        return made_.back();
    }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
    std::vector<std::string> made_;
};

TEST(PosixFiles, TellTheLengthOfRegularFilesOnly) {
    TemporaryFolder folder;
    ASSERT_FALSE(folder.path().empty());
    FileSystem& files = SystemFileSystem();
    const std::string empty = folder.Made("empty");
    const std::string text = folder.Made("text");
    const std::string pipe = folder.Made("pipe");
    for (const auto& [name, bytes] :
         std::vector<std::pair<std::string, std::string>>{{empty, ""}, {text, "abc\r\ndef"}}) {
        const std::unique_ptr<ByteSink> sink = files.OpenForWriting(name);
        ASSERT_NE(sink, nullptr);
        ASSERT_TRUE(sink->Write(bytes.data(), bytes.size()));
        ASSERT_TRUE(sink->Close());
    }
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);

    struct Case {
        std::string name;
        std::optional<std::uint64_t> length;
    };
    for (const Case& c : std::vector<Case>{{empty, 0},
                                           {text, 8},
                                           {folder.path(), std::nullopt},
                                           {pipe, std::nullopt},
                                           {"/dev/null", std::nullopt},
                                           {folder.path() + "/missing", std::nullopt}}) {
        EXPECT_EQ(files.LengthOf(c.name), c.length) << c.name;
    }
    for (const std::string& name : {empty, text}) {
        const std::unique_ptr<ByteSource> source = files.OpenForReading(name);
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(source->Length(), files.LengthOf(name)) << name;
        EXPECT_TRUE(source->Close());
    }
}

}  // namespace
}  // namespace console32
