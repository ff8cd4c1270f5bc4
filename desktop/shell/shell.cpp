#include "desktop/shell/shell.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "desktop/shell/app_menu.h"
#include "desktop/shell/app_origin.h"
#include "desktop/shell/app_page_script.h"
#include "desktop/shell/context_menu.h"
#include "desktop/shell/file_drop.h"
#include "desktop/shell/gl_renderer.h"
#include "desktop/shell/gobject_ptr.h"
#include "desktop/shell/navigation.h"
#include "desktop/shell/page_bridge.h"
#include "desktop/shell/page_document.h"
#include "desktop/shell/uri_scheme.h"
#include "desktop/shell/window_icon.h"
#include "desktop/shell/window_requests.h"
#include "desktop/shell/window_size.h"
#include "platform/dirs.h"

namespace desktop::shell {
namespace {

// Sets window.__CORVANE_SOFTWARE_GL__ in the app's page before its own
// scripts.
void add_software_gl_flag(WebKitUserContentManager* manager) {
  add_app_page_script(manager, "Object.defineProperty(window, '__CORVANE_SOFTWARE_GL__', { value: true });");
}

namespace fs = std::filesystem;

constexpr const char* kDragDropEvent = "corvane:drag-drop";

// Where the web view keeps the page's storage (local storage, caches): the
// application folder in the data and cache dirs, or nowhere on disk when
// there is no data dir.
GObjectPtr<WebKitWebsiteDataManager> make_data_manager(const std::string& identifier) {
  const std::optional<fs::path> data = platform::data_dir();
  const std::optional<fs::path> cache = platform::cache_dir();
  if (!data) return GObjectPtr<WebKitWebsiteDataManager>(webkit_website_data_manager_new_ephemeral());
  const std::string data_path = (*data / identifier / "webview").string();
  const std::string cache_path = ((cache ? *cache : *data) / identifier / "webview").string();
  return GObjectPtr<WebKitWebsiteDataManager>(webkit_website_data_manager_new(
      "base-data-directory", data_path.c_str(), "base-cache-directory", cache_path.c_str(), nullptr));
}

// Parses "major.minor.micro"; missing parts are 0.
void version_parts(const std::string& version, guint64 parts[3]) {
  std::size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    parts[i] = 0;
    if (start > version.size()) continue;
    const std::size_t end = std::min(version.find('.', start), version.size());
    for (std::size_t k = start; k < end && version[k] >= '0' && version[k] <= '9'; ++k) {
      parts[i] = parts[i] * 10 + static_cast<guint64>(version[k] - '0');
    }
    start = end + 1;
  }
}

class Shell final : public EventTarget, public std::enable_shared_from_this<Shell> {
 public:
  Shell(const ShellConfig& config, CommandHandler handler)
      : config_(config),
        page_scope_(config.scopes.page_files),
        local_scope_(config.scopes.local_files),
        sources_{config.page_files, &local_scope_, &page_scope_},
        handler_(std::move(handler)) {}

  ~Shell() override = default;

  int run() {
    bridge_ = std::make_unique<PageBridge>(
        handler_, page_scope_, EventSink(weak_from_this()), [this] { return active_window(); }, config_.write_check);
    app_.reset(gtk_application_new(config_.identifier.c_str(), G_APPLICATION_NON_UNIQUE));
    g_signal_connect(app_.get(), "activate", G_CALLBACK(on_activate), this);
    const int status = g_application_run(G_APPLICATION(app_.get()), 0, nullptr);
    if (requests_ != 0) g_source_remove(requests_);
    close_all_windows();
    return status;
  }

  // Runs an event script in every page of the shell.
  void run_script(const std::string& script) override {
    for (WebKitWebView* view : views_) {
      webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                          nullptr, nullptr, nullptr);
    }
  }

 private:
  static void on_activate(GtkApplication*, gpointer self) { static_cast<Shell*>(self)->activate(); }

  void activate() {
    if (context_) return;  // activated once per run
    install_app_menu(app_.get(), {config_.product_name, config_.version, config_.identifier});
    icon_.reset(load_window_icon(config_.page_files));
    if (config_.request_fd >= 0) requests_ = watch_window_requests(config_.request_fd, app_.get());

    auto manager = make_data_manager(config_.identifier);
    context_.reset(webkit_web_context_new_with_website_data_manager(manager.get()));
    register_app_scheme(context_.get(), &sources_);
    content_.reset(webkit_user_content_manager_new());
    bridge_->install(content_.get());
    // Mesa's software rasteriser crashes the web process now and then
    // inside the compositor's GL calls, WebGL or not, while the deck plays.
    // Where GL is drawn by the CPU anyway, the views composite without it
    // (new_view), and the page, told so, draws its disc flat, not in 3D.
    software_gl_ = gl_renders_in_software();
    if (software_gl_) add_software_gl_flag(content_.get());
    // Web Audio stays suspended unless the page may start sound by itself.
    policies_.reset(webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr));

