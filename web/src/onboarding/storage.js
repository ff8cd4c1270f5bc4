// The page's only persistent settings, in the web view's local storage.  A
// storage that cannot be read or written is ignored everywhere.
export const ONBOARDED_KEY = 'corvane.onboarded';
export const SEEN_KEY = 'cv_seen_announcements';

function storage() {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

// True when the welcome card should show at start: nothing stored says the
// page was onboarded.  A storage failure shows nothing.
export function needsOnboarding() {
  try {
    return storage().getItem(ONBOARDED_KEY) !== '1';
  } catch {
    return false;
  }
}

export function markOnboarded() {
  try {
    storage().setItem(ONBOARDED_KEY, '1');
  } catch {
    // A storage that cannot be written only means the card shows again.
  }
}

// The ids of announcements already seen; missing, unreadable or invalid
// storage counts as none.
export function readSeen() {
  try {
    const parsed = JSON.parse(storage().getItem(SEEN_KEY));
    return Array.isArray(parsed) ? parsed.filter((id) => typeof id === 'string') : [];
  } catch {
    return [];
  }
}

// Adds `id` to the stored seen set, keeping the ids stored before.
export function markSeen(id) {
  const seen = readSeen();
  if (!seen.includes(id)) seen.push(id);
  try {
    storage().setItem(SEEN_KEY, JSON.stringify(seen));
  } catch {
    // Not stored: the announcement shows again at the next start.
  }
}
