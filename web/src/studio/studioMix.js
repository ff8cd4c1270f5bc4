// The studio's pure rules: its stems and cuts, the per-stem overrides a
// render sends, the export file names, the loop region's limits, the video
// recorder's type and the mixer's labels.  Nothing here touches the page.

// Stems in display order; `id` is the back end's stem key.
export const STEMS = [
  { id: 'vocals', name: 'Vocals' },
  { id: 'drums', name: 'Drums' },
  { id: 'bass', name: 'Bass' },
  { id: 'other', name: 'Melody' },
];

// The cuts that rendering and re-rolling step through, first to last.
export const studioCuts = [
  { duration_secs: 8, curve: 'equal-power' },
  { duration_secs: 4, curve: 'linear' },
  { duration_secs: 12, curve: 's-curve' },
  { duration_secs: 6, curve: 'equal-power' },
  { duration_secs: 16, curve: 's-curve' },
];

// The cut after `index`, the first again after the last.
export const nextCutIndex = (index) => (index + 1) % studioCuts.length;

// Every stem's `MixerChannel`: at full level, centred, neither muted nor
// soloed.
export function initialChannels() {
  return Object.fromEntries(STEMS.map((s) => [s.id, { level: 1, muted: false, solo: false, pan: 0 }]));
}

// The StemOverridesPayload of a render: a muted stem, or any stem while
// another one is soloed and it is not, plays at gain 0; the others at their
// level.  Only gain and pan are sent.
export function stemOverrides(channels) {
  const anySolo = STEMS.some((s) => channels[s.id].solo);
  const payload = { enabled: true };
  for (const { id } of STEMS) {
    const ch = channels[id];
    const silent = ch.muted || (anySolo && !ch.solo);
    payload[id] = { gain: silent ? 0 : ch.level, pan: ch.pan };
  }
  return payload;
}

// The `options` of render_with_stems: the cassette's options with the cut's
// fade length and curve, and the channels' overrides.
export function renderOptions(baseOptions, cut, channels) {
  return { ...baseOptions, duration_secs: cut.duration_secs, curve: cut.curve, stem_overrides: stemOverrides(channels) };
}

const EXPORT_BASE_MAX = 60;

// The file name every export proposes, before its suffix: "<A>-x-<B>" with
// each run of characters other than ASCII letters, digits, "_" and "-" made
// one "_", at most 60 characters.
export function exportBase(titleA, titleB) {
  return `${titleA}-x-${titleB}`.replace(/[^A-Za-z0-9_-]+/g, '_').slice(0, EXPORT_BASE_MAX);
}

// The loop region's bounds, as fractions of the preview's duration.
export const LOOP_GAP = 0.05;
export const LOOP_START_MAX = 0.9;
export const LOOP_END_MIN = 0.1;

// Slider values are hundredths; sums like 0.3 + 0.05 are kept on that grid.
const hundredths = (x) => Math.round(x * 100) / 100;

// A new loop start: never within LOOP_GAP of the end, never below 0.
export const clampLoopStart = (value, end) => Math.max(0, Math.min(hundredths(value), hundredths(end - LOOP_GAP)));

// A new loop end: never within LOOP_GAP of the start, never above 1.
export const clampLoopEnd = (value, start) => Math.min(1, Math.max(hundredths(value), hundredths(start + LOOP_GAP)));

// Where the play position goes at a time update: back to the loop start once
// the played fraction reaches the loop end, else nowhere (null).  Without a
// known duration there is no loop.
export function loopJump(currentTime, duration, loop) {
  if (!loop.on || !Number.isFinite(duration) || duration <= 0) return null;
  return currentTime / duration >= loop.end ? loop.start * duration : null;
}

// Video types tried in order; the first the recorder supports is used.
export const VIDEO_TYPES = ['video/mp4;codecs=avc1', 'video/mp4', 'video/webm;codecs=vp9', 'video/webm'];

// The recording type for a recorder whose support test is `isTypeSupported`,
// or null to leave the recorder's own default; and the file extension that
// goes with it.
export function videoRecording(isTypeSupported) {
  const type = VIDEO_TYPES.find((t) => isTypeSupported(t)) ?? null;
  return { type, extension: type?.startsWith('video/mp4') ? 'mp4' : 'webm' };
}

// The container that recorded bytes are in, by their first bytes: "webm"
// (Matroska's EBML header), "mp4" (an "ftyp" box first), or null when they
// show neither.  A recorder may write another container than the type it
// was asked for and said it supports.
export function videoContainer(bytes) {
  const b = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  if (b.length >= 4 && b[0] === 0x1a && b[1] === 0x45 && b[2] === 0xdf && b[3] === 0xa3) return 'webm';
  if (b.length >= 8 && String.fromCharCode(b[4], b[5], b[6], b[7]) === 'ftyp') return 'mp4';
  return null;
}

// A pan position as the mixer shows it: "C", "L40", "R100".
export function panLabel(pan) {
  if (pan === 0) return 'C';
  return pan < 0 ? `L${Math.round(-pan * 100)}` : `R${Math.round(pan * 100)}`;
}

// A level as a whole percentage: "100%".
export const levelLabel = (level) => `${Math.round(level * 100)}%`;

const SAVED_PREFIX = 'Saved to ';

// The written path of an export's "Saved to <path>" answer.
export const savedPath = (answer) => {
  const text = String(answer);
  return text.startsWith(SAVED_PREFIX) ? text.slice(SAVED_PREFIX.length) : text;
};

// A failure's text: the bridge rejects with bare strings, the page's own
// code with Error objects.
export const errorText = (err) => (typeof err === 'string' ? err : String(err?.message ?? err));

// The stem files `export_stems` writes into its folder, as it names them.
export const STEM_FILE_NAMES = ['A', 'B'].flatMap((song) =>
  ['drums', 'bass', 'vocals', 'melody'].map((stem) => `${song}-${stem}.wav`),
);
