// The POSIX console environment's hints of a file's length, by name and by an open file: the
// size of a regular file, nothing for what has no size to tell (a folder, a pipe, a device,
// a missing file).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console32/console32.h"
#include "support/end_to_end.h"

namespace console32 {
namespace {

TEST(PosixFiles, TellTheLengthOfRegularFilesOnly) {
    const support::TemporaryFolder folder;
    FileSystem& files = SystemFileSystem();
    const std::string empty = folder / "empty";
    const std::string text = folder / "text";
    const std::string pipe = folder / "pipe";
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
                                           {folder.path().string(), std::nullopt},
                                           {pipe, std::nullopt},
                                           {"/dev/null", std::nullopt},
                                           {folder / "missing", std::nullopt}}) {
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
