// The 3D disc's scene with the 3D library it is built on, which is most of
// the page's code: it comes as a script of its own, fetched on first use
// (or ahead of it, once the page has loaded), so the first screen does not
// wait for it.

let loading = null;

// Resolves with the scene module (createDiscScene); every call answers the
// same promise, so a failed fetch is not tried again.
export function loadDiscScene() {
  loading ??= import('./discScene.js');
  return loading;
}
