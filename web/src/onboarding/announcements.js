// In-app announcements of new features, each shown once.
import { sampleDisc } from '../disc/sampleDisc.js';

export const DEFAULT_ACCENT = '#b026ff';

export const ANNOUNCEMENTS = Object.freeze([
  {
    id: 'origin-v1',
    eyebrow: 'New in Corvane',
    headline: 'Origin',
    subtext:
      'Every mix you press is now a one-of-one CD — its label generated from the song’s own DNA, spinning live on the dial.',
    cta: { label: 'Explore Origin' },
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
