#include "platform/json/json_reader.h"

#include <cmath>
#include <sstream>

namespace tovina::json {
namespace {

using Json = nlohmann::json;

// Builds the DOM itself so that it sees each key as it comes, before a later one hides it.
class DomBuilder {
 public:
  explicit DomBuilder(Document& doc) : doc_(doc) {}

  bool null() { return put(Json(nullptr)); }
  bool boolean(bool v) { return put(Json(v)); }
  bool number_integer(Json::number_integer_t v) { return put(Json(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return put(Json(v)); }
  bool number_float(Json::number_float_t v, const Json::string_t&) { return put(Json(v)); }
  bool string(Json::string_t& v) { return put(Json(std::move(v))); }
  bool binary(Json::binary_t&) { return false; }
  bool start_object(std::size_t) { return open(Json::object()); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(Json::string_t& k) {
    Frame& top = stack_.back();
    if (top.node->contains(k)) doc_.duplicates.emplace_back(pointer_of_top(), k);
    top.key = std::move(k);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    std::string what = ex.what();
    // Drop the library's "[json.exception.parse_error.101] " tag.
    if (auto pos = what.find("] "); what.starts_with("[json.exception") && pos != std::string::npos)
      what.erase(0, pos + 2);
    error_ = std::move(what);
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  struct Frame {
    Json* node;
    std::string token;  // its reference token within the parent
    std::string key;
  };

  // Built only when needed: joining at every level would be quadratic in the depth.
  std::string pointer_of_top() const {
    std::string pointer;
    for (std::size_t i = 1; i < stack_.size(); ++i) pointer += "/" + stack_[i].token;
    return pointer;
  }

  static std::string escape_token(std::string_view token) {
    std::string out;
    for (char c : token) {
      if (c == '~')
        out += "~0";
      else if (c == '/')
        out += "~1";
      else
        out += c;
    }
    return out;
  }

  // Places a value where the parser is; returns the slot and its reference token.
  std::pair<Json*, std::string> place(Json&& v) {
    if (stack_.empty()) {
      doc_.value = std::move(v);
      return {&doc_.value, ""};
    }
    Frame& top = stack_.back();
    if (top.node->is_object()) {
      Json& slot = (*top.node)[top.key];
      slot = std::move(v);
      return {&slot, escape_token(top.key)};
    }
    top.node->push_back(std::move(v));
    return {&top.node->back(), std::to_string(top.node->size() - 1)};
  }

  bool put(Json&& v) {
    place(std::move(v));
    return true;
  }
  bool open(Json&& container) {
    auto [slot, token] = place(std::move(container));
    stack_.push_back(Frame{slot, std::move(token), {}});
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }

  Document& doc_;
  std::vector<Frame> stack_;
  std::string error_;
};

}  // namespace

bool Document::has_duplicate(std::string_view object_pointer, std::string_view key) const {
  for (const auto& [pointer, k] : duplicates)
    if (pointer == object_pointer && k == key) return true;
  return false;
}

Result<Document> read(std::string_view text) {
  // The library would skip a byte-order mark; a strict reader must not.
  if (text.starts_with("\xEF\xBB\xBF")) return fail("expected value at line 1 column 1");
  // The library ends its input at a NUL byte; JSON text never holds one unescaped.
  if (auto nul = text.find('\0'); nul != std::string_view::npos)
    return fail("unexpected NUL byte at offset " + std::to_string(nul));
  Document doc;
  DomBuilder builder(doc);
  bool ok =
      Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json,
                      /*strict=*/true, /*ignore_comments=*/false);
  if (!ok) return fail(builder.error().empty() ? "invalid JSON" : builder.error());
  return doc;
}

std::string describe_kind(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float: {
      double d = value.get<double>();
      std::ostringstream s;
      s.precision(17);
      s << d;
      std::string t = s.str();
      // Shortest form that reads back the same, with a ".0" for whole numbers.
      for (int p = 1; p <= 17; ++p) {
        std::ostringstream q;
        q.precision(p);
        q << d;
        if (std::stod(q.str()) == d) {
          t = q.str();
          break;
        }
      }
      if (std::isfinite(d) && t.find_first_of(".eE") == std::string::npos) t += ".0";
      return "floating point `" + t + "`";
    }
    case Json::value_t::string:
      return "string " + value.dump();
    case Json::value_t::object:
      return "map";
    case Json::value_t::array:
      return "sequence";
    default:
      return "value";
  }
}

std::string invalid_type(const Json& value, std::string_view expected) {
  return "invalid type: " + describe_kind(value) + ", expected " + std::string(expected);
}

}  // namespace tovina::json
