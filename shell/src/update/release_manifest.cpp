/*
 * Turns an update endpoint's JSON into a ReleaseManifest and picks the package entry from it. The
 * text overload parses and passes on to the document overload, which reads field by field and
 * returns at the first fault. That reading establishes what entry_for depends on: either platforms
 * is set, or url and signature both are.
 */
#include "update/release_manifest.h"

#include "update/object_reader.h"

namespace tovina::update {
namespace {

using Json = nlohmann::json;

Result<url::Url> read_url(const Json& value) {
  std::string text = TOVINA_TRY(read_string(value));
  return url::parse(text);
}

// Both fields are looked up before either is reported missing, so a field given twice is refused
// ahead of an absent one.
Result<PlatformEntry> read_entry(const ObjectReader& platforms, const std::string& key,
                                 const Json& value) {
  TOVINA_TRY(expect_object(value, "struct PlatformEntry"));
  ObjectReader r(platforms.document(), platforms.member_pointer(key), value);
  const Json* u = TOVINA_TRY(r.field("url"));
  const Json* s = TOVINA_TRY(r.field("signature"));
  if (!u) return fail("missing field `url`");
  if (!s) return fail("missing field `signature`");
  url::Url parsed = TOVINA_TRY(read_url(*u));
  std::string signature = TOVINA_TRY(read_string(*s));
  return PlatformEntry{std::move(parsed), std::move(signature)};
}

}  // namespace

// Keys are put between quotes as they are, without escaping.
std::string quoted_list(std::span<const std::string> keys) {
  std::string out = "[";
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i) out += ", ";
    out += "\"" + keys[i] + "\"";
  }
  return out + "]";
}

Result<PlatformEntry> ReleaseManifest::entry_for(std::span<const std::string> keys) const {
  // Dereferences without a check, so a manifest filled in by hand must have url and signature set
  // when platforms is not.
  if (!platforms) return PlatformEntry{*url, *signature};
  // The order of keys decides, not the order of the map, so callers put the preferred key first.
  for (const auto& key : keys) {
    if (auto it = platforms->find(key); it != platforms->end()) return it->second;
  }
  return fail("None of the fallback platforms `" + quoted_list(keys) +
              "` were found in the response `platforms` object");
}

Result<ReleaseManifest> read_release_manifest(const json::Document& doc) {
  TOVINA_TRY(expect_object(doc.value, "struct UpdateManifest"));
  ObjectReader r(doc, "", doc.value);
  ReleaseManifest m;

  const Json* version = TOVINA_TRY(r.field("version", "name"));
  if (!version) return fail("missing field `version`");
  std::string text = TOVINA_TRY(read_string(*version));
  // A view into text, which must therefore stay alive until the version is parsed.
  std::string_view v = text;
  while (v.starts_with('v')) v.remove_prefix(1);
  m.version = TOVINA_TRY(semver::parse(v));

  // An explicit null counts as absent, here and for pub_date and platforms.
  if (const Json* notes = TOVINA_TRY(r.field("notes")); notes && !notes->is_null()) {
    m.notes = TOVINA_TRY(read_string(*notes));
  }
  if (const Json* date = TOVINA_TRY(r.field("pub_date")); date && !date->is_null()) {
    std::string d = TOVINA_TRY(read_string(*date));
    auto parsed = rfc3339::parse_date_time(d);
    if (!parsed) return fail("invalid value for `pub_date`: " + parsed.error());
    m.pub_date = *parsed;
    m.pub_date_text = std::move(d);
  }
  if (const Json* p = TOVINA_TRY(r.field("platforms")); p && !p->is_null()) {
    if (!p->is_object()) return fail(json::invalid_type(*p, "a map"));
    ObjectReader pr(doc, r.member_pointer("platforms"), *p);
    // Set before the loop, so an empty object still selects the per-platform form and entry_for
    // fails instead of falling back to url.
    m.platforms.emplace();
    for (const auto& [key, value] : p->items()) {
      // One faulty entry refuses the whole manifest, even if it belongs to another platform.
      m.platforms->emplace(key, TOVINA_TRY(read_entry(pr, key, value)));
    }
  }
  // Looked up in both forms, so a repeated url or signature is refused even where its value is
  // ignored.
  const Json* u = TOVINA_TRY(r.field("url"));
  const Json* s = TOVINA_TRY(r.field("signature"));
  if (!m.platforms) {
    if (!u || u->is_null()) return fail("the `url` field was not set on the updater response");
    if (!s || s->is_null()) {
      return fail("the `signature` field was not set on the updater response");
    }
    m.url = TOVINA_TRY(read_url(*u));
    m.signature = TOVINA_TRY(read_string(*s));
  }
  // A full copy, so fields not read above remain available and the result does not depend on doc.
  m.raw = doc.value;
  return m;
}

Result<ReleaseManifest> read_release_manifest(std::string_view text) {
  json::Document doc = TOVINA_TRY(json::read(text));
  return read_release_manifest(doc);
}

}  // namespace tovina::update
