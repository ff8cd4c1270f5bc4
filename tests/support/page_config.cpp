/*
 * Fills in a crossfade configuration field by field; fields not set here keep the defaults of
 * CrossfadeConfig.
 */
#include "tests/support/page_config.h"

namespace testsupport {

engine::crossfade::CrossfadeConfig page_defaults() {
  engine::crossfade::CrossfadeConfig c;
  c.max_lead_secs = 15.0;
  c.fade_secs = 8.0;
  c.beat_snap = true;
  c.phrase_anchor = true;
  c.curve = engine::crossfade::kCurveEqualPower;
  c.eq = engine::crossfade::EqMode::with(engine::djstyles::DjStyle::Smooth);
  return c;
}

}  // namespace testsupport
