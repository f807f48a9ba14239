// The line translation compiled from the dictionary tree: a trie of every beginning of a
// key, each carrying the decision that the walk down the tree takes for it, laid out in a
// few flat arrays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "console32/large_pages.h"
#include "wmill/text_file.h"
#include "wmill/translate.h"
#include "wmill/tree.h"

namespace wmill {

// The tree's entries in key order, copied out of it, each with its depth in the tree
// (the root's is 0): all that the scanner is compiled from, so that the tree can be freed
// before the scanner's tables are built.
class SortedEntries {
  public:
    // Copies the entries of `tree` by an in-order walk; a large tree's subtrees are walked
    // and copied by up to `threads` threads at once, and the scanner compiled from the
    // copies may use as many. The tree's entries in key order as LoadDictionary gives them
    // (`keyOrder`, when it holds as many entries as the tree) are taken instead, and the walk
    // only finds the depths. Throws std::bad_alloc.
    explicit SortedEntries(const Tree& tree, unsigned threads = 1,
                           std::optional<KeyOrder> keyOrder = std::nullopt);

    std::size_t Size() const { return entries_.size(); }
    // The bytes of every key and replacement together.
    std::size_t TextBytes() const { return bytes_.size(); }
    unsigned Threads() const { return threads_; }
    std::string_view Key(std::size_t index) const {
        return {bytes_.data() + entries_[index].offset, entries_[index].keyLength};
    }
    std::string_view Replacement(std::size_t index) const {
        const Entry& entry = entries_[index];
        return {bytes_.data() + entry.offset + entry.keyLength, entry.replacementLength};
    }
    std::uint8_t Depth(std::size_t index) const { return depths_[index]; }

  private:
    // The walk and the copy on several threads.
    void CopyInParallel(const Tree& tree, unsigned threads);

    using Entry = KeyOrder::Entry;
    std::vector<char> bytes_;
    std::vector<Entry> entries_;
    std::vector<std::uint8_t> depths_;  // below 64: kPathCapacity bounds a tree's height
    unsigned threads_ = 1;
};

// The vector instructions that a scan marks the bytes of a block with (the words' look-up of
// large tables), from none up: SSSE3's 16-byte shuffles, AVX2's 32-byte ones. Every level
// marks the same bytes. The words' keys and slots are read and compared with SSE2 at the two
// vector levels (where the build has it), one 64-bit half at a time at the plain one. A scan uses
// the widest the processor has, unless SetVectorLevel set a lower one: tests set each level in
// turn, so that every kernel runs on a processor that has a wider one.
enum class VectorLevel { kPlain, kShuffles, kWideShuffles };
// The widest level that this processor (and this build) has.
VectorLevel MachineVectorLevel();
// Makes scans begun from now on use `level`, or the machine's when that is lower; returns the
// level they use.
VectorLevel SetVectorLevel(VectorLevel level);
// The level that scans use.
VectorLevel UsedVectorLevel();

// Translates lines exactly as TranslateLine walks the tree, a table look-up per character
// instead of a descent. It is made once from the loaded tree: for every candidate that the
// walk can extend (a beginning of some key), and each byte that may follow it, it records
// what the walk decides when it reads that byte: the key nearest the root among those that
// begin with the longer candidate equals it (match: write its replacement), or is longer
// (extend: read on from the prefix state of the longer candidate), or there is none (give
// up: write the candidate). The walk's descent stops at the key nearest the root among
// those that begin with the candidate (they lie together in key order, below that key),
// so the builder takes, of the keys in key order that begin with a candidate, the one of
// least depth. Bytes that begin no key are copied in runs. The tree is not kept.
class Scanner final : public LineTranslator {
  public:
    // Compiles `tree`. Throws std::bad_alloc when memory runs out.
    explicit Scanner(const Tree& tree);
    // Compiles the entries taken out of a tree.
    explicit Scanner(const SortedEntries& entries);

    void TranslateLine(std::string_view line, TextOutput& output) const override;

    // True when no key holds an LF or a CR, so that TranslateBlock can tell line ends by
    // the bytes as the file holds them. Keys read from a dictionary file never do.
    bool TranslatesBlocks() const { return translatesBlocks_; }

