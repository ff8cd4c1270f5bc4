// The user's collection: owned cassettes and pressed CDs.  The collection
// itself lives in memory; the pressed CDs are also kept on disk
// (pressedCds.js) and come back through restoreCds at the next start.
// Each change answers a new collection, so React sees it change.

function upsert(list, item) {
  const at = list.findIndex((x) => x.id === item.id);
  if (at < 0) return [...list, item];
  const next = [...list];
  next[at] = item;
  return next;
}

function makeCollection(cassettes, cds) {
  return Object.freeze({
    // Owned cassettes in the order they were added.
    cassettes: () => cassettes,
    // Pressed CDs in the order pressed.
    cds: () => cds,
    // Adds a cassette, or replaces the owned one with its id in its place.
    ownCassette: (cassette) => makeCollection(upsert(cassettes, cassette), cds),
    hasCassette: (id) => cassettes.some((c) => c.id === id),
    getCassette: (id) => cassettes.find((c) => c.id === id),
    // Adds a pressed CD, or replaces the one with its id.
    pressCd: (cd) => makeCollection(cassettes, upsert(cds, cd)),
    // Puts the CDs kept from an earlier run before those pressed since.
    restoreCds: (kept) => makeCollection(cassettes, [...kept, ...cds].reduce(upsert, [])),
  });
}

// A collection owning `initial` cassettes, in that order, and no CDs.
export function createCollection(initial = []) {
  return makeCollection(initial.reduce(upsert, []), []);
}
