// The cassette catalogue: one JSON file per cassette (a `Cassette` with its
// `CassetteParams`) in ./cassettes, compiled into the page and checked as it
// loads.
import { RARITIES } from './genres.js';

const isText = (value) => typeof value === 'string';

// True when `cassette` can be shown and jammed: text id, name, genre, serial
// and cover, one of the four rarities and a numeric params.crossfadeSecs.
export function validateCassette(cassette) {
  return (
    cassette !== null &&
    typeof cassette === 'object' &&
    ['id', 'name', 'genre', 'serial', 'cover'].every((key) => isText(cassette[key])) &&
    Object.hasOwn(RARITIES, cassette.rarity) &&
    typeof cassette.params?.crossfadeSecs === 'number'
  );
}

// The valid cassettes of `modules` ({path: module}) in file-name order; a
// module's default export when it has one, else the module itself.  An
// invalid one is logged and skipped; a later one with an id already taken
// is logged and replaces the earlier in its place.
export function loadCatalogue(modules) {
  const byId = new Map();
  for (const path of Object.keys(modules).sort()) {
    const module = modules[path];
    const cassette = module && typeof module === 'object' && 'default' in module ? module.default : module;
    if (!validateCassette(cassette)) {
      console.warn('[crate] invalid cassette module: ' + path);
      continue;
    }
    if (byId.has(cassette.id)) console.warn(`[crate] duplicate cassette id "${cassette.id}" (${path})`);
    byId.set(cassette.id, cassette);
  }
  return [...byId.values()];
}

const files = import.meta.glob('./cassettes/*.json', { eager: true });

// The validated catalogue cassettes in catalogue order.
export const listCassettes = () => loadCatalogue(files);
