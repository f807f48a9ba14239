// The scanner's translation of lines, and of blocks by the strategy that the tables call for
// (see Scanner::BlockStrategy): the line scan (the root's entries, and attempts down the
// records where they stop) and the block scan are here; the parts strategy is in
// scanner_lanes.cpp, the words strategy in scanner_word_lines.cpp, and the step they all take
// in scanner_core.h. scanner_builder.cpp compiles the tables, scanner_words.cpp the words'
// table.
#include "wmill/scanner.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>

#include "scanner_core.h"

namespace wmill {

using scanner_core::kCarriageReturn;
using scanner_core::kLineFeed;
using scanner_core::kPieceLength;
using scanner_core::kStretch;

namespace {

// Where the last line begun among the bytes [begin, end) of a block begins: after the last
// LF among them, or at `begin` when they hold none.
const char* LastLineStart(const char* begin, const char* end) {
    const char* from = end;
    while (from != begin && from[-1] != kLineFeed) {
        --from;
    }
    return from;
}

// The characters among the bytes [begin, end): CRs are not counted.
std::size_t CharactersIn(const char* begin, const char* end) {
    return static_cast<std::size_t>(end - begin) -
           static_cast<std::size_t>(std::count(begin, end, kCarriageReturn));
}

}  // namespace

std::size_t Scanner::TableBytes() const {
    return sizeof root_ + sizeof blockRoot_ + sizeof rootTransitions_ + sizeof byteClass_ +
           table_.size() * sizeof(std::uint32_t) + shortcut_.size() * sizeof(Transition) +
           chains_.size() + replacements_.size() * sizeof(Piece) + texts_.size() +
           pairBytes_.size() * sizeof(std::uint64_t) + pairLengths_.size();
}

void Scanner::CopyPairs(const char* begin, const char* end, Cursor& output) const {
    char* at = output.at;
    const char* byte = begin;
    if constexpr (std::endian::native == std::endian::little) {
        // Eight bytes at a time, read as one word whose 16-bit quarters are the indexes of
        // its four pairs; as in CopyInline, the places are found two lengths at a time.
        const std::uint64_t* const pairBytes = pairBytes_.data();
        const std::uint8_t* const pairLengths = pairLengths_.data();
        for (; end - byte >= 8; byte += 8) {
            std::uint64_t text;
            std::memcpy(&text, byte, sizeof text);
            const std::size_t first = text & 0xFFFF;
            const std::size_t second = (text >> 16) & 0xFFFF;
            const std::size_t third = (text >> 32) & 0xFFFF;
            const std::size_t fourth = text >> 48;
            const std::size_t firstLength = pairLengths[first];
            const std::size_t thirdLength = pairLengths[third];
            std::memcpy(at, &pairBytes[first], sizeof(std::uint64_t));
            std::memcpy(at + firstLength, &pairBytes[second], sizeof(std::uint64_t));
            char* const half = at + (firstLength + pairLengths[second]);
            std::memcpy(half, &pairBytes[third], sizeof(std::uint64_t));
            std::memcpy(half + thirdLength, &pairBytes[fourth], sizeof(std::uint64_t));
            at = half + (thirdLength + pairLengths[fourth]);
        }
    }
    for (; byte != end; ++byte) {
        const RootEntry& entry = blockRoot_[static_cast<unsigned char>(*byte)];
        std::memcpy(at, &entry, sizeof entry);
        at += entry.length;
    }
    output.at = at;
}

template <bool kInBlock>
Scanner::AttemptEnd Scanner::Attempt(const char* text, std::size_t start, std::size_t limit,
                                     Cursor& output) const {
    // A byte read that no key has here gives up: in a block an LF or a CR ends the line
    // instead and stays unread; any other is written with the candidate.
    const auto giveUpAt = [&](std::size_t position) -> AttemptEnd {
        if (kInBlock && (text[position] == kLineFeed || text[position] == kCarriageReturn)) {
            return {position, true};
        }
        output.Write(text + start, position + 1 - start);
        return {position + 1, false};
    };
    Transition transition = rootTransitions_[static_cast<unsigned char>(text[start])];
    const char* at = text + start + 1;
    for (;;) {
        const StepEnd step = TakeStep(transition, at, text + limit);
        at = step.at;
        const auto position = static_cast<std::size_t>(at - text);
        switch (step.kind) {
            case StepEnd::kGoesOn:
                transition = step.next;
                continue;
            case StepEnd::kMatched:
                output.WriteShort(step.replacement, step.length);
                return {position, false};
            case StepEnd::kGivesUp:
                return giveUpAt(position);
            case StepEnd::kLineEnds:
                break;
        }
        output.Write(text + start, position - start);  // the line ends within a key
        return {position, false};
    }
}

void Scanner::ScanLine(std::string_view line, Cursor& output) const {
    ScanLineUntil(line.data(), 0, line.size(), line.size(), output);
}

std::size_t Scanner::ScanLineUntil(const char* text, std::size_t from, std::size_t until,
                                   std::size_t size, Cursor& output) const {
    std::size_t position = from;  // next unread character of the line
    while (position < until) {
        // The root decides most bytes by itself: a byte that begins no key, or a key of
        // one byte with a short replacement. Room for a whole stretch of such bytes is
        // made first, so that the loop over them tests nothing but the entry.
        const std::size_t stretch = std::min(until - position, kStretch);
        output.Reserve(stretch * RootEntry::kInlineLength + sizeof(RootEntry));
        const char* const begin = text + position;
        const char* const stop = CopyInline(root_, begin, begin + stretch, output);
        position += static_cast<std::size_t>(stop - begin);
        if (stop == begin + stretch) {
            continue;
        }
        position = Attempt<false>(text, position, size, output).position;
    }
    return position;
}

void Scanner::TranslateLine(std::string_view line, TextOutput& output) const {
    Cursor cursor(output);
    ScanLine(line, cursor);
}

std::size_t Scanner::BlockScan::AcrossCarriageReturns(std::size_t start) {
    TextLine line;
    std::size_t position = start;
    while (position < block_.size() && column_ + line.length < kPieceLength &&
           block_[position] != kLineFeed) {
        if (block_[position] != kCarriageReturn) {
            line.text[line.length++] = block_[position];
        }
        ++position;
    }
    column_ += line.length;
    scanner_.ScanLine(line.View(), output_);
    return position;
}

template <bool kByPairs>
bool Scanner::BlockScan::Step() {
    const char* const text = block_.data();
    const std::size_t size = block_.size();
    for (;;) {
        if (column_ == kPieceLength) {
            output_.WriteLineBreak();  // a full piece is always followed by another
            column_ = 0;
            cutLines_ += afterCut_ ? 0 : 1;
            afterCut_ = true;
        }
        if (position_ == size) {
            return false;
        }
        // As in ScanLine, with the entries that drop a CR and turn an LF into a line
        // break; a stretch ends no later than the piece, whose length is then found anew.
        const std::size_t stretch = std::min({size - position_, kStretch, kPieceLength - column_});
        output_.Reserve(stretch * RootEntry::kInlineLength + sizeof(RootEntry));
        const char* const begin = text + position_;
        const char* stop = begin + stretch;
        if constexpr (kByPairs) {
            scanner_.CopyPairs(begin, stop, output_);  // every entry is inline
        } else {
            stop = scanner_.CopyInline(scanner_.blockRoot_, begin, stop, output_);
        }
        position_ += static_cast<std::size_t>(stop - begin);
        const char* const lineStart = LastLineStart(begin, stop);
        if (lineStart != begin) {
            column_ = 0;  // a line ended: the piece is the first of the next
            afterCut_ = false;
        }
        column_ += CharactersIn(lineStart, stop);
        if (stop == begin + stretch) {
            continue;
        }
        const std::size_t start = position_;
        const std::size_t limit = start + std::min(size - start, kPieceLength - column_);
        const AttemptEnd end = scanner_.Attempt<true>(text, start, limit, output_);
        if (end.atLineStop) {
            if (text[end.position] == kCarriageReturn && end.position + 1 < size &&
                text[end.position + 1] != kLineFeed) {
                // A CR within the line, which the attempt must read past: the rest of the
                // piece, without its CRs, is scanned as a line.
                position_ = AcrossCarriageReturns(start);
                return true;
            }
            output_.Write(text + start, end.position - start);
        }
        position_ = end.position;
        column_ += end.position - start;
        return true;
    }
}

std::size_t Scanner::BlockScan::Run() {
    while (Step<false>()) {
    }
    return cutLines_;
}

std::size_t Scanner::BlockScan::RunByPairs() {
    while (Step<true>()) {
    }
    return cutLines_;
}

void Scanner::ChooseBlockStrategy() {
    if (!words_.empty()) {
        blockStrategy_ = BlockStrategy::kWords;
    } else if (largeTables_) {
        blockStrategy_ = BlockStrategy::kParts;
    } else if (!pairLengths_.empty()) {
        blockStrategy_ = BlockStrategy::kPairs;
    } else {
        blockStrategy_ = BlockStrategy::kOneScan;
    }
}

std::size_t Scanner::TranslateBlock(std::string_view block, TextOutput& output,
                                    bool continuesCutLine) const {
    Scratch scratch;
    return TranslateBlock(block, output, continuesCutLine, scratch);
}

std::size_t Scanner::TranslateBlock(std::string_view block, TextOutput& output,
                                    bool continuesCutLine, Scratch& scratch) const {
    if (blockStrategy_ == BlockStrategy::kParts) {
        return ScanInParts(block, output, continuesCutLine, scratch);
    }
    Cursor cursor(output);
    switch (blockStrategy_) {
        case BlockStrategy::kWords:
            return ScanWordLines(block, cursor, continuesCutLine, scratch);
        case BlockStrategy::kPairs:
            return BlockScan(*this, block, cursor, continuesCutLine).RunByPairs();
        case BlockStrategy::kOneScan:
        case BlockStrategy::kParts:
            break;
    }
    return BlockScan(*this, block, cursor, continuesCutLine).Run();
}

}  // namespace wmill
