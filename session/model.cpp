/*
 * Stamps the metadata of a new document and finds tracks by id; the pointer found leads into the
 * session itself, so changes through it edit the document.
 */
#include "session/model.h"

namespace session {

SessionMetadata SessionMetadata::create(std::optional<std::string> created_by, std::optional<std::string> agent_prompt,
                                        std::chrono::system_clock::time_point now) {
  // Rounds down: 12.9 s gives "@12", and -0.5 s gives -1, which is then raised to 0.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count();
  SessionMetadata m;
  m.created_at = "@" + std::to_string(seconds < 0 ? 0 : seconds);
  m.created_by = std::move(created_by);
  m.agent_prompt = std::move(agent_prompt);
  m.tool_version = std::string(kToolVersion);
  return m;
}

LyricTrack* LyricSession::track_mut(std::string_view id) {
  for (LyricTrack& track : tracks) {
    if (track.id == id) return &track;
  }
  return nullptr;
}

}  // namespace session
