/*
 * Asks the configured endpoints, in order, whether there is a release to install. build_checker
 * turns the updater settings and the executable's path into an UpdateChecker; check fills in each
 * endpoint's placeholders, fetches its manifest and stops at the first one it can read, then
 * compares versions and picks this platform's package. The outcome is an AvailableUpdate carrying
 * the checker's settings on to the download, an empty optional when there is nothing to install,
 * or a failure.
 */
#include "update/update_checker.h"

#include "common/version.h"
#include "platform/json/json_reader.h"
#include "update/release_manifest.h"

namespace tovina::update {
namespace {

#if defined(__linux__)
constexpr std::string_view kTarget = "linux";
#elif defined(__APPLE__)
constexpr std::string_view kTarget = "darwin";
#elif defined(_WIN32)
constexpr std::string_view kTarget = "windows";
#else
#error "unknown operating system"
#endif

#if defined(__x86_64__)
constexpr std::string_view kArch = "x86_64";
#elif defined(__aarch64__)
constexpr std::string_view kArch = "aarch64";
#elif defined(__i386__)
constexpr std::string_view kArch = "i686";
#elif defined(__arm__)
constexpr std::string_view kArch = "armv7";
#elif defined(__riscv) && __riscv_xlen == 64
constexpr std::string_view kArch = "riscv64";
#else
#error "unknown architecture"
#endif

constexpr std::string_view kBundleType = "app";
constexpr std::string_view kNoReleaseText = "Could not fetch a valid release JSON from the remote";

// The search resumes after the inserted text, so a value that contains `from` is not expanded
// again. `from` must not be empty: it would match at every position and the loop would not end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    pos += to.size();
  }
}

// An Accept header the caller already set wins over `type`.
std::vector<http::Header> with_accept(std::vector<http::Header> headers, std::string_view type) {
  if (!http::find_header(headers, "Accept")) headers.push_back({"Accept", std::string(type)});
  return headers;
}

bool is_success(int status) {
  return status >= 200 && status <= 299;
}

}  // namespace

std::string user_agent() {
  return std::string("tovina-desktop-updater/").append(kVersion);
}

