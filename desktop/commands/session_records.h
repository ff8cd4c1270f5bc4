// The argument and result records of the session commands, as the page
// sends and receives them: JSON objects whose keys follow the tables at the
// end.
//
// Thread rules: pure conversions.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <tuple>

#include "platform/json.h"
#include "session/model.h"
#include "session/ops.h"
#include "session/render.h"

namespace desktop::commands {

// The one-key answer of session_new, session_add_track and
// session_insert_phrase.
struct IdInfo {
  std::string id;
};

// The answer of session_render.
struct SessionRenderInfo {
  std::string out_path;        // the written file's path
  double duration_secs = 0.0;  // the session's duration_secs as stored
  std::uint32_t sample_rate = 0;
  std::uint32_t channels = 0;
  float peak = 0.0f;  // 0 … 1
};

// The target argument of session_add_effect.
struct EffectTargetSpec {
  std::string scope;              // "master", "block" or "track", exactly
  std::optional<std::string> id;  // the block's or track's id; ignored for "master"
};

SessionRenderInfo session_render_info(const session::render::RenderResult& result);

// The effect target of spec.  Errors: "block scope requires id", "track
// scope requires id", "unknown effect scope: {scope}".
std::expected<session::ops::EffectTarget, std::string> effect_target(const EffectTargetSpec& spec);

// The effect parameters of a params argument: each entry of an object
// becomes a parameter of the same name (a string a text, a number a number,
// true and false the numbers 1 and 0; null, lists and objects left out);
// any other value gives no parameters.
session::EffectParams effect_params(const platform::json::Json& params);

}  // namespace desktop::commands

template <>
struct platform::json::Fields<desktop::commands::IdInfo> {
  using R = desktop::commands::IdInfo;
  static constexpr std::string_view name = "IdInfo";
  static constexpr auto fields = std::tuple{Field<R, std::string>{"id", &R::id}};
};

template <>
struct platform::json::Fields<desktop::commands::SessionRenderInfo> {
  using R = desktop::commands::SessionRenderInfo;
  static constexpr std::string_view name = "SessionRenderInfo";
  static constexpr auto fields =
      std::tuple{Field<R, std::string>{"out_path", &R::out_path}, Field<R, double>{"duration_secs", &R::duration_secs},
                 Field<R, std::uint32_t>{"sample_rate", &R::sample_rate},
                 Field<R, std::uint32_t>{"channels", &R::channels}, Field<R, float>{"peak", &R::peak}};
};

template <>
struct platform::json::Fields<desktop::commands::EffectTargetSpec> {
  using R = desktop::commands::EffectTargetSpec;
  static constexpr std::string_view name = "EffectTargetSpec";
  static constexpr auto fields =
      std::tuple{Field<R, std::string>{"scope", &R::scope}, Field<R, std::optional<std::string>>{"id", &R::id}};
};
