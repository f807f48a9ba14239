// The scanner at every vector level that this processor has. Built into the scanner tests'
// programs: with WMILL_TEST_VECTOR_LEVEL set (plain, shuffles or wide) every test of the
// program runs at that level, so that the build registers the scanner's tests once per level;
// a level that the processor lacks skips them all. The test here translates the same blocks
// at every level in one run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "memory_files.h"
#include "wmill/scanner.h"
#include "wmill/translate.h"
#include "wmill/tree.h"

namespace wmill {
namespace {

struct LevelName {
    const char* name;
    VectorLevel level;
};
constexpr LevelName kLevels[] = {{"plain", VectorLevel::kPlain},
                                 {"shuffles", VectorLevel::kShuffles},
                                 {"wide", VectorLevel::kWideShuffles}};

// Sets the level that WMILL_TEST_VECTOR_LEVEL names before the tests run, or skips them all
// when the processor lacks it.
class LevelFromEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        const char* const wanted = std::getenv("WMILL_TEST_VECTOR_LEVEL");
        if (wanted == nullptr) {
            return;
        }
        for (const LevelName& level : kLevels) {
            if (std::string_view(wanted) == level.name) {
                if (SetVectorLevel(level.level) != level.level) {
                    GTEST_SKIP() << "this processor lacks the vector level " << wanted;
                }
                return;
            }
        }
        FAIL() << "no vector level named " << wanted;
    }
};
const auto* const kLevelFromEnvironment =
    ::testing::AddGlobalTestEnvironment(new LevelFromEnvironment);

// Sets a level for one scope and then the one before it again.
class LevelScope {
  public:
    explicit LevelScope(VectorLevel level) : before_(UsedVectorLevel()) { SetVectorLevel(level); }
    LevelScope(const LevelScope&) = delete;
    LevelScope& operator=(const LevelScope&) = delete;
    ~LevelScope() { SetVectorLevel(before_); }

  private:
    VectorLevel before_;
};

std::string ByBlock(const Scanner& scanner, std::string_view text) {
    tests::MemorySink sink;
    TextOutput output(sink);
    scanner.TranslateBlock(text, output);
    EXPECT_TRUE(output.Close());
    return sink.Bytes();
}

// Large tables (so that blocks are marked and looked up by words) over key bytes drawn from
// every row and column of the key nibbles, and texts of those bytes, others, CR LF line ends
// and lengths that end anywhere in a group of 64 bytes: every level writes what the plain
// one does.
TEST(VectorLevels, EveryLevelTranslatesAsThePlainOne) {
    std::mt19937 random(20270103);
    for (int dictionary = 0; dictionary < 3; ++dictionary) {
        std::string letters;
        for (int byte = 1; byte < 256; ++byte) {
            if (byte != '\n' && byte != '\r' && byte != '\x1a' && random() % 4 == 0) {
                letters += static_cast<char>(byte);
            }
        }
        Tree tree;
        for (std::size_t entry = 0; entry < 30000; ++entry) {
            std::string key(1 + random() % 14, ' ');
            for (char& byte : key) {
                byte = letters[random() % letters.size()];
            }
            tree.Insert(key, "<" + std::to_string(entry) + ">");
        }
        const Scanner scanner(tree);
        ASSERT_GT(scanner.TableBytes(), std::size_t{1} << 18);
        for (int round = 0; round < 4; ++round) {
            std::string text;
            const std::size_t size = 20000 + random() % 200;
            while (text.size() < size) {
                const unsigned draw = random() % 40;
                char other = static_cast<char>(random() % 256);
                other = other == '\x1a' ? ' ' : other;  // a block holds no Ctrl-Z
                text += draw == 0   ? std::string("\r\n")
                        : draw == 1 ? std::string(1, other)
                                    : std::string(1, letters[random() % letters.size()]);
            }
            text += "\r\n";
            std::string plain;
            {
                const LevelScope scope(VectorLevel::kPlain);
                plain = ByBlock(scanner, text);
            }
            for (const LevelName& level : kLevels) {
                const LevelScope scope(level.level);
                if (UsedVectorLevel() != level.level) {
                    continue;  // not on this processor
                }
                EXPECT_EQ(ByBlock(scanner, text), plain)
                    << level.name << ", dictionary " << dictionary << ", round " << round;
            }
        }
    }
}

TEST(VectorLevels, NoLevelAboveTheMachinesIsUsed) {
    const LevelScope scope(VectorLevel::kWideShuffles);
    EXPECT_EQ(UsedVectorLevel(), MachineVectorLevel());
    EXPECT_EQ(SetVectorLevel(VectorLevel::kPlain), VectorLevel::kPlain);
}

}  // namespace
}  // namespace wmill
