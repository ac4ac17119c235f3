// The pinyin syllable inventory and the segmentations built on it.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

// All syllables, longest first (equal lengths keep list order). Views into a
// constant text compiled into the library.
struct SyllableTable {
  std::vector<std::string_view> syllables;
  // The same by first letter (a to z), longest first: a position of typed
  // text tries only the syllables that begin with its letter.
  std::array<std::vector<std::string_view>, 26> by_letter;
};

SyllableTable build_syllable_table();

// A table of these syllables, already longest first.
SyllableTable table_of(std::vector<std::string_view> syllables);

// The constant inventory text (one line per initial-letter group).
std::string_view syllable_list_text();

// Leftmost-longest split that can still be completed; absent when none exists.
std::optional<std::vector<std::string>> segment_syllables(const std::vector<std::string_view>& syllables,
                                                          std::string_view text);

// The same over a table.
std::optional<std::vector<std::string>> segment_syllables(const SyllableTable& table, std::string_view text);

// Whether the text splits into pieces that are each a syllable or one initial letter.
bool splits_with_initials(const SyllableTable& table, std::string_view text);

// Exact split when there is one, else a greedy split that skips unmatched bytes.
std::vector<std::string> segment_lenient(const SyllableTable& table, std::string_view text);

// Non-empty text with an exact split.
bool is_full_pinyin(const SyllableTable& table, std::string_view text);

// b c d f g h j k l m n p q r s t w x y z, either case.
bool is_initial_letter(char c);

// The text with lue and nue, as most people type lüe and nüe, spelled lve and
// nve as the table spells them, wherever they stand as a syllable in the best
// split of a run of lower-case letters (zhanlue, but not lu + er in luer). The
// result has the length of the text; nothing else changes.
std::string spelled_as_table(std::string_view text);

// A stretch of typed text between syllable breaks (apostrophes) and the byte
// offset where it starts. A leading, trailing or doubled break gives an empty run.
struct LetterRun {
  std::string_view text;
  size_t offset = 0;
};
std::vector<LetterRun> runs_between_breaks(std::string_view typed);

// The typed text without its syllable breaks.
std::string without_breaks(std::string_view typed);

// The lengths of the syllables that begin at each byte of the text, longest
// first (none at a byte no syllable begins with).
std::vector<std::vector<size_t>> syllable_lengths_at(const SyllableTable& table, std::string_view text);

// The kinds of meeting points where a reading of letters cuts them.
enum ReadingCut : char {
  kNoCut = 0,
  kLeftmostCut = 1,  // the leftmost-longest split cuts here
  kClosingCut = 2,   // another exact split, where a syllable's closing n or g opens the next one instead
  kVowelCut = 3,     // another exact split, before a syllable that begins with a vowel (xi|an beside xian)
};

// cut[p] for each p from 0 to the text's size: the kind of meeting point
// (ReadingCut) where some reading of the text cuts there, kNoCut where none
// does. The leftmost-longest split's cuts; those of another exact split where
// a syllable's closing n or g opens the next one instead (men|gai beside
// meng|ai, xi|nai beside xin|ai); and those of another exact split before a
// syllable that begins with a, e or o (yi|qi|an beside yi|qian, ti|an, qi|e,
// ku|ai). The vowel cuts are many (ha|o, gu|o) and rarely meant: a reader
// takes them only for words that read across them. Other meeting points (e|ren
// beside er|en) are not cuts. All kNoCut when the text has no exact split.
std::vector<char> reading_cut_points(const SyllableTable& table, std::string_view text);

// The same from the syllable lengths at each byte of a text that holds the
// text (syllable_lengths_at): only syllables that end inside the text count.
std::vector<char> reading_cut_points(const std::vector<std::vector<size_t>>& lengths, std::string_view text);

// Whether the letters are a proper beginning of a syllable: a syllable still
// being typed (z, zh, zho of zhong, tia of tian).
bool begins_a_syllable(const SyllableTable& table, std::string_view letters);

// How many of the letters of a run (no breaks) are whole syllables: all of them
// when they split exactly; else the shortest beginning that splits exactly and
// leaves one syllable still being typed (wokanguo of wokanguoz: kan guo, not
// kang + uo; woxiangshi of woxiangshiyon: yon, not yo + n), else the longest
// beginning that splits exactly.
size_t whole_syllables_length(const SyllableTable& table, std::string_view run);

// Where the syllables of typed text lie, as [begin, end) byte ranges of it:
// each run between breaks split into its whole syllables, then the letters
// after them leniently (letters that start no syllable are skipped). The text
// is read as the table spells it (see spelled_as_table).
struct SyllableSpan {
  size_t begin = 0;
  size_t end = 0;
};
std::vector<SyllableSpan> syllable_spans(const SyllableTable& table, std::string_view typed);

// How many characters a word keyed by exactly these letters has when the
// candidate query offers it, given how many syllable_spans they hold: one per
// syllable; letters that hold none, without breaks, each an initial (bd, zh,
// wxh: an abbreviation), one per letter; else one.
size_t characters_typed(size_t syllables, std::string_view typed);

// The syllables the typed text opens with, one after another: those of
// syllable_spans up to the first letter they skip (with nothing but breaks
// between them). The letters after the last are a syllable still being typed
// (wom of nihaowom, zho of woxihuanzho); the candidate query reads its words
// and decodes its sentence from these syllables, and the sentence call is
// asked for the letters up to the end of the last.
std::vector<SyllableSpan> leading_syllables(const SyllableTable& table, std::string_view typed);

// The same from the syllable_spans of the typed text.
std::vector<SyllableSpan> leading_syllables(std::vector<SyllableSpan> spans, std::string_view typed);

}  // namespace tarnel
