// The byte finder against a plain search, at every start and end offset around the 16- and
// 64-byte steps, with and without the bytes it looks for.
#include "textio/find.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace textio {
namespace {

// The reference answer, found one byte at a time with no wide steps; an empty span gives `end`.
template <char... Wanted>
const char* PlainFindFirstOf(const char* begin, const char* end) {
    for (; begin != end; ++begin) {
        if (((*begin == Wanted) || ...)) {
            return begin;
        }
    }
    return end;
}

// Bit i stands for at[i], the order MatchMask64 must match. The shifted 1 is 64 bits wide because
// index reaches 63.
template <char... Wanted>
std::uint64_t PlainMask64(const char* at) {
    std::uint64_t mask = 0;
    for (int index = 0; index < 64; ++index) {
        if (((at[index] == Wanted) || ...)) {
            mask |= std::uint64_t{1} << index;
        }
    }
    return mask;
}

TEST(FindFirstOf, AgreesWithAPlainSearchAtEveryOffset) {
    // The fixed seed gives the same texts on every run, so a failure can be repeated.
    std::mt19937 random(20261222);
    // Texts of few stops (long stretches for the wide steps) and of many.
    for (const int stopsInThousand : {1, 20, 300}) {
        std::string text(300, 'x');
        for (char& byte : text) {
            const int draw = static_cast<int>(random() % 1000);
            if (draw < stopsInThousand) {
                const char stops[] = {'\n', '\r', '\x1a'};
                byte = stops[random() % 3];
            } else {
                // Other bytes take any value, those above 0x7F included; a stop drawn here becomes
                // 'y', so that stopsInThousand alone sets how many there are.
                byte = static_cast<char>(random() % 256);
                if (byte == '\n' || byte == '\r' || byte == '\x1a') {
                    byte = 'y';
                }
            }
        }
        const char* data = text.data();
        for (std::size_t begin = 0; begin < 80; ++begin) {
            // Starts with an empty span, then steps by 1 to 7: from begin 0 the ends run 0, 1, 3,
            // 7, 8, 10, 14.
            for (std::size_t end = begin; end <= text.size(); end += 1 + end % 7) {
                SCOPED_TRACE("begin " + std::to_string(begin) + " end " + std::to_string(end));
                // EXPECT_EQ compares the two pointers here, so the position itself must agree.
                EXPECT_EQ((FindFirstOf<'\r'>(data + begin, data + end)),
                          (PlainFindFirstOf<'\r'>(data + begin, data + end)));
                EXPECT_EQ((FindFirstOf<'\n', '\r'>(data + begin, data + end)),
                          (PlainFindFirstOf<'\n', '\r'>(data + begin, data + end)));
                EXPECT_EQ((FindFirstOf<'\n', '\r', '\x1a'>(data + begin, data + end)),
                          (PlainFindFirstOf<'\n', '\r', '\x1a'>(data + begin, data + end)));
            }
        }
        // MatchMask64 reads all 64 bytes, so the last start in the 300 bytes is 235.
        for (std::size_t at = 0; at + 64 <= text.size(); at += 5) {
            EXPECT_EQ(MatchMask64<'\r'>(data + at), PlainMask64<'\r'>(data + at));
            EXPECT_EQ((MatchMask64<'\n', '\x1a'>(data + at)),
                      (PlainMask64<'\n', '\x1a'>(data + at)));
        }
    }
}

}  // namespace
}  // namespace textio
