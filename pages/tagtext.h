#pragma once
// Text operations of the template language: tags are found without regard to
// ASCII case, and a block runs from its opening tag to the first closing tag
// after it (or, for blocks that nest, to the closing tag of the same depth).
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Position of the first occurrence of needle at or after from, ignoring ASCII
// case; npos when there is none.
std::size_t findci(std::string_view text, std::string_view needle, std::size_t from = 0);
bool containsci(std::string_view text, std::string_view needle);

// Every occurrence of needle (ASCII case ignored) replaced; an empty needle
// leaves the text as it is.
std::string replaceallci(std::string_view text, std::string_view needle, std::string_view with);
// Every occurrence of needle (exact case) replaced.
std::string replaceall(std::string_view text, std::string_view needle, std::string_view with);
// The text without the blanks (only ' ') at both ends.
std::string_view trimblanks(std::string_view text);

enum class Pairing { FirstClose, Nested };

struct BlockSpan {
  std::size_t begin = std::string_view::npos; // of the opening tag
  std::size_t end = std::string_view::npos;   // behind the closing tag
  explicit operator bool() const { return begin != std::string_view::npos; }
};

// The first block at or after from; empty when the opening tag or its closing
// tag is missing.
BlockSpan findblock(std::string_view text, std::string_view open, std::string_view close,
                    std::size_t from = 0, Pairing pairing = Pairing::FirstClose);

// What a block turns into; nullopt stops the expansion at this block.
using BlockProducer = std::function<std::optional<std::string>(const std::string& block)>;

// Whether a replacement that holds an opening tag is scanned again for blocks.
// Only passes whose replacement is a part of the block may do so: that part is
// shorter than the block, so the pass still ends.
enum class Rescan { No, Yes };

// Replaces the blocks open..close of the text from left to right. Each
// distinct block text is produced once and put in place of all its
// occurrences. On return, and when produce throws, text holds every
// replacement made so far. Returns false when produce stopped the expansion.
bool expandblocks(std::string& text, std::string_view open, std::string_view close,
                  const BlockProducer& produce, Pairing pairing = Pairing::FirstClose,
                  Rescan rescan = Rescan::No);
