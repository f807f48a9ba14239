// Outputs for the translator's fuzz targets that live for the whole fuzzing run: a text output
// holds a block of 256 KiB, and making one for every line checked cost more than the check.
// Each translation is flushed and its bytes taken, so that the next one starts empty.
#pragma once

#include <cstddef>
#include <string>

#include "check.h"
#include "console32/console32.h"
#include "memory_files.h"
#include "wmill/text_file.h"
#include "wmill/translate.h"

namespace fuzzoutput {

// A sink that gathers what is written until it is taken.
class GatheringSink final : public console32::ByteSink {
  public:
    bool Write(const char* bytes, std::size_t count) override {
        bytes_.append(bytes, count);
        return true;
    }
    bool Close() override { return true; }

    std::string Take() {
        std::string taken = std::move(bytes_);
        bytes_.clear();
        return taken;
    }

  private:
    std::string bytes_;
};

// A text output over a gathering sink, used again for translation after translation.
class ReusedOutput {
  public:
    wmill::TextOutput& Output() { return output_; }

    // Everything written since the last call, flushed out.
    std::string Take() {
        FUZZ_CHECK(output_.Flush());
        return sink_.Take();
    }

  private:
    GatheringSink sink_;
    wmill::TextOutput output_{sink_};
};

// The outputs of one fuzzing run, made at its first use: one for each translator compared.
inline ReusedOutput& FirstOutput() {
    static ReusedOutput output;
    return output;
}
inline ReusedOutput& SecondOutput() {
    static ReusedOutput output;
    return output;
}

// The translation of the file `text` line by line by `translator`, read through a text input
// in reads of `chunk` bytes, gathered in the first output.
inline std::string TranslateWholeFile(const wmill::LineTranslator& translator,
                                      const std::string& text, std::size_t chunk) {
    wmill::tests::MemorySource source(text, chunk);
    wmill::TextInput input(source);
    ReusedOutput& translated = FirstOutput();
    wmill::TranslateFile(input, translated.Output(), translator);
    return translated.Take();
}

}  // namespace fuzzoutput
