/*
 * Settles where each navigation or new-window request of a web view ends up: in the view, in the
 * desktop's browser or nowhere. guard_navigation connects the decide-policy handler, which hands
 * the target address to judge_navigation and carries out its verdict. The judging itself works on
 * text alone and needs no view.
 */
#include "desktop/shell/navigation.h"

#include <gtk/gtk.h>

#include <iostream>
#include <string>

#include "desktop/shell/app_origin.h"
#include "desktop/shell/gobject_ptr.h"

namespace desktop::shell {
namespace {

// Changes ASCII letters only, so the result does not depend on the locale.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

void open_in_browser(WebKitWebView* view, const char* uri) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
  GtkWindow* window = GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
  GError* raw_error = nullptr;
  if (!gtk_show_uri_on_window(window, uri, GDK_CURRENT_TIME, &raw_error)) {
    GErrorPtr error(raw_error);
    std::cerr << "[Corvane] cannot open " << uri << " in the browser: " << (error ? error->message : "unknown error")
              << "\n";
  }
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;  // responses: WebKit's own handling
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // A null address is judged as empty text, which can never give OpenInBrowser, so uri is not null
  // where it goes to the browser below.
  const NavigationVerdict verdict = judge_navigation(uri != nullptr ? uri : "");
  // A new window is never opened inside the app, even for its own origin.
  if (verdict == NavigationVerdict::Allow && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  webkit_policy_decision_ignore(decision);
  if (verdict == NavigationVerdict::OpenInBrowser) open_in_browser(view, uri);
  return TRUE;
}

}  // namespace

NavigationVerdict judge_navigation(std::string_view uri) {
  if (uri == "about:blank" || is_app_page_address(uri)) return NavigationVerdict::Allow;
  const std::string text(uri);
  GError* raw_error = nullptr;
  GUri* parsed = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, &raw_error);
  GErrorPtr error(raw_error);
  if (parsed == nullptr) return NavigationVerdict::Refuse;
  const std::string scheme = lower(g_uri_get_scheme(parsed));
  // The host belongs to parsed, so it is tested before the unref; the scheme is already a copy.
  const char* host = g_uri_get_host(parsed);
  const bool has_host = host != nullptr && host[0] != '\0';
  g_uri_unref(parsed);
  if ((scheme == "http" || scheme == "https") && has_host) return NavigationVerdict::OpenInBrowser;
  return NavigationVerdict::Refuse;
}

void guard_navigation(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
}

}  // namespace desktop::shell
