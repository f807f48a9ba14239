// In-memory files for the translator's tests: a source that hands out its bytes in
// chunks of a chosen size and can fail at a chosen point, and a sink that gathers
// what is written and can refuse writes or the close.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "console32/console32.h"

namespace wmill::tests {

class MemorySource final : public console32::ByteSource {
  public:
    static constexpr std::size_t kNever = static_cast<std::size_t>(-1);

    explicit MemorySource(std::string bytes, std::size_t chunkSize = 1 << 20,
                          std::size_t failAfter = kNever)
        : bytes_(std::move(bytes)), chunkSize_(chunkSize), failAfter_(failAfter) {}

    std::ptrdiff_t Read(char* buffer, std::size_t capacity) override {
        ++reads;
        if (position_ >= failAfter_) {
            return -1;
        }
        std::size_t count = std::min({capacity, chunkSize_, bytes_.size() - position_});
        count = std::min(count, failAfter_ - position_);
        std::copy_n(bytes_.data() + position_, count, buffer);
        position_ += count;
        return static_cast<std::ptrdiff_t>(count);
    }
    std::optional<std::uint64_t> Length() override { return told; }
    bool Close() override { return true; }

    int reads = 0;                      // calls of Read, including those that found the end
    std::optional<std::uint64_t> told;  // the length Length tells, right or wrong

  private:
    std::string bytes_;
    std::size_t position_ = 0;
    std::size_t chunkSize_;
    std::size_t failAfter_;  // bytes delivered before every further read fails
};

class MemorySink final : public console32::ByteSink {
  public:
    explicit MemorySink(std::size_t failAfter = MemorySource::kNever, bool closeFails = false)
        : failAfter_(failAfter), closeFails_(closeFails) {}

    bool Write(const char* bytes, std::size_t count) override {
        ++writes;
        if (bytes_.size() + count > failAfter_) {
            return false;
        }
        bytes_.append(bytes, count);
        return true;
    }
    bool Close() override {
        closed = true;
        return !closeFails_;
    }

    const std::string& Bytes() const { return bytes_; }
    int writes = 0;
    bool closed = false;

  private:
    std::string bytes_;
    std::size_t failAfter_;  // bytes accepted before every further write fails
    bool closeFails_;
};

}  // namespace wmill::tests
