// The speech-model commands: the status of the default and studio models,
// answered from the file's metadata, and their downloads, which report to
// the page as "whisper_model_download" events.
#include <string>
#include <vector>

#include "desktop/commands/families.h"
#include "desktop/online/speech_models.h"

namespace desktop::commands {
namespace {

namespace online = desktop::online;

// An installed model is answered at once, without events; a failure is
// sent as a "failed" event and answered with the same text.
Answer download(const CommandContext& ctx, const online::ModelSpec& spec) {
  if (online::is_installed_spec(spec)) return platform::json::path_text(online::model_path_for(spec));
  auto path =
      online::download_spec_to_disk(spec, [&ctx](const Json& event) { send_event(ctx, online::kModelEvent, event); });
  if (!path) {
    send_event(ctx, online::kModelEvent, Json{{"kind", "failed"}, {"reason", path.error()}});
    return std::unexpected(std::move(path.error()));
  }
  return platform::json::path_text(*path);
}

}  // namespace

void add_model_commands(std::vector<Command>& table) {
  // The status reads only a file's metadata, so it answers on the calling
  // thread even while every task thread is held by long work.
  table.push_back(at_once(command("whisper_model_status", [](const CommandContext&) -> Answer {
    return online::model_status(online::default_model_spec());
  })));
  table.push_back(at_once(command("whisper_model_status_studio", [](const CommandContext&) -> Answer {
    return online::model_status(online::studio_model_spec());
  })));
  table.push_back(command("whisper_model_download",
                          [](const CommandContext& ctx) { return download(ctx, online::default_model_spec()); }));
  table.push_back(command("whisper_model_download_studio",
                          [](const CommandContext& ctx) { return download(ctx, online::studio_model_spec()); }));
}

}  // namespace desktop::commands
