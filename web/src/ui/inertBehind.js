// What lies behind an open layer: everything of the page outside the layer
// and its ancestors is made `inert`, so it takes no focus, no clicks and no
// keys, and is hidden from assistive technology, while the layer is open.

// The elements made inert here, so that only they are given back.
const madeInert = new Set();

// Leaves only `layer` usable: the siblings of the layer and of each of its
// ancestors up to <body> become inert; what an earlier call made inert is
// given back first.  `null` gives everything back.  Elements that were
// inert already are left as they are.
export function leaveOnly(layer) {
  for (const element of madeInert) element.removeAttribute('inert');
  madeInert.clear();
  if (!layer) return;
  for (let node = layer; node.parentElement && node !== document.body; node = node.parentElement) {
    for (const sibling of node.parentElement.children) {
      if (sibling === node || sibling.hasAttribute('inert')) continue;
      sibling.setAttribute('inert', '');
      madeInert.add(sibling);
    }
  }
}
