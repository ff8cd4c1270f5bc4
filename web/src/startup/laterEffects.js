// The page's soft light: the glows behind it, the scan lines over it and
// the blurred shadows of its tiles, titles, tabs and cards.  Where GL is
// drawn by the CPU, painting them costs the first screen about as much as
// everything else on it, so there the page is first drawn without them
// and they are added once that screen is up (afterFirstScreen); from then
// on it looks as it does everywhere.  The style sheets leave them out
// while the document element carries data-effects="later".

// Leaves the effects out of what is drawn until releaseEffects.
export function holdEffects(root = document.documentElement) {
  root.dataset.effects = 'later';
}

// Draws the effects again; does nothing when they were not held.
export function releaseEffects(root = document.documentElement) {
  delete root.dataset.effects;
}
