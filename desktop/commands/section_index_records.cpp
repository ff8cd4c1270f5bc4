/*
 * Converts one ranked section match of the engine into the record sent to the page, filling it by
 * position, so the values must follow the record's member order.
 */
#include "desktop/commands/section_index_records.h"

#include "desktop/commands/records.h"

namespace desktop::commands {

LibrarySectionMatchInfo section_match_info(const engine::section_match::SectionMatch& m) {
  return LibrarySectionMatchInfo{m.song_id,         m.section_index,  section_kind_text(m.kind),
                                 m.time_start_secs, m.time_end_secs,  m.bpm_score,
                                 m.key_score,       m.energy_score,   m.duration_score,
                                 m.total_score};
}

}  // namespace desktop::commands
