#include "map/geojsontext.h"

#include <string>
#include <utility>

namespace {

using json = nlohmann::json;

// Builds the tree as the library's own reader does, except that numbers
// arrive as their text. Floats come with the text the lexer read; integers
// are written back in the only form JSON has for them.
class NumberTextReader {
public:
  explicit NumberTextReader(json& root) : dom_(root) {}

  bool null() { return dom_.null(); }
  bool boolean(bool value) { return dom_.boolean(value); }
  bool number_integer(json::number_integer_t value) { return text(std::to_string(value)); }
  bool number_unsigned(json::number_unsigned_t value) { return text(std::to_string(value)); }
  bool number_float(json::number_float_t, const json::string_t& written) { return text(written); }
  bool string(json::string_t& value) { return dom_.string(value); }
  bool binary(json::binary_t& value) { return dom_.binary(value); }
  bool start_object(std::size_t size) { return dom_.start_object(size); }
  bool key(json::string_t& value) { return dom_.key(value); }
  bool end_object() { return dom_.end_object(); }
  bool start_array(std::size_t size) { return dom_.start_array(size); }
  bool end_array() { return dom_.end_array(); }
  template <class Exception>
  bool parse_error(std::size_t position, const std::string& token, const Exception& error) {
    return dom_.parse_error(position, token, error);
  }

private:
  bool text(json::string_t written) { return dom_.string(written); }

  nlohmann::detail::json_sax_dom_parser<json> dom_;
};

} // namespace

json readkeepingnumbers(const std::string& text) {
  json root;
  NumberTextReader reader(root);
  json::sax_parse(text, &reader);
  return root;
}

bool isjsonnumber(std::string_view text) {
  const json value = json::parse(text, nullptr, false);
  return value.is_number();
}

std::string jsonstringtext(const std::string& text) {
  const std::string literal = json(text).dump(-1, ' ', true, json::error_handler_t::replace);
  return literal.substr(1, literal.size() - 2);
}
