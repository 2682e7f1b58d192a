// What pages may use beyond the page itself: notifications, location, microphone, camera.
// Notifications are the configured server's alone; the others are asked of the user, whose
// answers are remembered per origin in permissions.json in the data folder until the user
// forgets them on the settings page. Nothing is granted to any other origin by default.
//
// Threads: any; the store is read afresh on every question and written whole on every answer
// (the shell's main thread is its only writer).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace tovina::webview {

enum class SitePermission { Location, Microphone, Camera };
enum class SiteAnswer { Allow, Deny };
enum class SiteDecision { Allow, Deny, Ask };

inline constexpr std::string_view kSitePermissionsFile = "permissions.json";

// The user's data folder (user_folders::data) / identifier / permissions.json.
Result<std::filesystem::path> site_permissions_path(std::string_view identifier);

// "scheme://host[:port]" of an http or https page; empty for anything else (such a page is
// asked nothing and granted nothing).
std::string site_origin(std::string_view page_url);

// Whether a page may show notifications: a page of the configured server's origin.
bool notifications_allowed(std::string_view page_url,
                           const std::optional<std::string>& server_address);

// The remembered answer, or nullopt (none, an unreadable or malformed file).
std::optional<SiteAnswer> remembered(const std::filesystem::path& store, std::string_view origin,
                                     SitePermission permission);

// For one request of several permissions at once (microphone and camera): allowed when each
// was allowed, denied when one was denied, else the user is asked.
SiteDecision decide(const std::filesystem::path& store, std::string_view origin,
                    const std::vector<SitePermission>& permissions);

// Records the answer for each permission, replacing the file (0600, through a temporary name).
Result<void> remember(const std::filesystem::path& store, std::string_view origin,
                      const std::vector<SitePermission>& permissions, SiteAnswer answer);

// Forgets every answer. A missing file is nothing to forget.
Result<void> forget_all(const std::filesystem::path& store);

// The bar's question: "127.0.0.1:8080 wants to use your microphone and camera."
std::string permission_question(std::string_view origin,
                                const std::vector<SitePermission>& permissions);

}  // namespace tovina::webview
