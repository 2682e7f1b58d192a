/*
 * Writes property list files to a temporary directory and checks what read_bundle_executable
 * returns for them. The first test sends a table of trees through serialize in both formats and
 * compares the name. The second feeds it broken bodies, a missing path and a directory, all of
 * which must give nullopt.
 */
#include "update/bundle_info.h"

#include <gtest/gtest.h>
#include <plist/plist.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace tovina::update {
namespace {

namespace fs = std::filesystem;

enum class Format { xml, binary };

// The property list in the given format, written by libplist itself.
std::string serialize(plist_t root, Format format) {
  char* data = nullptr;
  std::uint32_t length = 0;
  if (format == Format::xml) {
    plist_to_xml(root, &data, &length);
  } else {
    plist_to_bin(root, &data, &length);
  }
  std::string out(data, length);
  // libplist allocated the buffer, so its matching function releases it, once out holds a copy.
  format == Format::xml ? plist_to_xml_free(data) : plist_to_bin_free(data);
  // Consumes root: the caller must not use or free the tree afterwards.
  plist_free(root);
  return out;
}

// Starts from two keys the reader ignores, then lets fill add the one under test. The dictionary
// takes over the nodes set in it, so freeing it frees them too.
plist_t info_dict(std::function<void(plist_t)> fill) {
  plist_t dict = plist_new_dict();
  plist_dict_set_item(dict, "CFBundleIdentifier", plist_new_string("com.tovina.desktop"));
  plist_dict_set_item(dict, "CFBundleShortVersionString", plist_new_string("0.2.0"));
  fill(dict);
  return dict;
}

struct PlistCase {
  const char* name;
  // A factory rather than a tree, because serialize frees its argument and each case is serialized
  // twice, once per format.
  std::function<plist_t()> make;
  std::optional<std::string> executable;
};

TEST(BundleInfo, ReadsTheExecutableNameFromXmlAndBinaryPlists) {
  const std::vector<PlistCase> cases = {
      {"string",
       [] {
         return info_dict([](plist_t d) {
           plist_dict_set_item(d, "CFBundleExecutable", plist_new_string("Tovina Desktop"));
         });
       },
       "Tovina Desktop"},
      {"utf8_string",
       [] {
         return info_dict([](plist_t d) {
           // C3 A9 is one two-byte character; the binary format stores such text as UTF-16, so
           // this also covers the conversion back to UTF-8.
           plist_dict_set_item(d, "CFBundleExecutable", plist_new_string("Tovina \xC3\xA9"));
         });
       },
       "Tovina \xC3\xA9"},
      {"missing", [] { return info_dict([](plist_t) {}); }, std::nullopt},
      {"not_a_string",
       [] {
         return info_dict(
             [](plist_t d) { plist_dict_set_item(d, "CFBundleExecutable", plist_new_uint(7)); });
       },
       std::nullopt},
      {"root_not_a_dictionary",
       [] {
         plist_t array = plist_new_array();
         // The key's name is present as an array element, so the file parses and the root type
         // check has to reject it.
         plist_array_append_item(array, plist_new_string("CFBundleExecutable"));
         return array;
       },
       std::nullopt},
  };
  // mkdtemp writes the final name over the X characters, so this must be a writable array.
  char tmpl[] = "/tmp/tovina-plist-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const fs::path file = fs::path(tmpl) / "Info.plist";
  for (const auto& c : cases) {
    for (const Format format : {Format::xml, Format::binary}) {
      SCOPED_TRACE(std::string(c.name) + (format == Format::xml ? " xml" : " binary"));
      // The temporary stream closes at the end of the statement, so the bytes are on file before
      // the read below.
      std::ofstream(file, std::ios::binary | std::ios::trunc) << serialize(c.make(), format);
      EXPECT_EQ(read_bundle_executable(file), c.executable);
    }
  }
  fs::remove_all(tmpl);
}

TEST(BundleInfo, UnreadableOrMalformedFilesGiveNothing) {
  char tmpl[] = "/tmp/tovina-plist-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const fs::path dir = tmpl;
  const std::string binary =
      serialize(info_dict([](plist_t d) {
                  plist_dict_set_item(d, "CFBundleExecutable", plist_new_string("Tovina Desktop"));
                }),
                Format::binary);
  const std::vector<std::pair<const char*, std::string>> bodies = {
      {"empty", ""},
      {"not_a_plist", "CFBundleExecutable=Tovina"},
      {"truncated_xml", "<?xml version=\"1.0\"?><plist><dict><key>CFBundleExecutable</key>"},
      {"truncated_binary", binary.substr(0, binary.size() / 2)},
  };
  for (const auto& [name, body] : bodies) {
    std::ofstream(dir / name, std::ios::binary) << body;
    EXPECT_EQ(read_bundle_executable(dir / name), std::nullopt) << name;
  }
  EXPECT_EQ(read_bundle_executable(dir / "absent"), std::nullopt);
  EXPECT_EQ(read_bundle_executable(dir), std::nullopt);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tovina::update