    // Writes the translation of a stretch of the text as the file holds it (CRs and LFs
    // in place), exactly as TranslateFile would write those lines: every CR dropped, a
    // line break for every LF and after every piece of kLineCapacity characters. The
    // block must begin where a line or a piece begins, hold no Ctrl-Z, and end where the
    // text ends, after an LF, or after a piece's last character; the translations of the
    // blocks of a text, one after the other, are then the text's translation. Only when
    // TranslatesBlocks(). Returns the lines that the block cuts into pieces first, as
    // TranslateFile counts them: `continuesCutLine` tells that the block begins in a line
    // that the block before it cut (that one ended after a piece, not after an LF), which
    // the block then does not count again.
    std::size_t TranslateBlock(std::string_view block, TextOutput& output,
                               bool continuesCutLine = false) const;

    // What the scans of blocks work in beside the output: the bytes that the words strategy
    // marks (ScanWordLines) and the translations of the parts that the parts strategy writes
    // after the first (ScanInParts). A caller that translates block after block keeps one and
    // hands it to every scan, so that its storage is made once; one thread's scans alone use
    // it. Made empty, without memory, which the first scan that needs it takes (and may
    // fail to have: std::bad_alloc). Every scan sets anew, at its beginning, all of it that
    // it reads, so that a scan cut short (by std::bad_alloc, or a failure of the output)
    // leaves nothing to the next.
    class Scratch {
      public:
        Scratch() noexcept;
        ~Scratch();
        Scratch(const Scratch&) = delete;
        Scratch& operator=(const Scratch&) = delete;

      private:
        friend class Scanner;
        struct LaterParts;                     // scanner_lanes.cpp
        std::vector<std::uint64_t> keyBits_;   // MarkBlock's, one word more than the block's
        std::vector<std::uint64_t> stopBits_;  // as many
        std::unique_ptr<LaterParts> laterParts_;
    };
    // TranslateBlock in `scratch`, which no other scan uses at the same time. The one above
    // makes a scratch of its own for the one block.
    std::size_t TranslateBlock(std::string_view block, TextOutput& output, bool continuesCutLine,
                               Scratch& scratch) const;

    // Prepares TranslateBlock for a long text: when every root entry of a block is inline
    // and at most kPairedLength bytes long, the entries are joined by pairs of bytes (see
    // kPairedLength), which speeds up the root's loop (docs/PERFORMANCE.md has the figures).
    // Making the 576 KiB of the pairs takes as long as translating a stretch of text, so a
    // short text goes without. Does nothing when done before or when the entries do not allow it.
    // Not while a translation with this scanner runs. Throws std::bad_alloc.
    void JoinRootPairs();

    // How TranslateBlock scans a block, chosen once the tables are made and again when the
    // pairs are joined (ChooseBlockStrategy).
    enum class BlockStrategy : std::uint8_t {
        kOneScan,  // the block strategy: one scan through the block
        kPairs,    // the same, the root's entries copied by pairs (see kPairedLength)
        kParts,    // large tables without words_: in parts (ScanInParts)
        kWords,    // large tables with words_: by its words (ScanWordLines)
    };
    BlockStrategy ChosenBlockStrategy() const { return blockStrategy_; }

    // Prefix states, the root's included, and the bytes their tables take; for tests and
    // the benchmark's notes.
    std::size_t StateCount() const { return stateCount_; }
    std::size_t TableBytes() const;

  private:
    class Builder;  // compiles the tree into the tables below

    // Sets blockStrategy_ from the tables: where they outgrow the processor's nearest caches,
    // an attempt spends most of its time waiting for them; whole words looked up in words_,
    // their slots asked for ahead, let the processor wait for several at once, and without
    // words_ (keys too many for it) parts of the block scanned a table step at a time in turn
    // do the same. Otherwise one scan, by pairs once they are joined.
    void ChooseBlockStrategy();

    // Replacements of up to this many bytes are copied as one fixed-size block (the bytes
    // after a replacement are overwritten by whatever comes next); texts_, chains_ and
    // table_ end in as many spare bytes so that such a copy, or a block read of a
    // record, never reads past them.
    static constexpr std::size_t kSpare = 16;

