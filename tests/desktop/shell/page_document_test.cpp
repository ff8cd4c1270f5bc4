#include "desktop/shell/page_document.h"

#include <gtest/gtest.h>

#include <string>

#include "desktop/shell/content_policy.h"

namespace desktop::shell {
namespace {

// Loaded without the scheme's header, the document itself must carry the
// page's policy, ahead of every script, style sheet and preload it names.
TEST(PageDocument, CarriesThePolicyFirstInItsHead) {
  const auto files = embedded_page_files();
  const auto document = page_document_with_policy(files);
  ASSERT_TRUE(document.has_value());
  const std::string meta =
      std::string("<head><meta http-equiv=\"Content-Security-Policy\" content=\"") + kPagePolicy + "\">";
  const auto at = document->find(meta);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(document->find("<script"), document->find("<script", at + meta.size()));
  EXPECT_EQ(document->find("<link"), document->find("<link", at + meta.size()));
  EXPECT_EQ(std::string(kPagePolicy).find('"'), std::string::npos);

  // Everything else is the built document, unchanged.
  std::string rest = *document;
  rest.erase(at + 6, meta.size() - 6);
  EXPECT_EQ(rest, read_page_file(files, "/index.html").value_or(""));
}

TEST(PageDocument, NoneWithoutAReadableDocument) {
  EXPECT_FALSE(page_document_with_policy({}).has_value());
  static constexpr unsigned char garbage[] = {1, 2, 3};
  const PageFile damaged[] = {{"/index.html", 10, garbage}};
  EXPECT_FALSE(page_document_with_policy(damaged).has_value());
}

}  // namespace
}  // namespace desktop::shell
