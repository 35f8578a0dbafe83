#include "pages/templatetext.h"

#include "host/mdlhtmlfunktionen.h"
#include "pages/numbers.h"
#include "pages/tagtext.h"
#include "pages/valueforms.h"
#include "platform/textcodec.h"

#include <optional>
#include <utility>

namespace {

// True when the conditional text of the block is kept. Throws when a side of
// ">" or "<" is not a whole number. The values in the condition stand there
// escaped; their quotes are references, so the operator that splits it is
// always the template's own. The sides are compared as typed.
bool conditionholds(const std::string& block) {
  std::string condition = gettagvalue(block, "{if}", "{then}");
  const auto quote = condition.find('"');
  condition.erase(0, quote == std::string::npos ? 0 : quote + 1);
  if (!condition.empty()) condition.pop_back();
  const auto sides = [&](std::string_view op) -> std::optional<std::pair<std::string, std::string>> {
    const std::string enclosed = "\"" + std::string(op) + "\"";
    const auto at = condition.find(enclosed);
    if (at == std::string::npos) return std::nullopt;
    return std::make_pair(typedvalue(condition.substr(0, at)), typedvalue(condition.substr(at + enclosed.size())));
  };
  if (const auto s = sides("==")) return s->first == s->second;
  if (const auto s = sides("<>")) return s->first != s->second;
  if (const auto s = sides(">")) return requirewholenumber(s->first) > requirewholenumber(s->second);
  if (const auto s = sides("<")) return requirewholenumber(s->first) < requirewholenumber(s->second);
  return false; // no operator: the block goes
}

} // namespace

std::string placeparams(const std::string& text, const std::string& paramText) {
  const ValuePlacer placer(text, sqlstatementspans(text));
  // One scan from left to right: inserted values are never read again as tags.
  std::string page;
  std::size_t pos = 0;
  for (auto open = text.find("{$"); open != std::string::npos; open = text.find("{$", pos)) {
    const auto close = text.find('}', open + 2);
    if (close == std::string::npos) break;
    const std::string name = text.substr(open + 2, close - open - 2);
    page.append(text, pos, open - pos);
    page += placer.place(open, name, getparam(name, paramText), ValueForm::Text);
    pos = close + 1;
  }
  page.append(text, pos, std::string::npos);
  expandblocks(page, "{lower}", "{/lower}", [](const std::string& block) {
    return platform::asciiLower(gettagvalue(block, "{lower}", "{/lower}"));
  }, Pairing::FirstClose, Rescan::Yes);
  return page;
}

std::string makeif(const std::string& text) {
  std::string page = makeiflage(text);
  try {
    // A kept text that holds an {if} (the first {endif} closed the first
    // {if}) is read again for it.
    expandblocks(page, "{if}", "{endif}", [](const std::string& block) {
      return conditionholds(block) ? gettagvalue(block, "{then}", "{endif}") : std::string();
    }, Pairing::FirstClose, Rescan::Yes);
  } catch (...) {
    // a condition that cannot be decided leaves it and the ones after it as they are
  }
  return page;
}

std::string makeifsite(const std::string& text, const std::function<bool(const std::string&)>& hassite) {
  std::string page = text;
  try {
    expandblocks(page, "{ifsite}", "{endifsite}", [&](const std::string& block) {
      const std::string site(trimblanks(gettagvalue(block, "{ifsite}", "{then}")));
      const std::string both = gettagvalue(block, "{then}", "{endifsite}");
      constexpr std::string_view kElse = "{else}";
      const auto other = both.find(kElse);
      if (!site.empty() && hassite(site)) return both.substr(0, other);
      return other == std::string::npos ? std::string() : both.substr(other + kElse.size());
    }, Pairing::FirstClose, Rescan::Yes);
  } catch (...) {
    // the blocks left stay as they are
  }
  return page;
}

std::string makeiflage(const std::string& text) {
  if (!containsci(text, "{iflage}")) return text;
  return replaceallci(replaceallci(text, "{iflage}", ""), "{endiflage}", "");
}

std::string replacenobr(const std::string& text) {
  std::string page = text;
  try {
    expandblocks(page, "{nobr}", "{/nobr}", [](const std::string& block) {
      return replaceallci(gettagvalue(block, "{nobr}", "{/nobr}"), "<br>", "");
    }, Pairing::FirstClose, Rescan::Yes);
    expandblocks(page, "{stop}", "{/stop}", [](const std::string& block) {
      std::string teaser = gettagvalue(block, "{stop}", "{/stop}");
      if (const auto cut = teaser.find("###"); cut != std::string::npos)
        teaser = teaser.substr(0, cut) + " <b>[...]</b>";
      return teaser;
    }, Pairing::FirstClose, Rescan::Yes);
    page = replaceall(page, "###", "");
  } catch (...) {
    // formatting is cosmetic; the page goes out as far as it got
  }
  return page;
}

std::string replacetag(const std::string& tag, const std::string& newText, const std::string& text) {
  try {
    return replaceallci(text, tag, newText);
  } catch (...) {
    return text;
  }
}

std::string gettagfromtext(const std::string& text, const std::string& openTag, const std::string& closeTag) {
  const BlockSpan block = findblock(text, openTag, closeTag);
  return block ? text.substr(block.begin, block.end - block.begin) : std::string();
}

std::string gettagvalue(const std::string& block, const std::string& openTag, const std::string& closeTag) {
  const auto open = block.find(openTag);
  if (open == std::string::npos) return {};
  const auto begin = open + openTag.size();
  const auto close = block.find(closeTag, begin);
  return close == std::string::npos ? std::string() : block.substr(begin, close - begin);
}