    // What reading one more byte leads to: kGiveUp, kMatch plus the index of the
    // replacement to write, kChain plus the offset of a chain record (below), or the
    // offset in table_ of the record of the prefix state to go on from.
    using Transition = std::uint32_t;
    static constexpr Transition kGiveUp = 0;  // table_[0] is no record
    static constexpr Transition kMatch = 0x8000'0000u;

    // A prefix state's record in table_, so that a transition leads straight to it: the
    // count of its transitions, then the bytes they are taken on (four to a word) and the
    // transitions; or, when the count is kDense, one transition per byte class. The
    // bytes and the transitions share one or two cache lines.
    static constexpr std::uint32_t kDense = 0xFFFF'FFFFu;

    // A run of prefix states that each have one transition is folded into a chain: the
    // bytes that must follow one by one (any other byte, or the line's end, gives up),
    // and the transition that the last of them leads to. Keys that begin no other key
    // end in such runs once they differ from the other keys. A transition to a chain is
    // kChain plus the offset of its record in chains_: three 32-bit numbers (the count
    // of bytes, the last transition, and the length of the replacement when that is a
    // match), the bytes, and that replacement's bytes, all on one or two cache lines.
    static constexpr Transition kChain = 0x4000'0000u;
    static constexpr std::size_t kChainHeader = 3 * sizeof(std::uint32_t);

    // The root's decision on one byte, 8 bytes: a replacement of up to kInlineLength bytes
    // (a byte that begins no key counts as replaced by itself) is held here and copied as
    // one block; otherwise `length` is kNotInline and the root's transition tells.
    struct RootEntry {
        static constexpr std::size_t kInlineLength = 7;
        static constexpr std::uint8_t kNotInline = 0xFF;
        char bytes[kInlineLength];
        std::uint8_t length;
    };
    static_assert(sizeof(RootEntry) == 8);

    // When every entry of the block root is inline and at most kPairedLength bytes long, as
    // for a table of one character to a few, the entries of every two bytes can also be
    // kept joined (JoinRootPairs): the 8 bytes of the entries of the bytes `first` and
    // `second` one after the other at pairBytes_[first + 256 * second], their joint length
    // at the same index of pairLengths_. A pair then costs the loads and the store that one
    // byte costs alone.
    static constexpr std::size_t kPairedLength = 4;
    static constexpr std::size_t kPairCount = 256 * 256;

    // Where an attempt ended: the position after the bytes it read, and whether it stopped
    // before an LF or a CR of a block (a line's end), having written nothing.
    struct AttemptEnd {
        std::size_t position;
        bool atLineStop;
    };
    class Cursor;  // the output block as the scan fills it

    struct Piece {
        std::uint32_t offset;  // in texts_
        std::uint32_t length;
    };

    // The transition on `byte` from the prefix state (not the root) whose record is at
    // `state`. Defined, as TakeStep, in scanner_core.h: every scan and the builder take it.
    inline Transition Next(Transition state, unsigned char byte) const;
    // What one transition of an attempt came to (TakeStep): a replacement to write
    // (kMatched), a transition to take next from `at` (kGoesOn), a byte at `at` that no key
    // has here (kGivesUp), or the end of the line reached within a key (kLineEnds).
    struct StepEnd {
        enum Kind : std::uint8_t { kMatched, kGoesOn, kGivesUp, kLineEnds };
        Kind kind;
        const char* at;           // after the bytes read
        Transition next;          // kGoesOn: the transition to take
        const char* replacement;  // kMatched: its bytes, followed by kSpare readable bytes
        std::uint32_t length;     // kMatched: of the replacement
    };
    // Takes `transition` (not kGiveUp, and never from the root) over the bytes [at, limit) of
    // a line: a match, a chain's bytes, or one byte's look-up in a prefix state's record.
    inline StepEnd TakeStep(Transition transition, const char* at, const char* limit) const;