// Uses MiB only for exact multiples, so the text never rounds a limit: 1048576 gives "1 MiB",
// 1500000 gives "1500000 bytes".
std::string size_text(std::uint64_t bytes) {
  constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
  if (bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  return std::to_string(bytes) + " bytes";
}

// The order is the preference: entry_for takes the first key it finds, so "linux-x86_64-app" wins
// over the more general "linux-x86_64".
std::vector<std::string> UpdateChecker::platform_keys() const {
  return {target + "-" + arch + "-" + bundle_type, target + "-" + arch};
}

http::Options UpdateChecker::http_options() const {
  http::Options o;
  o.user_agent = user_agent();
  o.accept_invalid_certs = dangerous_accept_invalid_certs;
  o.accept_invalid_hostnames = dangerous_accept_invalid_hostnames;
  o.cancel = cancel;
  o.deadline = deadline;
  o.deadline_subject = "The update channel's answer";
  const std::string limit = size_text(max_manifest_bytes);
  o.body_limit =
      http::BodyLimit{max_manifest_bytes,
                      "The release manifest is larger than the " + limit + " this shell accepts",
                      "The release manifest grew larger than the " + limit +
                          " this shell accepts; the transfer was stopped"};
  return o;
}

http::Options AvailableUpdate::http_options() const {
  http::Options o;
  o.user_agent = user_agent();
  o.accept_invalid_certs = dangerous_accept_invalid_certs;
  o.accept_invalid_hostnames = dangerous_accept_invalid_hostnames;
  o.cancel = cancel;
  o.deadline = deadline;
  o.deadline_floor_rate = package_floor_rate;
  o.deadline_subject = "The update package's download";
  const std::string limit = size_text(max_package_bytes);
  // The first text is worded for a package refused before its transfer, the second for one that
  // passes the limit partway.
  o.body_limit = http::BodyLimit{max_package_bytes,
                                 "The update package is larger than the " + limit +
                                     " this shell accepts; it was not downloaded",
                                 "The update package grew larger than the " + limit +
                                     " this shell accepts; the download was stopped"};
  return o;
}

// The first fault is returned: no endpoints, then the executable's path, the bundle path, the
// version. A failed executable lookup can be passed straight in. Fields not set here, such as
// headers, proxy and the size limits, keep their defaults until the caller changes them.
Result<UpdateChecker> build_checker(const UpdaterConfig& config, std::string_view app_version,
                                    const Result<std::filesystem::path>& executable) {
  if (config.endpoints.empty()) return fail("Updater does not have any endpoints set.");
  if (!executable) return std::unexpected(executable.error());
  UpdateChecker c;
  c.bundle_path = TOVINA_TRY(bundle_path_for(*executable));
  c.current_version = TOVINA_TRY(semver::parse(app_version));
  c.endpoints = config.endpoints;
  c.pubkey = config.pubkey;
  c.dangerous_insecure_transport_protocol = config.dangerous_insecure_transport_protocol;
  c.dangerous_accept_invalid_certs = config.dangerous_accept_invalid_certs;
  c.dangerous_accept_invalid_hostnames = config.dangerous_accept_invalid_hostnames;
  c.require_signed_version = config.require_signed_version;
  c.allow_downgrades = config.allow_downgrades;
  c.target = std::string(kTarget);
  c.arch = std::string(kArch);
  c.bundle_type = std::string(kBundleType);
  return c;
}

// Percent-encodes control bytes, DEL and "+", and leaves the rest alone: "1.2.0+5" becomes
// "1.2.0%2B5". Form-style decoding of a query reads a bare "+" as a space, which would damage the
// build metadata.
std::string encode_version(std::string_view version) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : version) {
    // Where char is signed, a byte from 0x80 up would otherwise be negative, pass the `< 0x20`
    // test and index kHex out of range.
    auto b = static_cast<unsigned char>(ch);
    if (b < 0x20 || b == 0x7F || b == '+') {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

std::string fill_placeholders(std::string_view endpoint, const UpdateChecker& checker) {
  std::string text(endpoint);
  std::string version = encode_version(checker.current_version.to_string());
  const std::pair<std::string_view, std::string_view> values[] = {
      {"current_version", version},
      {"target", checker.target},
      {"arch", checker.arch},
      {"bundle_type", checker.bundle_type},
  };
  // The address was already parsed as a URL, which may have percent-encoded its braces, so both
  // spellings are replaced: on Linux "%7B%7Btarget%7D%7D" and "{{target}}" each become "linux".
  for (const auto& [name, value] : values) {
    replace_all(text, "%7B%7B" + std::string(name) + "%7D%7D", value);
  }
  for (const auto& [name, value] : values) {
    replace_all(text, "{{" + std::string(name) + "}}", value);
  }
  return text;
}

// With downgrades allowed, a release only has to differ. From 2.0.0, a release 1.9.0 is an update
// only in that mode, and 2.0.0 itself is one in neither.
bool is_update(const semver::Version& current, const semver::Version& release,
               bool allow_downgrades) {
  if (allow_downgrades) return !(current == release);
  return semver::compare_with_build(release, current) > 0;
}

// Failures are of two kinds. No answer, a status outside 2xx or JSON that is not a valid manifest
// moves on to the next endpoint; an address that does not parse, a 2xx body that breaks off or a
// body that is not JSON ends the check at once. A 204 also ends it, as "no update", without asking
// the remaining endpoints.
Result<std::optional<AvailableUpdate>> check(const UpdateChecker& checker) {
  const auto headers = with_accept(checker.headers, "application/json");
  const auto options = checker.http_options();
  std::optional<std::string> last_failure;
  std::optional<ReleaseManifest> release;

  for (const auto& endpoint : checker.endpoints) {
    url::Url address = TOVINA_TRY(url::parse(fill_placeholders(endpoint.href(), checker)));
    // Kept outside the request so that, after a failed transfer, it still shows whether an answer
    // had begun and with which status.
    std::optional<http::ResponseHead> head;
    std::string body;
    auto got = http::get_streaming(
        {address.href(), headers}, options,
        [&](const http::ResponseHead& h) {
          head = h;
          // Only a 2xx answer other than 204 has a body worth reading.
          return is_success(h.status) && h.status != 204;
        },
        [&](std::span<const std::uint8_t> chunk) {
          body.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
        });
    if (!got) {
      // A 2xx body that broke off ends the check; no answer at all moves on.
      if (head && is_success(head->status)) return std::unexpected(got.error());
      last_failure = got.error();
      continue;
    }
    if (got->status == 204) return std::nullopt;
    // Records no text, so an earlier failure stays the one reported: if the first endpoint is
    // unreachable and the second answers 404, the first one's error is returned. With 404s alone,
    // the general text is used.
    if (!is_success(got->status)) continue;

    json::Document doc = TOVINA_TRY(json::read(body));
    auto manifest = read_release_manifest(doc);
    if (!manifest) {
      last_failure = manifest.error();
      continue;
    }
    release = std::move(*manifest);
    break;
  }
  if (!release) return fail(last_failure ? *last_failure : std::string(kNoReleaseText));

  if (!is_update(checker.current_version, release->version, checker.allow_downgrades)) {
    return std::nullopt;
  }
  // Looked up only after the version test, so a release that is not an update causes no failure
  // when it lacks a package for this platform.
  const auto keys = checker.platform_keys();
  PlatformEntry entry = TOVINA_TRY(release->entry_for(keys));

  AvailableUpdate u{
      .current_version = checker.current_version.to_string(),
      .version = release->version.to_string(),
      .notes = release->notes,
      .pub_date = release->pub_date,
      .download_url = std::move(entry.url),
      .signature = std::move(entry.signature),
      .raw_json = std::move(release->raw),
      .headers = checker.headers,
      .timeout = checker.timeout,
      .proxy = checker.proxy,
      .dangerous_accept_invalid_certs = checker.dangerous_accept_invalid_certs,
      .dangerous_accept_invalid_hostnames = checker.dangerous_accept_invalid_hostnames,
      .bundle_path = checker.bundle_path,
      .pubkey = checker.pubkey,
      .require_signed_version = checker.require_signed_version,
      .max_package_bytes = checker.max_package_bytes,
      .deadline = checker.deadline,
      .package_floor_rate = checker.package_floor_rate,
      .cancel = checker.cancel};
  return u;
}

}  // namespace tovina::update
