// Scripts that the shell gives the app's page, and no other document.
#pragma once

#include <webkit2/webkit2.h>

namespace desktop::shell {

// Adds `source` to every web view of `manager`, to run in the top frame
// before the page's own scripts, only while that frame shows the app's page
// (is_app_page_address of its location): a document of any other address,
// another spelling of the app's included, never gets it.  Main thread.
void add_app_page_script(WebKitUserContentManager* manager, const char* source);

}  // namespace desktop::shell
