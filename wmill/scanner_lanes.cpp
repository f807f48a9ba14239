// The parts strategy of the scanner: where the tables are large and words_ is not made (more
// keys than it holds), a block is cut into up to kBlockParts parts, each ending after an LF
// but the last, and the parts are scanned in turn a table step at a time, each step asking for
// the record that its next one reads: the processor then waits for several records at once.
// The later parts are translated aside and written after the first.
#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "scanner_core.h"
#include "textio/find.h"
#include "wmill/scanner.h"

namespace wmill {

using scanner_core::kCarriageReturn;
using scanner_core::kLineFeed;
using scanner_core::kPieceLength;
using scanner_core::PrefetchAt;

namespace {

// Blocks at least this long are scanned in kBlockParts parts at once when the tables are
// large.
constexpr std::size_t kPartedBlock = 16 * 1024;
constexpr std::size_t kBlockParts = 4;

// Where each part of `block` ends, into `ends`: after the first LF from each quarter on of a
// block of kPartedBlock bytes or more, where that makes a part, and the block's end. Returns
// the number of parts.
std::size_t FindPartEnds(std::string_view block, std::size_t (&ends)[kBlockParts]) {
    std::size_t parts = 0;
    if (block.size() >= kPartedBlock) {
        for (std::size_t part = 1; part < kBlockParts; ++part) {
            const std::size_t lineFeed = block.find(kLineFeed, block.size() * part / kBlockParts);
            if (lineFeed == std::string_view::npos) {
                break;
            }
            if (parts == 0 || lineFeed + 1 > ends[parts - 1]) {
                ends[parts++] = lineFeed + 1;
            }
        }
    }
    ends[parts++] = block.size();
    return parts;
}

}  // namespace

// The translation of the later parts of a block while the first is scanned, in a scratch
// (Scanner::Scratch), kept from block to block so that its storage is made once. A scan
// forgets at its beginning whatever a scan cut short left in it.
struct Scanner::Scratch::LaterParts {
    class Gathered final : public console32::ByteSink {
      public:
        bool Write(const char* bytes, std::size_t count) override {
            bytes_.append(bytes, count);
            return true;
        }
        bool Close() override { return true; }
        std::string bytes_;
    };
    struct Part {
        Gathered sink;
        TextOutput output{sink};
    };
    // Empties the first `count` parts: the bytes gathered in each stream and in its sink.
    void Empty(std::size_t count) {
        for (std::size_t part = 0; part < count; ++part) {
            parts[part].output.Forget();
            parts[part].sink.bytes_.clear();
        }
    }
    static constexpr std::size_t kCount = kBlockParts - 1;
    Part parts[kCount];
};

Scanner::Scratch::Scratch() noexcept = default;
Scanner::Scratch::~Scratch() = default;

// The parts of a block as their scans go, each a lane: the line in hand of a lane is short
// and holds no CR but the one before its LF, so that it is scanned as a line; any other line
// is handed to the block scan.
class Scanner::Lanes {
  public:
    explicit Lanes(const Scanner& scanner) : scanner_(scanner) {}
    Lanes(const Lanes&) = delete;
    Lanes& operator=(const Lanes&) = delete;

    // Adds the part [begin, end) of a block, which begins where a line or a piece begins and
    // ends after an LF or at the block's end, to be written to `output`; `afterCut` tells
    // that it begins in a line cut before it.
    void Add(const char* begin, const char* end, Cursor& output, bool afterCut) {
        Lane& lane = lanes_[active_];
        lane = {begin, nullptr, nullptr, end, nullptr, kGiveUp, &output, afterCut};
        if (BeginLine(lane)) {
            ++active_;
        }
    }

    // Scans the parts added, a step of each in turn, until all are done. Returns the lines
    // whose first cut they made.
    std::size_t Run() {
        while (active_ > 0) {
            for (std::size_t index = 0; index < active_;) {
                if (Step(lanes_[index])) {
                    ++index;
                } else {
                    lanes_[index] = lanes_[--active_];
                }
            }
        }
        return cutLines_;
    }

