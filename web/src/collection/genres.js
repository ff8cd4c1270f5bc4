// The genres (`Genre` records) a cassette or a demo song can carry, in
// display order.
export const GENRES = Object.freeze([
  { id: 'house', label: 'House', color: '#b026ff' },
  { id: 'trap', label: 'Trap', color: '#ff1a2e' },
  { id: 'lofi', label: 'Lo-Fi', color: '#3c82ff' },
  { id: 'afrobeat', label: 'Afrobeat', color: '#28c878' },
  { id: 'soul', label: 'Soul', color: '#e6be5a' },
  { id: 'synthwave', label: 'Synthwave', color: '#00ffd1' },
  { id: 'hyperpop', label: 'Hyperpop', color: '#ff5aaa' },
]);

// The genre record with this id, or undefined.
export const genreById = (id) => GENRES.find((g) => g.id === id);

// The label to show for a genre id: its label, or the id itself when the
// genre is unknown (a fusion's "housextrap").
export const genreLabel = (id) => genreById(id)?.label ?? id;

// The only accepted values of a cassette's `rarity` (`Rarity`), with their
// labels.
export const RARITIES = Object.freeze({
  common: 'Common',
  rare: 'Rare',
  signature: 'Signature',
  holographic: 'Holographic',
});
