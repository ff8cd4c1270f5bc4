// What the command layer makes of the page's default crossfade options, for
// engine tests that render transitions as the jam does.
#pragma once

#include "engine/mixing/crossfade.h"

namespace testsupport {

// 8 s fades of equal power in the Smooth style, beat snap and the phrase
// anchor on, at most 15 s of lead-in and tail, no stems, no tempos (the
// finder fills them).
engine::crossfade::CrossfadeConfig page_defaults();

}  // namespace testsupport
