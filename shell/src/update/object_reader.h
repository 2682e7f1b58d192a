// Reading a JSON object as a record with named fields, the way the update channel's readers
// need it: a field may have a second spelling, a field given twice (in either spelling) is
// refused, unknown fields are ignored, and type faults read "invalid type: ..., expected ...".
//
// Pure over its arguments; the reader borrows the document and must not outlive it.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "platform/json/json_reader.h"

namespace tovina::update {

class ObjectReader {
 public:
  // `object` lies at JSON pointer `pointer` inside `doc` ("" for the top value).
  ObjectReader(const json::Document& doc, std::string pointer, const nlohmann::json& object)
      : doc_(doc), pointer_(std::move(pointer)), object_(object) {}

  // The field's value, or null when it is absent. Fails with "duplicate field `{name}`".
  Result<const nlohmann::json*> field(std::string_view name, std::string_view alias = {}) const;

  // The pointer of a member, for reading a nested object.
  std::string member_pointer(std::string_view key) const;

  const json::Document& document() const { return doc_; }

 private:
  const json::Document& doc_;
  std::string pointer_;
  const nlohmann::json& object_;
};

// Fails with "invalid type: ..., expected {what}" unless the value is an object.
Result<void> expect_object(const nlohmann::json& value, std::string_view what);
Result<std::string> read_string(const nlohmann::json& value);
Result<bool> read_bool(const nlohmann::json& value);

}  // namespace tovina::update
