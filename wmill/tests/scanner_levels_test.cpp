// The scanner at every vector level that this processor has. Built into the scanner tests'
// programs: with WMILL_TEST_VECTOR_LEVEL set (plain, shuffles or wide) every test of the
// program runs at that level, so that the build registers the scanner's tests once per level;
// a level that the processor lacks skips them all. The test here translates the same blocks
// at every level in one run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "../scanner_core.h"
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
            // Built piece by piece: GCC 12 warns of an overlap that "<" + string cannot have.
            std::string replacement = "<";
            replacement += std::to_string(entry);
            replacement += '>';
            tree.Insert(key, replacement);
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

// The vector-width policies of the scanner's small kernels (scanner_core.h) against each
// other on random 16-byte blocks: the SSE2 one finds a byte, loads, masks and compares blocks
// as the plain one does, so that the record search and the words' look-ups give the same at
// either width. Only where the build has SSE2.
TEST(VectorLevels, TheSse2PolicyAgreesWithThePlainOne) {
#if WMILL_SSE2
    using scanner_core::PlainBytes;
    using scanner_core::Sse2Bytes;
    std::mt19937 random(16);
    for (int round = 0; round < 4000; ++round) {
        unsigned char bytes[32];  // the block, then a mask for it
        for (unsigned char& byte : bytes) {
            byte = static_cast<unsigned char>(random() % 4 == 0 ? 'A' : random() % 256);
        }
        const auto wanted =
            static_cast<unsigned char>(random() % 2 == 0 ? 'A' : bytes[random() % 16]);
        unsigned plainFound = 0;
        for (std::size_t at = 0; at < Sse2Bytes::kFindBytes; at += PlainBytes::kFindBytes) {
            plainFound |= PlainBytes::Find(bytes + at, wanted) << at;
        }
        EXPECT_EQ(Sse2Bytes::Find(bytes, wanted), plainFound) << round;
        const auto plain = PlainBytes::And(PlainBytes::Load(bytes), PlainBytes::Load(bytes + 16));
        const auto wide = Sse2Bytes::And(Sse2Bytes::Load(bytes), Sse2Bytes::Load(bytes + 16));
        EXPECT_EQ(Sse2Bytes::Low(wide), PlainBytes::Low(plain)) << round;
        EXPECT_EQ(Sse2Bytes::High(wide), PlainBytes::High(plain)) << round;
        unsigned char other[16];  // the block, or the block with one bit changed
        std::memcpy(other, bytes, sizeof other);
        const bool same = round % 2 == 0;
        if (!same) {
            other[random() % 16] ^= static_cast<unsigned char>(1u << random() % 8);
        }
        EXPECT_EQ(PlainBytes::Same(PlainBytes::Load(bytes), PlainBytes::Load(other)), same);
        EXPECT_EQ(Sse2Bytes::Same(Sse2Bytes::Load(bytes), Sse2Bytes::Load(other)), same);
    }
#else
    GTEST_SKIP() << "built without SSE2: the plain policy alone";
#endif
}

TEST(VectorLevels, NoLevelAboveTheMachinesIsUsed) {
    const LevelScope scope(VectorLevel::kWideShuffles);
    EXPECT_EQ(UsedVectorLevel(), MachineVectorLevel());
    EXPECT_EQ(SetVectorLevel(VectorLevel::kPlain), VectorLevel::kPlain);
}

}  // namespace
}  // namespace wmill
