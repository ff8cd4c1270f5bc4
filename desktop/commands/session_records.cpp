/*
 * Converts between the page's records and the session's types: a render result goes out as plain
 * values, while an effect target and effect parameters come in. Only the target conversion can
 * fail; a parameter of an unsupported kind is dropped without a report.
 */
#include "desktop/commands/session_records.h"

#include "platform/unicode.h"

namespace desktop::commands {

SessionRenderInfo session_render_info(const session::render::RenderResult& result) {
  return {result.path.string(), result.duration_secs, result.sample_rate, result.channels, result.peak};
}

std::expected<session::ops::EffectTarget, std::string> effect_target(const EffectTargetSpec& spec) {
  using session::ops::EffectTarget;
  if (spec.scope == "master") return EffectTarget::master();
  if (spec.scope == "block") {
    // Only an absent id is refused: an empty string passes, and whether such a block exists is not
    // checked here.
    if (!spec.id) return std::unexpected(std::string("block scope requires id"));
    return EffectTarget::block(*spec.id);
  }
  if (spec.scope == "track") {
    if (!spec.id) return std::unexpected(std::string("track scope requires id"));
    return EffectTarget::track(*spec.id);
  }
  return std::unexpected("unknown effect scope: " + platform::unicode::excerpt(spec.scope));
}

session::EffectParams effect_params(const platform::json::Json& params) {
  session::EffectParams out;
  if (!params.is_object()) return out;
  for (const auto& [name, value] : params.items()) {
    if (value.is_string()) {
      out.insert_or_assign(name, session::EffectParam(value.get<std::string>()));
    } else if (value.is_number()) {
      // Integers become doubles too, so whole numbers beyond 2^53 may be rounded.
      out.insert_or_assign(name, session::EffectParam(value.get<double>()));
    } else if (value.is_boolean()) {
      out.insert_or_assign(name, session::EffectParam(value.get<bool>() ? 1.0 : 0.0));
    }
  }
  return out;
}

}  // namespace desktop::commands
