/*
 * Reads fields of a JSON object and turns type faults and repeated fields into error texts;
 * `member_pointer` builds the JSON pointer that a reader for a nested object needs to look up
 * duplicates.
 */
#include "update/object_reader.h"

namespace tovina::update {
namespace {

std::string escape_token(std::string_view token) {
  std::string out;
  // Works character by character, so an inserted "~" is not escaped again: "a~/b" becomes
  // "a~0~1b".
  for (char c : token) {
    if (c == '~') {
      out += "~0";
    } else if (c == '/') {
      out += "~1";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

Result<const nlohmann::json*> ObjectReader::field(std::string_view name,
                                                  std::string_view alias) const {
  const nlohmann::json* found = nullptr;
  int given = 0;
  for (std::string_view key : {name, alias}) {
    if (key.empty()) continue;
    auto it = object_.find(key);
    if (it == object_.end()) continue;
    // A repeated key counts twice, so one key given twice and two spellings given once each both
    // reach 2 and fail below.
    if (doc_.has_duplicate(pointer_, key)) ++given;
    ++given;
    found = &*it;
  }
  if (given > 1) return fail("duplicate field `" + std::string(name) + "`");
  return found;
}

std::string ObjectReader::member_pointer(std::string_view key) const {
  return pointer_ + "/" + escape_token(key);
}

Result<void> expect_object(const nlohmann::json& value, std::string_view what) {
  if (!value.is_object()) return fail(json::invalid_type(value, what));
  return {};
}

Result<std::string> read_string(const nlohmann::json& value) {
  if (!value.is_string()) return fail(json::invalid_type(value, "a string"));
  return value.get<std::string>();
}

Result<bool> read_bool(const nlohmann::json& value) {
  if (!value.is_boolean()) return fail(json::invalid_type(value, "a boolean"));
  return value.get<bool>();
}

}  // namespace tovina::update
