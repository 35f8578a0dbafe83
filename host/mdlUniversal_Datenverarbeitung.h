#pragma once
// Small text utilities.
#include <string>
#include <vector>

// Every control character 0..31 replaced by its name in angle brackets.
std::string ReplaceNonPrintableChars(const std::string& text);
// Replaces every occurrence of codes[i] by replacements[i], in index order.
// Throws std::invalid_argument("Zeichenersetzung: Datenlängenfehler") when the
// two tables differ in length.
std::string ReplaceNonPrintableChars(const std::string& text, const std::vector<int>& codes,
                                     const std::vector<std::string>& replacements);

// Splits at the delimiter; double quotes group a field (a doubled quote inside
// stands for one); control characters separate fields as well.
std::vector<std::string> GetUnDelimitedText(const std::string& text, char delimiter);

// The local time now, formatted by strftime.
std::string localtimetext(const char* format);

// Equal after upper-casing ASCII letters.
bool strcmpi(const std::string& a, const std::string& b);
