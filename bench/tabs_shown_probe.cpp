// A GTK module for the window start-up benchmark (window_start_bench.cpp),
// loaded into the program under measurement through GTK_MODULES, so the
// program itself carries nothing for it.  It watches every web view made
// after GTK starts and writes one line per milestone,
// "<name> <CLOCK_MONOTONIC ns>", to the file descriptor named by
// CORVANE_BENCH_PROBE_FD:
//   view-made           a web view has been made (its page not yet asked for)
//   view-mapped         the web view is on screen
//   load-started        the web view's first page has begun to load
//   load-committed      the page's first bytes have arrived
//   dom-content-loaded  the page's document is parsed
//   tabs-added          three elements with role "tab" are in the document
//   tabs-shown          two animation frames have passed since, so a frame
//                       showing the tabs has been drawn
//   load-finished       the page and everything it asked for have loaded
//   first-contentful-paint  the page drew its first content (its own paint
//                       timing, passed on as the tabs are shown)
// and, likewise, every performance mark the page made itself, by its name.
// The page side runs in a script world of its own, so the page sees none
// of it.
#include <fcntl.h>
#include <gmodule.h>
#include <gtk/gtk.h>
#include <time.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr const char* kWorld = "corvane-bench-probe";
constexpr const char* kChannel = "corvaneBenchProbe";
constexpr const char* kAttached = "corvane-bench-probe-attached";
constexpr const char* kMapped = "corvane-bench-probe-mapped";

// Posts its milestones through the probe's channel, as "<name>" for now or
// "<name> <ms>" for that many milliseconds before now.  The observer starts
// at document start, before any page script, so it sees the first render.
constexpr const char* kPageScript = R"JS((() => {
  const post = (name) => window.webkit.messageHandlers.corvaneBenchProbe.postMessage(name);
  document.addEventListener('DOMContentLoaded', () => post('dom-content-loaded'));
  const shown = () => document.querySelectorAll('[role=tab]').length >= 3;
  const timings = () => {
    const now = performance.now();
    for (const entry of [...performance.getEntriesByType('paint'), ...performance.getEntriesByType('mark')]) {
      post(`${entry.name.replaceAll(' ', '-')} ${now - entry.startTime}`);
    }
  };
  const painted = () => {
    post('tabs-added');
    requestAnimationFrame(() => requestAnimationFrame(() => {
      timings();
      post('tabs-shown');
    }));
  };
  if (shown()) return painted();
  const observer = new MutationObserver(() => {
    if (!shown()) return;
    observer.disconnect();
    painted();
  });
  observer.observe(document, { childList: true, subtree: true });
})();)JS";

int probe_fd = -1;

// Writes the milestone `name` as reached `ago_ms` milliseconds before now.
void mark(const char* name, double ago_ms = 0) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const long long ns =
      static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec - static_cast<long long>(ago_ms * 1e6);
  const std::string line = std::string(name) + " " + std::to_string(ns) + "\n";
  // One short write on a pipe is atomic; a failed one only loses a mark.
  (void)!::write(probe_fd, line.data(), line.size());
}

void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  char* text = jsc_value_to_string(value);
  char* space = std::strchr(text, ' ');
  if (space == nullptr) {
    mark(text);
  } else {
    *space = '\0';
    mark(text, std::strtod(space + 1, nullptr));
  }
  g_free(text);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_STARTED) mark("load-started");
  if (event == WEBKIT_LOAD_COMMITTED) mark("load-committed");
  if (event == WEBKIT_LOAD_FINISHED) mark("load-finished");
}

// Called as the view is made, before it can be asked to load anything, so
// the page script is in place before any document exists.
void attach(WebKitWebView* view) {
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
  // Views may share one content manager; it is given the probe once.
  if (g_object_get_data(G_OBJECT(content), kAttached) != nullptr) return;
  g_object_set_data(G_OBJECT(content), kAttached, GINT_TO_POINTER(1));
  webkit_user_content_manager_register_script_message_handler_in_world(content, kChannel, kWorld);
  g_signal_connect(content, (std::string("script-message-received::") + kChannel).c_str(), G_CALLBACK(on_message),
                   nullptr);
  WebKitUserScript* script =
      webkit_user_script_new_for_world(kPageScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

void (*web_view_constructed)(GObject*) = nullptr;

void on_web_view_constructed(GObject* object) {
  web_view_constructed(object);
  mark("view-made");
  attach(WEBKIT_WEB_VIEW(object));
}

gboolean on_map(GSignalInvocationHint*, guint, const GValue* params, gpointer) {
  GObject* widget = static_cast<GObject*>(g_value_get_object(&params[0]));
  if (WEBKIT_IS_WEB_VIEW(widget) && g_object_get_data(widget, kMapped) == nullptr) {
    g_object_set_data(widget, kMapped, GINT_TO_POINTER(1));
    mark("view-mapped");
  }
  return TRUE;
}

}  // namespace

extern "C" G_MODULE_EXPORT void gtk_module_init(gint*, gchar***) {
  const char* fd = std::getenv("CORVANE_BENCH_PROBE_FD");
  if (fd == nullptr || *fd == '\0') return;
  probe_fd = std::atoi(fd);
  // The program's own children (its web processes) are not to load the
  // probe, nor to hold the pipe.
  ::fcntl(probe_fd, F_SETFD, FD_CLOEXEC);
  g_unsetenv("CORVANE_BENCH_PROBE_FD");
  g_unsetenv("GTK_MODULES");
  // Every web view made from now on is attached as its construction ends;
  // the class reference is kept for the life of the process.
  auto* web_view_class = G_OBJECT_CLASS(g_type_class_ref(WEBKIT_TYPE_WEB_VIEW));
  web_view_constructed = web_view_class->constructed;
  web_view_class->constructed = on_web_view_constructed;
  gpointer widget_class = g_type_class_ref(GTK_TYPE_WIDGET);
  g_signal_add_emission_hook(g_signal_lookup("map", GTK_TYPE_WIDGET), 0, on_map, nullptr, nullptr);
  g_type_class_unref(widget_class);
}
