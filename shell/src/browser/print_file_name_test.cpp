/*
 * Checks the two steps of naming a printed page: a title becomes a file name, then a number is
 * added if that name is taken. No file is touched, as a set of names stands in for the folder.
 */
#include "browser/print_file_name.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace tovina::webview {
namespace {

TEST(PrintFileName, TitleBecomesASafePdfName) {
  struct Case {
    std::string title, url, expected;
  };
  const std::string long_title(300, 'x');
  // The long title keeps 251 letters, which with ".pdf" makes 255 bytes. The literal with \xAE is
  // split because the "f" after it would be read as another hex digit. A title of "..." or ".pdf"
  // leaves no stem, so the host is used, without its port.
  const std::vector<Case> cases = {
      {"Invoice 2024-0042", "https://erp.example/inv/42", "Invoice 2024-0042.pdf"},
      {"  Stock\n\tlist   March ", "https://erp.example/", "Stock list March.pdf"},
      {"Q1/Q2 report", "https://erp.example/", "Q1-Q2 report.pdf"},
      {"..\\..\\.bashrc", "https://erp.example/", "-..-.bashrc.pdf"},
      {"Delivery note.PDF", "https://erp.example/", "Delivery note.pdf"},
      {"v1.2", "https://erp.example/", "v1.2.pdf"},
      {".hidden", "https://erp.example/", "hidden.pdf"},
      {"invoice\xE2\x80\xAE"
       "fdp.exe",
       "https://erp.example/", "invoicefdp.exe.pdf"},
      {long_title, "https://erp.example/", std::string(251, 'x') + ".pdf"},
      {"", "https://erp.example:8443/x", "erp.example.pdf"},
      {" \t ", "https://erp.example/", "erp.example.pdf"},
      {"...", "https://erp.example/", "erp.example.pdf"},
      {".pdf", "https://erp.example/", "erp.example.pdf"},
      {"", "about:blank", "page.pdf"},
      {"", "not a url", "page.pdf"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(print_file_name(c.title, c.url), c.expected) << c.title;
  }
}

TEST(PrintFileName, UnusedNameReplacesNoFile) {
  struct Case {
    std::set<std::string> existing;
    std::string expected;
  };
  // The plain name is tried first: with only "Invoice (1).pdf" present the answer is still
  // "Invoice.pdf".
  const std::vector<Case> cases = {
      {{}, "Invoice.pdf"},
      {{"Other.pdf"}, "Invoice.pdf"},
      {{"Invoice.pdf"}, "Invoice (1).pdf"},
      {{"Invoice.pdf", "Invoice (1).pdf", "Invoice (2).pdf"}, "Invoice (3).pdf"},
      {{"Invoice (1).pdf"}, "Invoice.pdf"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(unused_file_name("Invoice.pdf",
                               [&](const std::string& n) { return c.existing.contains(n); }),
              c.expected);
  }
}

}  // namespace
}  // namespace tovina::webview
