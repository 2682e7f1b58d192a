/*
 * Reads one named member from a call's payload and checks its JSON type before converting it. The
 * readers share one lookup, which deals with byte payloads and absent keys, and one function that
 * builds the failure text, so they differ only in the types they accept.
 */
#include "webview/arguments.h"

#include "platform/json/json_reader.h"

namespace tovina::webview {
namespace {

// Returns the bare error, which converts to the Result of whichever reader calls it.
std::unexpected<std::string> invalid(std::string_view command, std::string_view key,
                                     const std::string& detail) {
  return fail("invalid args `" + std::string(key) + "` for command `" + std::string(command) +
              "`: " + detail);
}

// The member, or the detail of why there is none.
Result<const Json*> member(const Invoke& call, std::string_view command, std::string_view key,
                           bool required) {
  // Comes before the JSON access below, because std::get throws when the variant holds bytes. A
  // bytes payload fails even for an optional member.
  if (std::holds_alternative<Bytes>(call.payload)) {
    return invalid(command, key,
                   "command " + std::string(command) + " expected a value for key " +
                       std::string(key) + " but the IPC call used a bytes payload");
  }
  const Json& args = std::get<Json>(call.payload);
  // Arguments that are not an object, such as a list, are treated as if the key were absent.
  if (args.is_object()) {
    if (auto it = args.find(key); it != args.end()) return &*it;
  }
  // Null is returned only when the member is not required, so readers that pass true may use the
  // pointer without a test. A found member points into the call's payload and is valid only as
  // long as that is.
  if (!required) return nullptr;
  return invalid(command, key,
                 "command " + std::string(command) + " missing required key " + std::string(key));
}

}  // namespace

Result<std::string> string_arg(const Invoke& call, std::string_view command, std::string_view key) {
  const Json* v = TOVINA_TRY(member(call, command, key, true));
  if (!v->is_string()) return invalid(command, key, json::invalid_type(*v, "a string"));
  return v->get<std::string>();
}

Result<std::optional<std::string>> optional_string_arg(const Invoke& call, std::string_view command,
                                                       std::string_view key) {
  const Json* v = TOVINA_TRY(member(call, command, key, false));
  // An absent member and an explicit null both give an empty optional; a present value of another
  // type is still an error.
  if (!v || v->is_null()) return std::optional<std::string>();
  if (!v->is_string()) return invalid(command, key, json::invalid_type(*v, "a string"));
  return std::optional<std::string>(v->get<std::string>());
}

Result<std::vector<std::string>> string_list_arg(const Invoke& call, std::string_view command,
                                                 std::string_view key) {
  const Json* v = TOVINA_TRY(member(call, command, key, true));
  if (!v->is_array()) return invalid(command, key, json::invalid_type(*v, "a sequence"));
  std::vector<std::string> out;
  for (const auto& item : *v) {
    // One wrong item fails the whole list. The message describes that item, not its position.
    if (!item.is_string()) return invalid(command, key, json::invalid_type(item, "a string"));
    out.push_back(item.get<std::string>());
  }
  return out;
}

Result<double> number_arg(const Invoke& call, std::string_view command, std::string_view key) {
  const Json* v = TOVINA_TRY(member(call, command, key, true));
  // Integers pass as well and are converted, so 3 is read as 3.0.
  if (!v->is_number()) return invalid(command, key, json::invalid_type(*v, "a number"));
  return v->get<double>();
}

}  // namespace tovina::webview
