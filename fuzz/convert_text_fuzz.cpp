// CONVERTTEXT on an arbitrary zero-terminated text (the input up to its first zero byte), with
// buffers of every size up to the whole result. Properties: the result is the clipboard text
// rule applied to the text; a text without an opening comes back unchanged; one with openings
// gives one byte for each and never a zero byte among them; the measure equals
// what is written; a smaller buffer gets a beginning of the result with its zero byte and
// nothing is ever written beyond the size given.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "check.h"
#include "kbdxlat/convert_text.h"
#include "models/models.h"

namespace {

constexpr char kGuard = 0x5A;
constexpr std::size_t kGuardBytes = 32;

// Calls CONVERTTEXT with a buffer of room bytes followed by guard bytes; gives what it wrote
// up to its zero byte, and checks the zero byte and the guard.
std::string ConvertInto(const std::string& text, std::uint32_t room, std::uint32_t& length) {
    std::vector<char> buffer(room + kGuardBytes, kGuard);
    length = CONVERTTEXT(text.c_str(), buffer.data(), room);
    for (std::size_t i = room; i < buffer.size(); ++i) {
        FUZZ_CHECK(buffer[i] == kGuard);
    }
    if (room == 0) {
        return std::string();
    }
    const void* zero = std::memchr(buffer.data(), '\0', room);
    FUZZ_CHECK(zero != nullptr);
    return std::string(buffer.data(), static_cast<const char*>(zero) - buffer.data());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string all(reinterpret_cast<const char*>(data), size);
    const std::string text = all.substr(0, all.find('\0'));
    const std::string expected = models::ConvertText(text);
    std::size_t openings = 0;
    for (std::size_t at = text.find("UNICODE{0x"); at != std::string::npos;
         at = text.find("UNICODE{0x", at + 10)) {
        ++openings;
    }
    if (openings == 0) {
        FUZZ_CHECK(expected == text);
    } else {
        FUZZ_CHECK(expected.size() == openings);
        FUZZ_CHECK(expected.find('\0') == std::string::npos);
    }

    const std::uint32_t measured = CONVERTTEXT(text.c_str(), nullptr, 0);
    FUZZ_CHECK(measured == expected.size());
    std::uint32_t length = 0;
    FUZZ_CHECK(ConvertInto(text, measured + 1, length) == expected);
    FUZZ_CHECK(length == measured);

    // Smaller buffers: a few sizes spread over the range, the smallest ones always.
    const std::uint32_t step = measured / 7 + 1;
    for (std::uint32_t room = 0; room <= measured; room += (room < 3 ? 1 : step)) {
        const std::string beginning = ConvertInto(text, room, length);
        FUZZ_CHECK(length == measured);
        FUZZ_CHECK(beginning == expected.substr(0, room == 0 ? 0 : room - 1));
    }
    return 0;
}
