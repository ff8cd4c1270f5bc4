// Fusion: jamming two songs of different genres may mint a new cassette
// whose mixing parameters blend its parents'.

// The unordered genre pairs that fuse (`FusionRule` records).
export const FUSION_RULES = Object.freeze([
  { pair: ['house', 'trap'], name: 'Trap House', rarity: 'rare', colorway: '#d4338f' },
  { pair: ['lofi', 'soul'], name: 'Velvet Dusk', rarity: 'rare', colorway: '#9a7bd1' },
  { pair: ['synthwave', 'trap'], name: 'Neon Drill', rarity: 'signature', colorway: '#7fd0ff' },
  { pair: ['afrobeat', 'house'], name: 'Sun Room', rarity: 'rare', colorway: '#6fd49a' },
  { pair: ['hyperpop', 'synthwave'], name: 'Sugar Rush', rarity: 'holographic', colorway: '#ff7fd0' },
]);

export const defaultCassetteParams = Object.freeze({
  crossfadeSecs: 8,
  curve: 'equal_power',
  beatAlign: true,
  bpmTolerance: 0.4,
  keyTolerance: 0.5,
  wordMatchSensitivity: 0.6,
  transitionAggressiveness: 0.4,
});

const FALLBACK_COVER = 'assets/cassettes/purple.png';

// The rule for two genres in either order; undefined for equal genres,
// a missing genre or a pair without a rule.
export function findFusionRule(genreA, genreB) {
  if (!genreA || !genreB || genreA === genreB) return undefined;
  return FUSION_RULES.find(({ pair }) => pair.includes(genreA) && pair.includes(genreB));
}

const mean2 = (x, y) => Math.round(((x + y) / 2) * 100) / 100;

function blendStems(a, b) {
  if (a && b) {
    const blended = {};
    for (const stem of ['vocals', 'drums', 'bass', 'other']) blended[stem] = mean2(a[stem], b[stem]);
    return blended;
  }
  return a ?? b;
}

// The parameters of a fusion of cassettes with params `a` and `b`: numbers
// averaged to hundredths, curve and style from `a`, beat alignment only when
// both align, stem levels averaged when both have them, genre bias a's then
// b's.
export function blendParams(a, b) {
  const params = {
    crossfadeSecs: mean2(a.crossfadeSecs, b.crossfadeSecs),
    curve: a.curve,
    beatAlign: a.beatAlign === true && b.beatAlign === true,
    bpmTolerance: mean2(a.bpmTolerance, b.bpmTolerance),
    keyTolerance: mean2(a.keyTolerance, b.keyTolerance),
    wordMatchSensitivity: mean2(a.wordMatchSensitivity, b.wordMatchSensitivity),
    transitionAggressiveness: mean2(a.transitionAggressiveness, b.transitionAggressiveness),
  };
  if (a.djStyle !== undefined) params.djStyle = a.djStyle;
  const stems = blendStems(a.stemRecipe, b.stemRecipe);
  if (stems !== undefined) params.stemRecipe = stems;
  params.genreBias = [...(a.genreBias ?? []), ...(b.genreBias ?? [])];
  return params;
}

// The fusion cassette of `rule` with `serial`; `parents` are the two
// cassettes it comes from (none: the default params and the purple cover).
export function mintFusionCassette(rule, serial, parents = []) {
  const [first, second] = rule.pair;
  const [a, b] = parents;
  return {
    id: `fusion-${first}-${second}`,
    name: rule.name,
    genre: `${first}x${second}`,
    colorway: rule.colorway,
    rarity: rule.rarity,
    source: 'fusion',
    serial,
    cover: a ? a.cover : FALLBACK_COVER,
    params: a ? blendParams(a.params, (b ?? a).params) : { ...defaultCassetteParams },
  };
}

// The fusion a jam of songs with these genres (in pick order) mints with the
// jam's cassette as both parents: {rule, cassette}, or undefined.
export function fusionForJam(genreA, genreB, cassette) {
  const rule = findFusionRule(genreA, genreB);
  if (!rule) return undefined;
  return { rule, cassette: mintFusionCassette(rule, `CV-FUS-${genreA}-${genreB}`, [cassette, cassette]) };
}
