/*
 * Builds the app's index document with its security policy written into the HTML and loads it from
 * memory. load_app_page asks WebKit for the address instead when page_document_with_policy returns
 * nothing.
 */
#include "desktop/shell/page_document.h"

#include <string_view>
#include <utility>

#include "desktop/shell/app_origin.h"
#include "desktop/shell/content_policy.h"

namespace desktop::shell {

std::optional<std::string> page_document_with_policy(std::span<const PageFile> files) {
  auto document = read_page_file(files, "/index.html");
  if (!document) return std::nullopt;
  constexpr std::string_view kHead = "<head>";
  // The match is exact, so "<HEAD>" or a head tag with attributes counts as no head.
  const std::size_t head = document->find(kHead);
  if (head == std::string::npos) return std::nullopt;
  // The policy holds no double quote, so it stands as the attribute's text.
  document->insert(head + kHead.size(),
                   std::string("<meta http-equiv=\"Content-Security-Policy\" content=\"") + kPagePolicy + "\">");
  return std::move(*document);
}

void load_app_page(WebKitWebView* view, std::span<const PageFile> files) {
  const std::string address(kAppPageAddress);
  auto document = page_document_with_policy(files);
  if (!document) {
    webkit_web_view_load_uri(view, address.c_str());
    return;
  }
  // Moved to the heap so the GBytes can use its buffer without a copy and delete it with the last
  // reference.
  auto* owned = new std::string(std::move(*document));
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  webkit_web_view_load_bytes(view, bytes, "text/html", "UTF-8", address.c_str());
  g_bytes_unref(bytes);
}

}  // namespace desktop::shell
