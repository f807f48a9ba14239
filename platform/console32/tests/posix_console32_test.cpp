// The POSIX console environment's hints of a file's length, by name and by an open file: the
// size of a regular file, nothing for what has no size to tell (a folder, a pipe, a device,
// a missing file).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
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
    Failure failure;
    const std::string empty = folder / "empty";
    const std::string text = folder / "text";
    const std::string pipe = folder / "pipe";
    // Each sink is closed before its file is measured, and goes at the end of its pass.
    for (const auto& [name, bytes] :
         std::vector<std::pair<std::string, std::string>>{{empty, ""}, {text, "abc\r\ndef"}}) {
        const std::unique_ptr<ByteSink> sink = files.OpenForWriting(name, failure);
        ASSERT_NE(sink, nullptr);
        ASSERT_TRUE(sink->Write(bytes.data(), bytes.size()));
        ASSERT_TRUE(sink->Close());
    }
    // The pipe is looked up by name and not opened, as opening it for reading would wait for a
    // writer.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);

    struct Case {
        std::string name;
        std::optional<std::uint64_t> length;
    };
    // An empty file has the length 0, which is not the same as no length. The text counts 3 + 2 +
    // 3 = 8 bytes, so its CR LF was written unchanged.
    for (const Case& c : std::vector<Case>{{empty, 0},
                                           {text, 8},
                                           {folder.path().string(), std::nullopt},
                                           {pipe, std::nullopt},
                                           {"/dev/null", std::nullopt},
                                           {folder / "missing", std::nullopt}}) {
        EXPECT_EQ(files.LengthOf(c.name), c.length) << c.name;
    }
    // The length by open descriptor must agree with the length by name.
    for (const std::string& name : {empty, text}) {
        const std::unique_ptr<ByteSource> source = files.OpenForReading(name, failure);
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(source->Length(), files.LengthOf(name)) << name;
        EXPECT_TRUE(source->Close());
    }
}

// Each failed open, read and write tells its reason, and a missing file is told from a missing
// folder.
TEST(PosixFiles, FailuresTellTheirReasons) {
    const support::TemporaryFolder folder;
    FileSystem& files = SystemFileSystem();
    ASSERT_TRUE(std::filesystem::create_directory(folder / "sub"));
    struct OpenCase {
        std::string name;
        bool forWriting;
        Reason reason;
    };
    // "nofolder" is not created, so ENOENT is told as a missing folder there and as a missing file
    // directly in the temporary folder. The folder "sub" is opened for writing because opening it
    // for reading succeeds. 5000 letters are more than the 255 bytes that common file systems
    // allow in one name.
    for (const OpenCase& c : std::vector<OpenCase>{
             {folder / "missing", false, Reason::kNoSuchFile},
             {folder / "nofolder" / "missing", false, Reason::kNoSuchFolder},
             {folder / "nofolder" / "out", true, Reason::kNoSuchFolder},
             {folder / "sub", true, Reason::kIsAFolder},
             {std::string(5000, 'n'), false, Reason::kNameTooLong},
         }) {
        // Made anew for each case, so that a reason left by the case before cannot pass for this
        // one.
        Failure failure;
        const bool opened = c.forWriting ? files.OpenForWriting(c.name, failure) != nullptr
                                         : files.OpenForReading(c.name, failure) != nullptr;
        EXPECT_FALSE(opened) << c.name;
        EXPECT_EQ(failure.reason, c.reason) << c.name;
    }

    Failure failure;
    // Opening a folder for reading succeeds; the read is what fails, and the source itself keeps
    // the reason.
    const std::unique_ptr<ByteSource> folderSource = files.OpenForReading(folder / "sub", failure);
    ASSERT_NE(folderSource, nullptr);
    char buffer[16];
    EXPECT_EQ(folderSource->Read(buffer, sizeof buffer), -1);
    EXPECT_EQ(folderSource->LastFailure().reason, Reason::kIsAFolder);
    EXPECT_EQ(ReasonWords(folderSource->LastFailure()), "is a folder");

    // On Linux, writes to this device fail with ENOSPC, which tests a full disk without filling
    // one. Systems without the device skip this part.
    if (std::filesystem::exists("/dev/full")) {
        const std::unique_ptr<ByteSink> full = files.OpenForWriting("/dev/full", failure);
        ASSERT_NE(full, nullptr);
        // Before its first failure a sink holds a default Failure, whose reason is kUnknown.
        EXPECT_EQ(full->LastFailure().reason, Reason::kUnknown);
        EXPECT_FALSE(full->Write("x", 1));
        EXPECT_EQ(full->LastFailure().reason, Reason::kDiskFull);
        EXPECT_EQ(ReasonWords(full->LastFailure()), "no space left on the disk");
    }
}

// A failure with no word of its own is told by its number.
TEST(Reasons, OthersAreToldByNumber) {
    EXPECT_EQ(ReasonWords({Reason::kOther, 1234}), "system error 1234");
    // A default Failure is told in words, without a number.
    EXPECT_EQ(ReasonWords({}), "the reason is not known");
}

}  // namespace
}  // namespace console32
