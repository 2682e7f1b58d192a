/*
 * Runs pairs of document and home addresses through page_origin_label and checks whether there is
 * a label and, if so, its site and its secure flag. Each row of kRows is a separate test.
 */
#include "browser/page_origin_label.h"

#include <gtest/gtest.h>

#include <string>

namespace tovina::webview {
namespace {

struct Row {
  const char* name;
  const char* document;
  const char* home;
  // Also decides whether `secure` is looked at: in rows without a site that field is never
  // compared.
  std::optional<std::string> site;  // none: no label
  bool secure;
};

// Not named plain PageOriginLabel, which is already the struct under test.
class PageOriginLabelTable : public ::testing::TestWithParam<Row> {};

TEST_P(PageOriginLabelTable, NamesOnlyAnotherSite) {
  const Row& row = GetParam();
  const auto label = page_origin_label(row.document, row.home);
  // ASSERT ends the test on a mismatch, so after the next line both the label and the row's site
  // hold a value.
  ASSERT_EQ(label.has_value(), row.site.has_value());
  if (!label) return;
  EXPECT_EQ(label->site, *row.site);
  EXPECT_EQ(label->secure, row.secure);
}

const Row kRows[] = {
    {"server_page_has_none", "https://erp.example.com/invoices/7", "https://erp.example.com",
     std::nullopt, false},
    {"default_port_written_out_is_the_same_origin", "https://erp.example.com:443/x",
     "https://erp.example.com", std::nullopt, false},
    {"other_host_is_named", "https://login.example.net/sign-in?next=/", "https://erp.example.com",
     "login.example.net", true},
    {"other_port_is_named_with_it", "http://127.0.0.1:8081/popup", "http://127.0.0.1:8080",
     "127.0.0.1:8081", false},
    {"plain_http_of_the_same_host_is_another_origin", "http://erp.example.com/",
     "https://erp.example.com", "erp.example.com", false},
    {"lookalike_host_is_named_in_ascii", "https://xn--rp-fka.example.com/",
     "https://erp.example.com", "xn--rp-fka.example.com", true},
    {"credentials_are_not_shown", "https://erp.example.com@evil.example/",
     "https://erp.example.com", "evil.example", true},
    {"blank_has_none", "about:blank", "https://erp.example.com", std::nullopt, false},
    {"data_has_none", "data:text/html,hi", "https://erp.example.com", std::nullopt, false},
    {"unparsable_has_none", "", "https://erp.example.com", std::nullopt, false},
    {"no_server_set_names_every_site", "https://erp.example.com/", "", "erp.example.com", true},
};

INSTANTIATE_TEST_SUITE_P(Table, PageOriginLabelTable, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tovina::webview
