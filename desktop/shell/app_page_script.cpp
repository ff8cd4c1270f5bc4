#include "desktop/shell/app_page_script.h"

#include <string>

#include "desktop/shell/app_origin.h"

namespace desktop::shell {

void add_app_page_script(WebKitUserContentManager* manager, const char* source) {
  // The pattern lets WebKit skip other documents; the check in the script
  // is is_app_page_address, since the pattern also takes other spellings of
  // the host for it.
  const std::string guarded = "if ((() => { const page = '" + std::string(kAppPageAddress) +
                              "'; const at = location.href; return at === page || (at.startsWith(page) && "
                              "'?#'.includes(at[page.length])); })()) {\n" +
                              source + "\n}";
  const char* const only_the_app_page[] = {kAppPagePattern, nullptr};
  WebKitUserScript* script =
      webkit_user_script_new(guarded.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, only_the_app_page, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

}  // namespace desktop::shell
