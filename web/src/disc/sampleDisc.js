// The fixed disc the announcement card shows: two sample titles, 157 BPM in
// 8B, and fingerprint, waveform and chroma values drawn from a fixed seed so
// the picture is the same on every start.
import { T } from '../texts.js';
import { fnv1a32, mulberry32 } from './hash.js';

const next = mulberry32(fnv1a32('corvane-origin-sample'));

export const sampleDisc = Object.freeze({
  titleA: T.sampleDiscTitles[0],
  titleB: T.sampleDiscTitles[1],
  bpm: 157,
  camelotA: '8B',
  camelotB: '8B',
  hashes: Array.from({ length: 120 }, () => Math.floor(1_000_000 + next() * 198_000_000)),
  waveform: Array.from({ length: 48 }, (_, i) => 0.11 + 0.35 * Math.abs(Math.sin(i * 0.61)) * (0.6 + 0.4 * next())),
  chroma: [1, ...Array.from({ length: 11 }, () => 0.2 + 0.7 * next())],
  seed: fnv1a32('Origin · one-of-one'),
});
