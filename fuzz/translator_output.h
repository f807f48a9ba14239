// Outputs for the translator's fuzz targets, and the block of their text inputs, that live for
// the whole fuzzing run: a text output holds a block of 256 KiB and a text input one of 128 KiB,
// and making them for every file read or line checked cost more than the check. Each
// translation is flushed and its bytes taken, so that the next one starts empty.
#pragma once

#include <cstddef>
#include <string>

#include "check.h"
#include "console32/console32.h"
#include "textio/aligned_block.h"
#include "translator_input.h"
#include "wmill/text_file.h"
#include "wmill/translate.h"

namespace fuzzoutput {

// A sink that gathers what is written until it is taken. Its strings keep their room from
// take to take, so that a long translation does not make and free its room again every run.
class GatheringSink final : public console32::ByteSink {
  public:
    bool Write(const char* bytes, std::size_t count) override {
        bytes_.append(bytes, count);
        return true;
    }
    bool Close() override { return true; }

    // What was written since the last take; valid until the next.
    const std::string& Take() {
        taken_.swap(bytes_);
        bytes_.clear();
        return taken_;
    }

  private:
    std::string bytes_;
    std::string taken_;
};

// A text output over a gathering sink, used again for translation after translation.
class ReusedOutput {
  public:
    wmill::TextOutput& Output() { return output_; }

    // Everything written since the last call, flushed out; valid until the next.
    const std::string& Take() {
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

// The block of the text input that a fuzzing run reads its files through, one file at a time,
// made at its first use and of the size a text input's own block has: making and freeing a
// block of 128 KiB for every file read cost more than reading the file.
inline char* InputBlock() {
    static const textio::AlignedBlock block =
        textio::MakeAlignedBlock(wmill::TextInput::kBlockSize);
    return block.get();
}

// The translation of the file `text` line by line by `translator`, read through a text input
// in reads of `chunk` bytes, gathered in the first output; valid until that output is taken
// again.
inline const std::string& TranslateWholeFile(const wmill::LineTranslator& translator,
                                             const std::string& text, std::size_t chunk) {
    fuzzinput::ChunkSource source(text, chunk);
    wmill::TextInput input(source, InputBlock(), wmill::TextInput::kBlockSize);
    ReusedOutput& translated = FirstOutput();
    wmill::TranslateFile(input, translated.Output(), translator);
    return translated.Take();
}

}  // namespace fuzzoutput
