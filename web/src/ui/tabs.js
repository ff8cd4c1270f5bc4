// The page's tabs, in their order on the navigation bar; a tab's name on
// screen is T.tabs[id], and a location hash of its id opens it.
export const TABS = ['vault', 'jam', 'discover'];

// The tab a location hash names, or null.
export function tabInHash(hash) {
  const id = String(hash ?? '').replace(/^#/, '');
  return TABS.includes(id) ? id : null;
}

// The tab a location hash opens at start: the hash's tab, else the Vault.
export function tabFromHash(hash) {
  return tabInHash(hash) ?? 'vault';
}
