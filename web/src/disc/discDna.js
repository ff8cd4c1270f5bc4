// The data of a jam's disc picture (`DiscDna`): a baseline drawn from the two
// song rows while the back end has nothing better, and the real one built
// from the two analysis slots.
import { fnv1a32, mulberry32 } from './hash.js';

const seedOf = (titleA, titleB) => fnv1a32(`${titleA}|${titleB}`);

// A disc from two PageSong rows: tempo and keys from the rows (120 BPM and
// "8B" where they are unknown), the rest drawn from a generator seeded by the
// titles, in a fixed order, so equal titles give equal discs.
export function baselineDna(songA, songB) {
  const seed = seedOf(songA.title, songB.title);
  const next = mulberry32(seed);
  const hashes = Array.from({ length: 240 }, () => Math.floor(next() * 4294967295));
  const waveform = Array.from({ length: 64 }, (_, i) => 0.18 + 0.26 * Math.abs(Math.sin(0.7 * i + (seed % 7))) + 0.1 * next());
  const chroma = Array.from({ length: 12 }, () => 0.2 + 0.8 * next());
  return {
    titleA: songA.title,
    titleB: songB.title,
    bpm: songA.bpm || 120,
    camelotA: songA.camelot || '8B',
    camelotB: songB.camelot || '8B',
    hashes,
    waveform,
    chroma,
    seed,
  };
}

const MAX_HASHES = 520;

function interleave(a, b) {
  const out = [];
  for (let i = 0; out.length < MAX_HASHES && (i < a.length || i < b.length); i += 1) {
    if (i < a.length) out.push(a[i]);
    if (i < b.length && out.length < MAX_HASHES) out.push(b[i]);
  }
  return out;
}

// Per index of `a`, the mean of a's and b's value (b's counting 0 past its end).
const meanByIndex = (a, b) => a.map((v, i) => (v + (b[i] ?? 0)) / 2);

// A disc from the `get_slot_dna` answers of slots "a" and "b": A's tempo,
// both keys, the fingerprints interleaved (at most 520), waveform and chroma
// averaged over A's length, and the baseline's seed.
export function dnaFromSlots(dnaA, dnaB, titleA, titleB) {
  return {
    titleA,
    titleB,
    bpm: dnaA.bpm,
    camelotA: dnaA.camelot,
    camelotB: dnaB.camelot,
    hashes: interleave(dnaA.hashes ?? [], dnaB.hashes ?? []),
    waveform: meanByIndex(dnaA.waveform ?? [], dnaB.waveform ?? []),
    chroma: meanByIndex(dnaA.chroma ?? [], dnaB.chroma ?? []),
    seed: seedOf(titleA, titleB),
  };
}
