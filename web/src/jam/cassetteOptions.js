// What a cassette sends to the back end when a jam is made: the
// CrossfadeOptions built from its fade length, curve, beat alignment and DJ
// style.  Nothing else of the cassette reaches the back end.
const CURVES = { linear: 'linear', equal_power: 'equal-power', s_curve: 's-curve' };
const STYLES = { smooth_blend: 'smooth', slam_cut: 'drop', long_breakdown: 'echo' };

export function cassetteToOptions(cassette) {
  const params = cassette?.params ?? {};
  const options = {
    duration_secs: params.crossfadeSecs,
    curve: Object.hasOwn(CURVES, params.curve) ? CURVES[params.curve] : 'equal-power',
  };
  if (Object.hasOwn(STYLES, params.djStyle)) options.dj_style = STYLES[params.djStyle];
  options.beat_align = params.beatAlign;
  return options;
}

// Picks after clicking `id`: a picked song is unpicked; otherwise it joins
// as the last of at most two, dropping the first pick when two are taken.
export function togglePick(picks, id) {
  if (picks.includes(id)) return picks.filter((p) => p !== id);
  return picks.length < 2 ? [...picks, id] : [picks[1], id];
}

// Picks after the song list changed from `before` to `after`: a pick whose
// id is still listed stays; one whose id is gone follows its file to the
// row that now has its path (a song imported again under a new id), or is
// dropped when no row has it.  Pick order is kept.
export function followPicks(picks, before, after) {
  const followed = [];
  for (const id of picks) {
    let now = after.some((s) => s.id === id) ? id : null;
    if (now === null) {
      const path = before.find((s) => s.id === id)?.path ?? '';
      if (path !== '') now = after.find((s) => s.path === path)?.id ?? null;
    }
    if (now !== null && !followed.includes(now)) followed.push(now);
  }
  return followed;
}
