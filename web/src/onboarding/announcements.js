// In-app announcements (`Announcement` records) of new features, each shown
// once.
import { sampleDisc } from '../disc/sampleDisc.js';
import { T } from '../texts.js';

export const DEFAULT_ACCENT = '#b026ff';

export const ANNOUNCEMENTS = Object.freeze([
  {
    id: 'origin-v1',
    eyebrow: T.origin.eyebrow,
    headline: T.origin.headline,
    subtext: T.origin.subtext,
    cta: { label: T.origin.cta },
    accent: '#b026ff',
    hero: { kind: 'dnaDisc', dna: sampleDisc },
    enabled: true,
  },
]);

// The first announcement not disabled (only an explicit false disables) and
// not in `seen`, or undefined.
export function pickAnnouncement(announcements, seen) {
  return announcements.find((a) => a.enabled !== false && !seen.includes(a.id));
}
