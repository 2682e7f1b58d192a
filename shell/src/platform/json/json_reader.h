// Strict JSON reading (RFC 8259): one value, optional white space around it, nothing after
// it, UTF-8 only (no byte-order mark). Unlike a plain DOM parse it remembers every key that
// an object gives twice, so readers can refuse a field given twice.
//
// Pure functions: safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace tovina::json {

struct Document {
  // The value; of a key given twice, the last occurrence is kept.
  nlohmann::json value;
  // (JSON pointer of the object, key) for every key an object gave more than once.
  std::vector<std::pair<std::string, std::string>> duplicates;

  bool has_duplicate(std::string_view object_pointer, std::string_view key) const;
};

Result<Document> read(std::string_view text);

// The JSON reader's wording of a value's kind, as in "invalid type: {kind}, expected {what}":
// "null", "boolean `true`", "integer `5`", "floating point `1.5`", "string \"x\"", "map",
// "sequence".
std::string describe_kind(const nlohmann::json& value);
std::string invalid_type(const nlohmann::json& value, std::string_view expected);

}  // namespace tovina::json