    if (config_.automation) {
      webkit_web_context_set_automation_allowed(context_.get(), TRUE);
      g_signal_connect(context_.get(), "automation-started", G_CALLBACK(on_automation_started), this);
      // The driver opens the windows; until it does, nothing else keeps the
      // application running.
      g_application_hold(G_APPLICATION(app_.get()));
      return;
    }
    WebKitWebView* view = new_view(false);
    // The page is asked for before the window is built and shown: starting
    // its web process takes longest, and the window's icon and first draw
    // are done meanwhile instead of before it.
    load_app_page(view, config_.page_files);
    open_window(view);
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
    auto* shell = static_cast<Shell*>(self);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, shell->config_.product_name.c_str());
    guint64 parts[3];
    version_parts(shell->config_.version, parts);
    webkit_application_info_set_version(info, parts[0], parts[1], parts[2]);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), self);
  }

  static WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer self) {
    auto* shell = static_cast<Shell*>(self);
    WebKitWebView* view = shell->new_view(true);
    shell->open_window(view);
    return view;
  }

  WebKitWebView* new_view(bool automation) {
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(),
                                              "user-content-manager", content_.get(), "website-policies",
                                              policies_.get(), "is-controlled-by-automation", automation, nullptr));
    if (software_gl_) {
      webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                       WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    guard_navigation(view);
    keep_context_menus_to_editing(view);
    // Drops are reported on the main thread, where the views live, so the
    // event goes straight to the pages.
    accept_file_drops(view, [this](const DropEvent& drop) {
      const nlohmann::json payload = {{"type", drop.type}, {"paths", drop.paths}};
      if (auto script = event_script(kDragDropEvent, payload.dump())) run_script(*script);
    });
    g_signal_connect(view, "close", G_CALLBACK(on_view_close), nullptr);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
    g_signal_connect(view, "destroy", G_CALLBACK(on_view_destroy), this);
    views_.push_back(view);
    return view;
  }

  void open_window(WebKitWebView* view) {
    GtkWidget* window = gtk_application_window_new(app_.get());
    gtk_widget_set_name(window, config_.window_label.c_str());
    gtk_window_set_role(GTK_WINDOW(window), config_.window_label.c_str());
    gtk_window_set_title(GTK_WINDOW(window), config_.title.c_str());
    set_window_icon(GTK_WINDOW(window), config_.identifier.c_str(), icon_.get());
    set_window_size(GTK_WINDOW(window), {config_.width, config_.height}, {config_.min_width, config_.min_height});
    add_window_actions(GTK_APPLICATION_WINDOW(window), view);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show_all(window);
    gtk_widget_grab_focus(GTK_WIDGET(view));
  }

  // The page (or the driver) closed the view: its window goes with it.
  static void on_view_close(WebKitWebView* view, gpointer) {
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
    if (GTK_IS_WINDOW(toplevel)) gtk_widget_destroy(toplevel);
  }

  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
    const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "crashed"
                      : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "ran out of memory"
                                                                           : "was ended";
    std::cerr << "[Corvane] the page's web process " << why << "\n";
  }

  static void on_view_destroy(GtkWidget* view, gpointer self) {
    auto& views = static_cast<Shell*>(self)->views_;
    views.erase(std::remove(views.begin(), views.end(), WEBKIT_WEB_VIEW(view)), views.end());
  }

  GtkWindow* active_window() const { return app_ ? gtk_application_get_active_window(app_.get()) : nullptr; }

  // Windows and their views go before the shell they call back into.
  void close_all_windows() {
    while (GList* windows = gtk_application_get_windows(app_.get())) {
      gtk_widget_destroy(GTK_WIDGET(windows->data));
    }
  }

  ShellConfig config_;
  FileScope page_scope_;
  FileScope local_scope_;
  SchemeSources sources_;
  CommandHandler handler_;
  std::unique_ptr<PageBridge> bridge_;
  GObjectPtr<GtkApplication> app_;
  GObjectPtr<WebKitWebContext> context_;
  GObjectPtr<WebKitUserContentManager> content_;
  GObjectPtr<WebKitWebsitePolicies> policies_;
  GObjectPtr<GdkPixbuf> icon_;         // null when the page files carry none
  guint requests_ = 0;                 // the watch on config_.request_fd, 0 for none
  std::vector<WebKitWebView*> views_;  // the live views, in creation order; not owned
  bool software_gl_ = false;           // GL on this display is drawn by the CPU
};

}  // namespace

std::expected<int, std::string> run_shell(const ShellConfig& config, CommandHandler handler) {
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected(std::string("cannot open the display"));
  auto shell = std::make_shared<Shell>(config, std::move(handler));
  return shell->run();
}

}  // namespace desktop::shell