    // Copies the inline entries of `root` for the bytes of [begin, end) to `output`, whose
    // room must hold kInlineLength + 1 bytes for each; stops at the first byte whose entry
    // is not inline. Returns where it stopped. Defined in scanner_core.h.
    inline const char* CopyInline(const RootEntry* root, const char* begin, const char* end,
                                  Cursor& output) const;
    // Copies the block root's entries for all the bytes of [begin, end) to `output` by pairs
    // (only once the pairs are joined), with the same room as CopyInline.
    void CopyPairs(const char* begin, const char* end, Cursor& output) const;
    // One attempt from the root at `start`, whose byte begins some key, reading no further
    // than `limit` (the end of the line or of the piece). In a block (`kInBlock`), a byte
    // that no key has and is an LF or a CR ends the attempt unread, as the line's end.
    template <bool kInBlock>
    AttemptEnd Attempt(const char* text, std::size_t start, std::size_t limit,
                       Cursor& output) const;
    // The block strategy (scanner_core.h): one scan through a block.
    class BlockScan;
    // The translation of one line, into `output`.
    void ScanLine(std::string_view line, Cursor& output) const;
    // The parts strategy (scanner_lanes.cpp): a block in up to four parts, which are scanned
    // in turn, a table step at a time, so that the processor waits for several records at
    // once; each part but the last ends after an LF. Returns the lines it cut first, as
    // TranslateBlock does.
    std::size_t ScanInParts(std::string_view block, TextOutput& output, bool continuesCutLine,
                            Scratch& scratch) const;
    // The parts of a block that ScanInParts scans in turn.
    class Lanes;

    // Where the tables are large (and only there), words_ holds what an attempt comes to on
    // a whole word: a run of kWordLength bytes or fewer that keys have, from a byte whose
    // root entry is not inline up to a byte that no key has or the line's end. An attempt
    // that reads all of such a word K, read as a line of its own, writes what the slot of K
    // holds (K's replacement when K matches, K itself when the line ends while K only
    // begins a longer key); in a text, K is then followed by a byte that no key has or the
    // line's end, and the attempt writes the same and leaves the same bytes to the root. A
    // word in no slot takes the table walk. One slot is one cache line, so that a word
    // costs one load from memory, asked for some words before it is read; a word's slot is
    // its home slot (by WordHash) or one of those after it, and there are four times as many
    // home slots as words where they fit within kWordTableBytes, else twice as many, or more.
    static constexpr std::size_t kWordLength = 15;
    struct alignas(64) WordSlot {
        static constexpr std::size_t kOutputLength = 46;
        // The word's 16-byte key (see WordKey); 0 in an empty slot.
        std::uint64_t head;
        std::uint64_t tail;
        char output[kOutputLength];
        std::uint8_t length;        // of the word; 0 in an empty slot
        std::uint8_t outputLength;  // the bytes of `output` written
    };
    static_assert(sizeof(WordSlot) == 64);
    // The bytes copied from `output` as one block: to the end of the slot.
    static constexpr std::size_t kWordCopy = sizeof(WordSlot) - offsetof(WordSlot, output);
    // A word's key, as a slot holds it: its bytes, 0 past them, and its length in the last of
    // 16 bytes, so that words differ as their keys do and a key is never 0; `head` holds
    // the first 8 bytes as a little-endian number, `tail` the rest.
    static std::uint64_t WordTail(std::uint64_t bytesAfterEight, std::size_t length) {
        return bytesAfterEight | static_cast<std::uint64_t>(length) << 56;
    }
    // The top bits of the hash number a word's home slot: two products, whose top bits each
    // depend on every bit of the number multiplied, taken at once.
    static std::uint64_t WordHash(std::uint64_t head, std::uint64_t tail) {
        return head * 0x9E37'79B9'7F4A'7C15u ^ tail * 0xC2B2'AE3D'27D4'EB4Fu;
    }
    // Fills words_ from the entries the tables were compiled from; only with large tables,
    // and only while the slots stay within kWordTableBytes.
    void LayOutWords(const SortedEntries& entries);
    // The slot of the word `key` that writes `output`.
    static WordSlot MakeWordSlot(std::string_view key, std::string_view output);
    static constexpr std::size_t kWordTableBytes = 8 * 1024 * 1024;
    // Slots after the home slots, so that a look-up never turns back to the first; the last
    // stays empty and ends every look-up. At most half the home slots are taken, and runs of
    // taken slots that long are then far too rare to matter.
    static constexpr std::size_t kOverflowSlots = 64;
    // Sets in `keyBits` (bit i % 64 of word i / 64) the bytes of [text, text + length) that
    // keys have, in `stopBits` its CRs and LFs; each holds (length + 63) / 64 words. Whole
    // groups of 64 bytes go through the vector kernel of UsedVectorLevel() (scanner_marks.cpp),
    // the rest byte by byte.
    void MarkBlock(const char* text, std::size_t length, std::uint64_t* keyBits,
                   std::uint64_t* stopBits) const;
    // Scans a block line by line with words_: a short line, with no CR but the one before its
    // LF, by its words (a word in no slot, or not begun by an attempt, takes the table walk),
    // each word's slots asked for kWordBatch words before it is written, one word's at a time,
    // across line ends; any other line as a block of its own. Returns the lines it
    // cut first, as TranslateBlock does.
    std::size_t ScanWordLines(std::string_view block, Cursor& output, bool continuesCutLine,
                              Scratch& scratch) const;
    // Finds the words of a block for ScanWordLines, their keys read by the vector-width
    // policy `Bytes` (scanner_core.h).
    template <typename Bytes>
    class WordFinder;
    // ScanWordLines's scan of a block, in steps, the slots compared by `Bytes`.
    template <typename Bytes>
    class WordLines;
    // ScanWordLines once the block is marked: `keyBits` and `stopBits` as MarkBlock sets them,
    // and one more word of `keyBits` that is 0. The level set (VectorLevel) chooses `Bytes`.
    template <typename Bytes>
    std::size_t ScanWordsBy(std::string_view block, const std::uint64_t* keyBits,
                            const std::uint64_t* stopBits, Cursor& output,
                            bool continuesCutLine) const;
    // The words found at a time: enough that a slot has come from memory when its word's turn
    // comes.
    static constexpr std::size_t kWordBatch = 16;
    // ScanLine over [from, until) of the line `text` of `size` bytes: the attempts begun
    // before `until` read on as they would in the whole line. Returns the position after the
    // last byte read, `until` or beyond.
    std::size_t ScanLineUntil(const char* text, std::size_t from, std::size_t until,
                              std::size_t size, Cursor& output) const;

