#include "browser/download_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovina::webview::downloads {
namespace {

TEST(DownloadNames, SafeFileNameKeepsOnlyAPlainName) {
  struct Case {
    std::string suggested, expected;
  };
  const std::string long_stem(300, 'a');
  const std::string e_acute = "\xC3\xA9";  // two bytes
  const std::vector<Case> cases = {
      {"report.csv", "report.csv"},
      {"../../.bashrc", "bashrc"},
      {"/etc/passwd", "passwd"},
      {"..\\..\\windows\\evil.exe", "evil.exe"},
      {"dir/", "download"},
      {".hidden.desktop", "hidden.desktop"},
      {"...", "download"},
      {"..", "download"},
      {"", "download"},
      {"  spaced name.txt  ", "spaced name.txt"},
      {"trailing.dot.", "trailing.dot"},
      {"tab\there\nnew\rline\x7f.txt", "tabherenewline.txt"},
      {std::string("nul\0byte.txt", 12), "nulbyte.txt"},
      {"c1\xC2\x85next.txt", "c1next.txt"},
      // Right-to-left override: "invoice\u202Etxt.exe" would show as "invoiceexe.txt".
      {"invoice\xE2\x80\xAEtxt.exe", "invoicetxt.exe"},
      {"bad\xFF\xFEutf8.txt", "bad__utf8.txt"},
      {"overlong\xC0\xAF.txt", "overlong__.txt"},
      {"Bericht f" + e_acute + "r M" + e_acute + "rz.pdf",
       "Bericht f" + e_acute + "r M" + e_acute + "rz.pdf"},
      {long_stem + ".csv", std::string(251, 'a') + ".csv"},
      {long_stem, std::string(255, 'a')},
      {long_stem + ".tar.gz", std::string(248, 'a') + ".tar.gz"},
      // A long tail after the last dot is no extension: the whole name is cut.
      {"x." + long_stem, "x." + std::string(253, 'a')},
      // Nothing pushes the real extension out of sight or hides it.
      {"invoice.pdf" + std::string(120, ' ') + ".desktop", "invoice.pdf .desktop"},
      {"invoice.pdf\u2028\u2028\u2028.desktop", "invoice.pdf.desktop"},
      {"invoice.pdf\u2029.sh", "invoice.pdf.sh"},
      {"invoice\u3164.pdf\u3164\u3164.sh", "invoice.pdf.sh"},
      {"hangul\u115F\uFFA0 filler.sh", "hangul filler.sh"},
      {"zero\u200Bwidth\u2060joiner\u00ADsoft\uFE0F.txt", "zerowidthjoinersoft.txt"},
      {"tag\U000E0041\U000E007Fs.txt", "tags.txt"},
      {"arabic\u0600mark\u061C.txt", "arabicmark.txt"},
      {"braille\u2800\u2800blank.sh", "brailleblank.sh"},
      {"no\u00A0break\u2003em \u3000 wide.txt", "no break em wide.txt"},
      {"\u3000\u2028 lead.txt", "lead.txt"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(safe_file_name(c.suggested), c.expected) << c.suggested;
  }
  // A cut never splits a character.
  std::string accented;
  for (int i = 0; i < 200; ++i) accented += e_acute;
  const std::string cut = safe_file_name(accented + ".txt");
  EXPECT_EQ(cut, accented.substr(0, 250) + ".txt");
  EXPECT_LE(cut.size(), kMaxNameBytes);
}

TEST(DownloadNames, ExtensionIsWhatFollowsTheLastDot) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"report.csv", "csv"},    {"invoice.pdf .desktop", "desktop"},
      {"archive.tar.gz", "gz"}, {"README", ""},
      {"trailing.", ""},        {".profile", ""},
  };
  for (const auto& [name, extension] : cases) EXPECT_EQ(extension_of(name), extension) << name;
}

TEST(DownloadNames, NumberedNameIsTheDesktopsUniqueForm) {
  struct Case {
    std::string name;
    unsigned n;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"report.csv", 0, "report.csv"},
      {"report.csv", 1, "report (1).csv"},
      {"report.csv", 12, "report (12).csv"},
      {"README", 2, "README (2)"},
      {"archive.tar.gz", 1, "archive (1).tar.gz"},
      {"my.report.final.pdf", 1, "my.report.final (1).pdf"},
      {std::string(251, 'a') + ".csv", 1, std::string(247, 'a') + " (1).csv"},
      {std::string(255, 'b'), 10, std::string(250, 'b') + " (10)"},
  };
  for (const Case& c : cases) {
    const std::string got = numbered_name(c.name, c.n);
    EXPECT_EQ(got, c.expected) << c.name << " #" << c.n;
    EXPECT_LE(got.size(), kMaxNameBytes);
  }
}

TEST(DownloadNames, TemporaryNamesAreHiddenAndRecognised) {
  const std::string name = temporary_name(0x0123456789abcdefULL);
  EXPECT_EQ(name, ".tovina-download-0123456789abcdef.part");
  EXPECT_TRUE(is_temporary_name(name));
  EXPECT_TRUE(is_temporary_name(temporary_name(0)));
  for (const char* other :
       {".tovina-download-0123456789abcde.part", "report.csv",
        ".tovina-download-0123456789ABCDEF.part", ".tovina-download-0123456789abcdef.partial",
        "tovina-download-0123456789abcdef.part"}) {
    EXPECT_FALSE(is_temporary_name(other)) << other;
  }
}

}  // namespace
}  // namespace tovina::webview::downloads