  private:
    struct Lane {
        const char* at;         // the next unread byte
        const char* lineEnd;    // the end of the line's characters: its CR or its LF
        const char* lineFeed;   // the line's LF
        const char* end;        // the end of the part
        const char* start;      // where the attempt under way began
        Transition transition;  // the next transition of that attempt; kGiveUp with none
        Cursor* output;
        bool afterCut;  // the line at `at` is the rest of a line cut before the part
    };

    // Takes `lane` on by one step: its attempt by one transition, or, with none under way,
    // the bytes that the root decides up to the next attempt, which it begins. False once
    // the lane's part is done.
    bool Step(Lane& lane) {
        if (lane.transition != kGiveUp && TakeTransition(lane)) {
            return true;
        }
        return BeginAttempt(lane);
    }
    bool TakeTransition(Lane& lane) const;
    bool BeginAttempt(Lane& lane);
    bool BeginLine(Lane& lane);
    void PrefetchTransition(Transition transition, const char* next, const char* end) const;

    const Scanner& scanner_;
    Lane lanes_[kBlockParts];
    std::size_t active_ = 0;    // the lanes not done, first
    std::size_t cutLines_ = 0;  // the lines whose first cut the lanes made
};

// Makes the line at `lane.at` the lane's line when it is short and holds no CR but the one
// before its LF; translates any other line as a block of its own. False when the part ends
// first.
bool Scanner::Lanes::BeginLine(Lane& lane) {
    while (lane.at != lane.end) {
        const std::size_t left = static_cast<std::size_t>(lane.end - lane.at);
        // A line of fewer characters than a piece has its CR or LF this near.
        const char* const searched = lane.at + std::min(left, kPieceLength);
        const char* const stop = textio::FindFirstOf<kLineFeed, kCarriageReturn>(lane.at, searched);
        if (stop != searched) {
            if (*stop == kLineFeed) {
                lane.lineEnd = lane.lineFeed = stop;
                lane.afterCut = false;
                return true;
            }
            if (*stop == kCarriageReturn && stop + 1 != lane.end && stop[1] == kLineFeed) {
                lane.lineEnd = stop;
                lane.lineFeed = stop + 1;
                lane.afterCut = false;
                return true;
            }
        }
        // A line of a piece or more, with a CR within it, or without an LF in the part:
        // a block of its own.
        const auto* const lineFeed =
            static_cast<const char*>(std::memchr(lane.at, kLineFeed, left));
        const char* const after = lineFeed != nullptr ? lineFeed + 1 : lane.end;
        BlockScan scan(scanner_,
                       std::string_view(lane.at, static_cast<std::size_t>(after - lane.at)),
                       *lane.output, lane.afterCut);
        cutLines_ += scan.Run();
        lane.afterCut = scan.AfterCut();
        lane.at = after;
    }
    return false;
}

// Asks for what `transition` leads to, ahead of the step that reads it at `next`.
[[gnu::always_inline]] inline void Scanner::Lanes::PrefetchTransition(Transition transition,
                                                                      const char* next,
                                                                      const char* end) const {
    if ((transition & kMatch) != 0) {
        PrefetchAt(scanner_.replacements_.data(), (transition & ~kMatch) * sizeof(Piece));
    } else if ((transition & kChain) != 0) {
        // The header, the bytes and the replacement of a chain that ends in one: mostly
        // within 40 bytes.
        const char* const record = scanner_.chains_.data() + (transition & ~kChain);
        PrefetchAt(record, 0);
        PrefetchAt(record, 40);
    } else {
        // The count and, when the record is dense, the transition that the next byte takes.
        const std::uint32_t* const record = scanner_.table_.data() + transition;
        PrefetchAt(record, 0);
        if (next != end) {
            PrefetchAt(record, (1 + scanner_.byteClass_[static_cast<unsigned char>(*next)]) *
                                   sizeof(std::uint32_t));
        }
    }
}

// Step's step of the attempt under way, by one transition: true when it goes on (what it
// leads to asked for), false once it has written what it came to.
[[gnu::always_inline]] inline bool Scanner::Lanes::TakeTransition(Lane& lane) const {
    Cursor& output = *lane.output;
    // As in Attempt, one transition a step: what it leads to is asked for before the
    // other lanes take their steps, and read in the next.
    const StepEnd step = scanner_.TakeStep(lane.transition, lane.at, lane.lineEnd);
    lane.at = step.at;
    lane.transition = kGiveUp;
    switch (step.kind) {
        case StepEnd::kGoesOn:
            lane.transition = step.next;
            PrefetchTransition(step.next, lane.at, lane.lineEnd);
            return true;
        case StepEnd::kMatched:
            output.WriteShort(step.replacement, step.length);
            return false;
        case StepEnd::kGivesUp:
            ++lane.at;  // the byte that no key has here goes with the candidate
            break;
        case StepEnd::kLineEnds:
            break;
    }
    output.Write(lane.start, static_cast<std::size_t>(lane.at - lane.start));
    return false;
}

// Step's step with no attempt under way: the bytes that the root decides, line by line, up
// to the next attempt, which it begins (true), or to the part's end (false). Where the
// shortcut rows hold the first three bytes, the attempt begins three bytes on.
[[gnu::always_inline]] inline bool Scanner::Lanes::BeginAttempt(Lane& lane) {
    Cursor& output = *lane.output;
    const Scanner& scanner = scanner_;
    for (;;) {
        if (lane.at == lane.lineEnd) {
            output.WriteLineBreak();
            lane.at = lane.lineFeed + 1;
            if (!BeginLine(lane)) {
                return false;
            }
            continue;
        }
        output.Reserve(static_cast<std::size_t>(lane.lineEnd - lane.at) * RootEntry::kInlineLength +
                       sizeof(RootEntry));
        const char* const stop = scanner.CopyInline(scanner.root_, lane.at, lane.lineEnd, output);
        lane.at = stop;
        if (stop != lane.lineEnd) {
            const auto first = static_cast<unsigned char>(*stop);
            lane.start = stop;
            lane.at = stop + 1;
            lane.transition = scanner.rootTransitions_[first];
            const Transition row = scanner.shortcut_[first];
            if (row != kNoShortcut && lane.lineEnd - stop >= 3) {
                const Transition jump =
                    scanner.shortcut_[row +
                                      scanner.byteClass_[static_cast<unsigned char>(stop[1])] *
                                          scanner.classCount_ +
                                      scanner.byteClass_[static_cast<unsigned char>(stop[2])]];
                if (jump == kGiveUp) {
                    lane.transition = kGiveUp;
                    lane.at = stop + 3;
                    output.Write(stop, 3);
                    continue;
                }
                if (jump != kNoShortcut) {
                    lane.transition = jump;
                    lane.at = stop + 3;
                }
            }
            PrefetchTransition(lane.transition, lane.at, lane.lineEnd);
            return true;
        }
    }
}

std::size_t Scanner::ScanInParts(std::string_view block, TextOutput& output, bool continuesCutLine,
                                 Scratch& scratch) const {
    std::size_t ends[kBlockParts];  // where each part ends
    const std::size_t parts = FindPartEnds(block, ends);
    Lanes lanes(*this);
    if (parts == 1) {
        Cursor cursor(output);
        lanes.Add(block.data(), block.data() + block.size(), cursor, continuesCutLine);
        return lanes.Run();
    }
    if (scratch.laterParts_ == nullptr) {
        scratch.laterParts_ = std::make_unique<Scratch::LaterParts>();
    }
    Scratch::LaterParts& later = *scratch.laterParts_;
    if (parts - 1 > Scratch::LaterParts::kCount) {
        throw std::logic_error("ScanInParts: more parts than the scratch holds");
    }
    later.Empty(parts - 1);
    std::size_t cutLines = 0;
    {
        std::optional<Cursor> cursors[kBlockParts];
        std::size_t begin = 0;
        for (std::size_t part = 0; part < parts; ++part) {
            // Every part but the first begins after an LF.
            Cursor& cursor =
                cursors[part].emplace(part == 0 ? output : later.parts[part - 1].output);
            lanes.Add(block.data() + begin, block.data() + ends[part], cursor,
                      part == 0 && continuesCutLine);
            begin = ends[part];
        }
        cutLines = lanes.Run();
    }
    for (std::size_t part = 1; part < parts; ++part) {
        later.parts[part - 1].output.Flush();
        output.Write(later.parts[part - 1].sink.bytes_);
    }
    return cutLines;
}

}  // namespace wmill