    // Where the tables are large (and only there), shortcut_ holds by first byte the place
    // of its row, or kNoShortcut; a row holds the transition that three bytes from the root
    // lead to when the first two lead through prefix states: shortcut_[shortcut_[b0] +
    // class(b1) * classCount_ + class(b2)], kNoShortcut where they do not, kGiveUp where
    // the third byte gives up.
    static constexpr Transition kNoShortcut = 0xFFFF'FFFFu;
    static constexpr std::size_t kShortcutBytes = 256 * 1024;  // the most such a table takes

    RootEntry root_[256];              // the root's decision on every byte
    RootEntry blockRoot_[256];         // the same in a block: CR dropped, LF a line break
    Transition rootTransitions_[256];  // the root's decision on the bytes not inline
    std::uint8_t byteClass_[256];      // 0 for bytes that occur in no key
    std::uint32_t classCount_ = 1;     // byte classes, the class 0 included
    std::size_t stateCount_ = 1;       // the root's included
    bool translatesBlocks_ = false;    // no key holds an LF or a CR
    // The tables are large (they outgrow a core's nearest caches): then shortcut_ and words_
    // are made where they fit, and a block is scanned by its words or in parts (see
    // ChooseBlockStrategy).
    bool largeTables_ = false;
    BlockStrategy blockStrategy_ = BlockStrategy::kOneScan;  // how TranslateBlock scans
    std::vector<Transition> shortcut_;                       // see kNoShortcut
    // See WordSlot: none, or a power of two of home slots and kOverflowSlots after them.
    std::vector<WordSlot, console32::LargePageAllocator<WordSlot>> words_;
    unsigned wordShift_ = 64;  // 64 less the bits of a home slot's number
    // The bytes that keys have, by the nibbles of a byte: the byte is one of them when bit
    // (byte >> 4) % 8 of keyNibbles_[16 * (byte >> 7) + byte % 16] is set. Made with words_.
    std::uint8_t keyNibbles_[32] = {};
    std::vector<std::uint32_t> table_;       // the prefix states' records, breadth first
    std::vector<char> chains_;               // chain records, then kSpare bytes
    std::vector<Piece> replacements_;        // by replacement index
    std::vector<char> texts_;                // the replacements' bytes, then kSpare bytes
    std::vector<std::uint64_t> pairBytes_;   // kPairCount entries, or none: see kPairedLength
    std::vector<std::uint8_t> pairLengths_;  // as many
};

}  // namespace wmill
