#pragma once
// The passes of the template language that work on the page text alone: no
// file, session or database is involved, so each can run on any text.
#include <functional>
#include <string>

// Request parameters into the page: every {$name} becomes the value of
// getparam(name, paramText) in the form of its place, in one scan from left
// to right; then each {lower}..{/lower} block becomes its text in lower case.
std::string placeparams(const std::string& text, const std::string& paramText);

// {if}"a""op""b"{then}…{endif} blocks, after the {iflage} marks are gone.
// Throws nothing: a condition that cannot be decided leaves it and the ones
// after it as they are.
std::string makeif(const std::string& text);
std::string makeiflage(const std::string& text);
// {ifsite}name{then}link{else}text{endifsite} blocks: the link where hassite
// says the site leads to a page, the text otherwise ({else} may be left out).
// They do not nest: the first {endifsite} closes the block.
std::string makeifsite(const std::string& text, const std::function<bool(const std::string&)>& hassite);
// {nobr} blocks lose their "<br>", {stop} blocks end at "###" with a mark.
std::string replacenobr(const std::string& text);

// Every occurrence of the tag, in any case, replaced by newText.
std::string replacetag(const std::string& tag, const std::string& newText, const std::string& text);
// The first block openTag..closeTag as spelled in the text (tags found in any
// case); empty when there is none.
std::string gettagfromtext(const std::string& text, const std::string& openTag,
                           const std::string& closeTag);
// The text between the first openTag and the first closeTag after it (exact
// case); empty when either is missing.
std::string gettagvalue(const std::string& block, const std::string& openTag,
                        const std::string& closeTag);
