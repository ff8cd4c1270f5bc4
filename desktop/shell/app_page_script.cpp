#include "desktop/shell/app_page_script.h"

#include "desktop/shell/app_origin.h"

namespace desktop::shell {

void add_app_page_script(WebKitUserContentManager* manager, const char* source) {
  const char* const only_the_app_page[] = {kAppPagePattern, nullptr};
  WebKitUserScript* script = webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, only_the_app_page,
                                                    nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

}  // namespace desktop::shell
