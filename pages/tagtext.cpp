/*
 * Finds and rewrites tags in page text without regard to ASCII case. containsci, replaceallci and
 * findblock all search through findci. expandblocks calls findblock from left to right and puts
 * what the producer returns in place of each block. A block ends at the first closing tag, or,
 * when nested, at the closing tag of the same depth.
 */
#include "pages/tagtext.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace {

// Only ASCII letters change case, so bytes of multi-byte UTF-8 characters must match exactly.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The first position from `at` to `last` (both included) that holds either
// character; npos when none does.
std::size_t nextof(std::string_view text, std::size_t at, std::size_t last, char small, char capital) {
  const std::size_t length = last - at + 1;
  const auto* begin = text.data() + at;
  const void* found = std::memchr(begin, small, length);
  if (capital != small) {
    // The capital is only looked for before the lowercase hit, so the earlier one wins. For "xAba"
    // with 'a' and 'A', the lowercase hit at 3 limits the search and the 'A' at 1 is returned.
    const std::size_t limit = found ? static_cast<std::size_t>(static_cast<const char*>(found) - begin) : length;
    if (const void* other = std::memchr(begin, capital, limit)) found = other;
  }
  return found ? static_cast<std::size_t>(static_cast<const char*>(found) - text.data()) : std::string_view::npos;
}

} // namespace

std::size_t findci(std::string_view text, std::string_view needle, std::size_t from) {
  if (from > text.size()) return std::string_view::npos;
  if (needle.empty()) return from;
  // This is checked before last is computed, so text.size() - needle.size() cannot wrap below
  // zero.
  if (needle.size() > text.size() - from) return std::string_view::npos;
  // Pages are scanned for tags many times per request: candidates are found
  // by the first character in either case with memchr, the rest compared
  // after that.
  const char small = lower(needle[0]);
  const char capital = upper(needle[0]);
  const auto equalci = [](char a, char b) { return lower(a) == lower(b); };
  const std::string_view rest = needle.substr(1);
  // last is the final position where the whole needle still fits, so std::equal never reads past
  // the text.
  const std::size_t last = text.size() - needle.size();
  for (std::size_t at = from; at <= last; ++at) {
    // After a failed compare, ++at resumes one past the candidate, so an overlapping match is
    // still found: "aab" finds "ab" at 1.
    at = nextof(text, at, last, small, capital);
    if (at == std::string_view::npos) break;
    if (std::equal(rest.begin(), rest.end(), text.begin() + static_cast<std::ptrdiff_t>(at + 1), equalci))
      return at;
  }
  return std::string_view::npos;
}

std::string_view trimblanks(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

bool containsci(std::string_view text, std::string_view needle) {
  return findci(text, needle) != std::string_view::npos;
}

std::string replaceallci(std::string_view text, std::string_view needle, std::string_view with) {
  if (needle.empty()) return std::string(text);
  std::string result;
  std::size_t pos = 0;
  // Searching resumes behind each match, so matches never overlap and inserted text is never
  // searched: replacing "a" with "aa" in "aa" gives "aaaa".
  for (auto at = findci(text, needle); at != std::string_view::npos; at = findci(text, needle, pos)) {
    result.append(text.substr(pos, at - pos)).append(with);
    pos = at + needle.size();
  }
  return result.append(text.substr(pos));
}

std::string replaceall(std::string_view text, std::string_view needle, std::string_view with) {
  if (needle.empty()) return std::string(text);
  std::string result;
  std::size_t pos = 0;
  for (auto at = text.find(needle); at != std::string_view::npos; at = text.find(needle, pos)) {
    result.append(text.substr(pos, at - pos)).append(with);
    pos = at + needle.size();
  }
  return result.append(text.substr(pos));
}

BlockSpan findblock(std::string_view text, std::string_view open, std::string_view close,
                    std::size_t from, Pairing pairing) {
  const auto begin = findci(text, open, from);
  if (begin == std::string_view::npos) return {};
  auto pos = begin + open.size();
  for (int depth = 1;;) {
    const auto closing = findci(text, close, pos);
    // A missing closing tag at any depth means no block at all, even when an inner pair was
    // complete.
    if (closing == std::string_view::npos) return {};
    // Under FirstClose, opening stays npos, which is never below a found closing, so the first
    // closing tag ends the block.
    const auto opening = pairing == Pairing::Nested ? findci(text, open, pos) : std::string_view::npos;
    // For "{a}{a}{/a}{/a}" nested: the inner opening at 3 comes before the closing at 6, so depth
    // becomes 2. The closing at 6 brings depth back to 1, and the closing at 10 ends the block as
    // {0, 14}.
    if (opening < closing) {
      ++depth;
      pos = opening + open.size();
      continue;
    }
    pos = closing + close.size();
    if (--depth == 0) return {begin, pos};
  }
}

bool expandblocks(std::string& text, std::string_view open, std::string_view close,
                  const BlockProducer& produce, Pairing pairing, Rescan rescan) {
  // done: the finished text; source from pos on: still to scan. Moving on
  // behind each replacement keeps the pass linear in the page however many
  // blocks it has.
  std::string source = std::move(text);
  std::string done;
  std::size_t pos = 0;
  // Keyed by the exact block text, so blocks whose tags differ only in case are produced
  // separately.
  std::map<std::string, std::string, std::less<>> produced;
  // text was emptied by the move above, so every exit must call this to put the finished text and
  // the unscanned rest back.
  auto finish = [&] { text = done.append(source, pos, std::string::npos); };
  try {
    while (const BlockSpan span = findblock(source, open, close, pos, pairing)) {
      const std::string block = source.substr(span.begin, span.end - span.begin);
      auto known = produced.find(block);
      if (known == produced.end()) {
        std::optional<std::string> made = produce(block);
        if (!made) {
          finish();
          return false;
        }
        known = produced.emplace(block, std::move(*made)).first;
      }
      done.append(source, pos, span.begin - pos);
      // With Rescan::Yes, the replacement goes back into the source in the block's place and is
      // scanned again from its start.
      if (rescan == Rescan::Yes && containsci(known->second, open)) {
        source.replace(span.begin, span.end - span.begin, known->second);
        pos = span.begin;
        continue;
      }
      done.append(known->second);
      pos = span.end;
    }
  } catch (...) {
    // The caller still gets every replacement made so far before the exception goes on.
    finish();
    throw;
  }
  finish();
  return true;
}
