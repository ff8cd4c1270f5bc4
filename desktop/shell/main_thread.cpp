#include "desktop/shell/main_thread.h"

#include <gio/gio.h>

#include <memory>
#include <utility>

namespace desktop::shell {
namespace {

gboolean run_task(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void delete_task(gpointer data) { delete static_cast<std::function<void()>*>(data); }

struct BackgroundJob {
  std::function<void()> work;
  std::function<void()> done;
};

void run_job(GTask* task, gpointer, gpointer data, GCancellable*) {
  static_cast<BackgroundJob*>(data)->work();
  g_task_return_boolean(task, TRUE);
}

// Runs in the main context that started the task, once the work returned.
void finish_job(GObject*, GAsyncResult* result, gpointer) {
  auto* job = static_cast<BackgroundJob*>(g_task_get_task_data(G_TASK(result)));
  job->done();
}

void delete_job(gpointer data) { delete static_cast<BackgroundJob*>(data); }

}  // namespace

void run_on_main(std::function<void()> task) {
  GMainContext* main = g_main_context_default();
  if (g_main_context_is_owner(main)) {
    task();
    return;
  }
  // Always queued, never g_main_context_invoke: while no loop holds the
  // context (before it starts, or at quit once it ended) that would take the
  // context and run the task right here, on a worker thread.
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, run_task, new std::function<void()>(std::move(task)), delete_task);
  g_source_attach(source, main);
  g_source_unref(source);
}

void run_in_background(std::function<void()> work, std::function<void()> done) {
  GTask* task = g_task_new(nullptr, nullptr, finish_job, nullptr);
  g_task_set_task_data(task, new BackgroundJob{std::move(work), std::move(done)}, delete_job);
  g_task_run_in_thread(task, run_job);
  g_object_unref(task);
}

}  // namespace desktop::shell
