/*
 * Keeps the user's allow or deny answers per web origin in one JSON file and turns them into a
 * decision on a page's request. site_origin reduces a page address to the origin string that keys
 * the store, and decide looks up each requested permission through remembered. When it returns
 * Ask, permission_question supplies the wording and remember takes the answer. Nothing is cached
 * between calls: remember reads the whole store, changes one origin and writes everything back.
 * Notifications stay out of the store and rest on comparing origins.
 */
#include "browser/site_permissions.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "browser/private_files.h"
#include "common/file_replace.h"
#include "platform/i18n/i18n.h"
#include "platform/url/url.h"
#include "platform/user_folders/user_folders.h"

namespace tovina::webview {
namespace {

using Json = nlohmann::json;

// These strings are the keys in the file, so changing one would orphan the answers already saved
// under it. With no default label a compiler can warn when a new enumerator lacks a case.
const char* key_of(SitePermission p) {
  switch (p) {
    case SitePermission::Location:
      return "location";
    case SitePermission::Microphone:
      return "microphone";
    case SitePermission::Camera:
      break;
  }
  return "camera";
}

// Always an object with an "origins" object: readers look it up on a const value.
Json read_store(const std::filesystem::path& store) {
  Json j = Json::object();
  if (std::ifstream in(store, std::ios::binary); in) {
    std::stringstream text;
    text << in.rdbuf();
    // The last argument turns exceptions off, so text such as "not json" comes back as a discarded
    // value and j stays the empty object.
    Json parsed = Json::parse(text.str(), nullptr, false);
    if (!parsed.is_discarded() && parsed.is_object()) j = std::move(parsed);
  }
  // The const lookup in remembered needs this key, because operator[] on a const json value cannot
  // insert a missing one.
  if (!j.contains("origins") || !j["origins"].is_object()) j["origins"] = Json::object();
  return j;
}

// Built by appending: GCC 12's -Wrestrict misreads "literal" + std::string in Release builds.
std::string os_error(std::string_view what, const std::filesystem::path& path, int code) {
  std::string text(what);
  text += path.string();
  text += ": ";
  text += std::strerror(code);
  text += " (os error ";
  text += std::to_string(code);
  text += ')';
  return text;
}

Result<void> write_whole(const std::filesystem::path& store, const std::string& text) {
  // The folder has to exist before the file can be put in it; a failure here returns with the
  // store untouched.
  TOVINA_TRY(ensure_private_folder(store.parent_path()));
  if (auto replaced = replace_file(store, text); !replaced) {
    std::string text = "cannot write ";
    text += store.string();
    text += ": ";
    text += replaced.error();
    return fail(text);
  }
  return {};
}

}  // namespace

Result<std::filesystem::path> site_permissions_path(std::string_view identifier) {
  return TOVINA_TRY(user_folders::data()) / std::string(identifier) /
         std::string(kSitePermissionsFile);
}

std::string site_origin(std::string_view page_url) {
  auto parsed = url::parse(page_url);
  if (!parsed || (parsed->scheme() != "http" && parsed->scheme() != "https")) return {};
  return parsed->origin();
}

bool notifications_allowed(std::string_view page_url,
                           const std::optional<std::string>& server_address) {
  if (!server_address) return false;
  const std::string page = site_origin(page_url);
  // Two addresses that are not http or https both reduce to an empty origin, and without the empty
  // check they would count as equal.
  return !page.empty() && page == site_origin(*server_address);
}

std::optional<SiteAnswer> remembered(const std::filesystem::path& store, std::string_view origin,
                                     SitePermission permission) {
  if (origin.empty()) return std::nullopt;
  const Json j = read_store(store);
  const auto site = j["origins"].find(std::string(origin));
  if (site == j["origins"].end() || !site->is_object()) return std::nullopt;
  const auto answer = site->find(key_of(permission));
  if (answer == site->end() || !answer->is_string()) return std::nullopt;
  if (*answer == "allow") return SiteAnswer::Allow;
  if (*answer == "deny") return SiteAnswer::Deny;
  return std::nullopt;
}

SiteDecision decide(const std::filesystem::path& store, std::string_view origin,
                    const std::vector<SitePermission>& permissions) {
  if (origin.empty() || permissions.empty()) return SiteDecision::Deny;
  bool all_allowed = true;
  for (SitePermission p : permissions) {
    const auto answer = remembered(store, origin, p);
    // A denial wins even after a missing answer: microphone unanswered and camera denied gives
    // Deny, not Ask.
    if (answer == SiteAnswer::Deny) return SiteDecision::Deny;
    if (answer != SiteAnswer::Allow) all_allowed = false;
  }
  return all_allowed ? SiteDecision::Allow : SiteDecision::Ask;
}

Result<void> remember(const std::filesystem::path& store, std::string_view origin,
                      const std::vector<SitePermission>& permissions, SiteAnswer answer) {
  if (origin.empty()) return fail("no origin to remember an answer for");
  Json j = read_store(store);
  // An origin not seen before is inserted here as null and made an object by the next line; a
  // known one keeps its answers for permissions not listed.
  Json& site = j["origins"][std::string(origin)];
  if (!site.is_object()) site = Json::object();
  for (SitePermission p : permissions)
    site[key_of(p)] = answer == SiteAnswer::Allow ? "allow" : "deny";
  return write_whole(store, j.dump(2) + "\n");
}

Result<void> forget_all(const std::filesystem::path& store) {
  std::error_code ec;
  // For a missing file remove returns false and leaves ec clear, so that case succeeds.
  std::filesystem::remove(store, ec);
  if (ec) return fail(os_error("cannot remove ", store, ec.value()));
  return {};
}

std::string permission_question(std::string_view origin,
                                const std::vector<SitePermission>& permissions) {
  auto parsed = url::parse(origin);
  std::string site = parsed && parsed->host() ? *parsed->host() : std::string(origin);
  if (parsed && parsed->port()) {
    site += ':';
    site += std::to_string(*parsed->port());
  }
  bool location = false, microphone = false, camera = false;
  for (SitePermission p : permissions) {
    location |= p == SitePermission::Location;
    microphone |= p == SitePermission::Microphone;
    camera |= p == SitePermission::Camera;
  }
  if (location) return i18n::fill(_("{} wants to know your location."), {site});
  if (microphone && camera) {
    return i18n::fill(_("{} wants to use your microphone and camera."), {site});
  }
  return i18n::fill(
      microphone ? _("{} wants to use your microphone.") : _("{} wants to use your camera."),
      {site});
}

}  // namespace tovina::webview
