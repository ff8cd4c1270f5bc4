// The back-end side of a jam: the commands that make it, in their fixed
// order, and the pressing of a jam as a CD file.  Progress is reported as
// changes of the wizard's state through `update`.
import * as api from '../api/commands.js';
import { appDataDir, cdPath } from '../collection/pressedCds.js';
import { dnaFromSlots } from '../disc/discDna.js';
import { T } from '../texts.js';
import { cassetteToOptions } from './cassetteOptions.js';

export { cdPath };

// Where the shared word sits on the deck's strand (the `atFrac` of its
// `SharedWordMark`): its time in song A over A's length (1 when the length
// is 0), kept off the strand's end nodes.
export function sharedWordFrac(timeA, durationSecs) {
  return Math.min(0.86, Math.max(0.14, timeA / (durationSecs === 0 ? 1 : durationSecs)));
}

// One jam at a time.  `start(work)` makes a new run the latest, which
// supersedes every run before it, and calls `work(live)` once the run before
// has stopped: a superseded run stops at its next step, so its commands
// never interleave with the newer run's and the back end's slots and last
// crossfade are the newer run's own.  `live()` is true while the run is the
// latest; `supersede()` ends the latest run's say without starting another.
export function createJamRuns() {
  let latest = 0;
  let previous = Promise.resolve();
  return {
    supersede() {
      latest += 1;
    },
    start(work) {
      latest += 1;
      const id = latest;
      const live = () => id === latest;
      const run = previous.then(() => (live() ? work(live) : undefined));
      previous = run.catch(() => {});
      return run;
    },
  };
}

// Lets go of a preview's object URL; asset URLs hold nothing.
export function releasePreview(url) {
  if (typeof url === 'string' && url.startsWith('blob:')) URL.revokeObjectURL(url);
}

// A failed analysis of `song`: the error text with the song's title, so the
// message can say which track it was.
class SongFailure {
  constructor(error, song) {
    this.text = String(error);
    this.song = song.title;
  }
}

// Analyses `song` into `slot`; rejects with a SongFailure.
async function analyzeInto(song, slot) {
  try {
    await api.analyzeSong(song.path, slot);
  } catch (err) {
    throw new SongFailure(err, song);
  }
}

// Analyses `a` into slot "a" and `b` into slot "b" at once (the back end
// runs each on a worker of its own) and answers once both have ended, so
// that no analysis of this run still fills a slot after it; rejects with
// song A's SongFailure when both fail, as when they ran one after the other.
async function analyzeBoth(a, b) {
  const [first, second] = await Promise.allSettled([analyzeInto(a, 'a'), analyzeInto(b, 'b')]);
  for (const ended of [first, second]) if (ended.status === 'rejected') throw ended.reason;
}

// Each step of a run leaves a mark on the page's performance timeline
// ("jam:analysed" and so on), so that the time from the click to sound can
// be taken apart from outside; a run clears the last run's marks first, so
// they never pile up over a long session.
const MARK_PREFIX = 'jam:';
const mark = (step) => globalThis.performance?.mark?.(MARK_PREFIX + step);
const clearMarks = () => {
  const marks = globalThis.performance?.getEntriesByType?.('mark') ?? [];
  for (const { name } of marks) if (name.startsWith(MARK_PREFIX)) globalThis.performance.clearMarks(name);
};

// Analyses `a` into slot "a" and `b` into slot "b", renders the crossfade
// with the cassette's options and makes its preview playable; a failure of
// any of these ends the run with `jamError` set to the error text (and
// `jamErrorSong` to the title of the song whose analysis failed, else
// null).  Then the
// slot data replace the baseline disc and the word both songs share near the
// crossfade's exit marks the strand; these two fail quietly (logged).
// `busy` is set for the whole run.  Once `live()` turns false (a newer jam
// began) the run sends nothing more and changes nothing through `update`;
// a preview it made by then is released.
export async function runJam(a, b, cassette, update, live = () => true) {
  const set = (change) => {
    if (live()) update(change);
  };
  set({ busy: true });
  clearMarks();
  try {
    await analyzeBoth(a, b);
    mark('analysed');
    if (!live()) return;
    const crossfade = await api.generateCrossfade(cassetteToOptions(cassette));
    mark('crossfade');
    if (!live()) return;
    const preview = await api.getCrossfadeAudio();
    mark('preview');
    if (!live()) return;
    const audioUrl = await api.playableUrlFromWav(preview, (err) =>
      console.warn('[jam] fs readFile failed, falling back to asset protocol:', err),
    );
    mark('read');
    if (!live()) {
      releasePreview(audioUrl);
      return;
    }
    update({ audioUrl });
    await loadSlotDisc(a, b, set);
    mark('slots');
    if (!live()) return;
    await loadSharedWord(a, b, crossfade?.exit_time, set);
    mark('word');
  } catch (err) {
    if (err instanceof SongFailure) set({ jamError: err.text, jamErrorSong: err.song });
    else set({ jamError: String(err), jamErrorSong: null });
  } finally {
    set({ busy: false });
  }
}

async function loadSlotDisc(a, b, update) {
  try {
    const [dnaA, dnaB] = await Promise.all([api.getSlotDna('a'), api.getSlotDna('b')]);
    update({ dna: dnaFromSlots(dnaA, dnaB, a.title, b.title) });
  } catch (err) {
    console.warn('[jam] slot DNA fetch failed, keeping baseline:', err);
  }
}

// Only library songs have numeric ids; the sample songs are never asked about.
async function loadSharedWord(a, b, nearSecs, update) {
  const idA = Number(a.id);
  const idB = Number(b.id);
  if (!Number.isFinite(idA) || !Number.isFinite(idB)) return;
  try {
    const shared = await api.getSharedWord(idA, idB, nearSecs);
    if (shared != null) update({ sharedWord: { word: shared.word, atFrac: sharedWordFrac(shared.time_a, a.durationSecs) } });
  } catch (err) {
    console.warn('[jam] shared-word lookup failed:', err);
  }
}

const SERIAL_SPACE = 36 ** 6;

// A pressed CD's serial: "CV-CD-" and six upper-case base-36 characters drawn
// uniformly from `random` (numbers in [0, 1)).
export function cdSerial(random = Math.random) {
  const n = Math.min(SERIAL_SPACE - 1, Math.floor(random() * SERIAL_SPACE));
  return 'CV-CD-' + n.toString(36).padStart(6, '0').toUpperCase();
}

const logExportFailure = (err) => console.warn('[jam] press CD export failed:', err);

// Writes the last crossfade as the CD's file in the application's data
// folder.  Rejects with the reason (logged) when that folder cannot be found
// (nothing is then written: a CD outside it would not come back at the next
// start) or with the export's error text; the CD is then not to be pressed.
export async function exportPressedCd(serial) {
  let folder;
  try {
    folder = await appDataDir();
  } catch (err) {
    logExportFailure(err);
    throw err;
  }
  if (folder === '') {
    logExportFailure(T.deck.noDataFolder);
    throw T.deck.noDataFolder;
  }
  try {
    await api.exportAudio(cdPath(folder, serial));
  } catch (err) {
    logExportFailure(err);
    throw err;
  }
}

// The collection's record of a CD pressed from songs `a` and `b` with `cassette`.
export function pressedCd(serial, a, b, cassette, now = new Date()) {
  return {
    id: serial,
    serial,
    title: T.jam.cdTitle(a.title, b.title),
    songIds: [a.id, b.id],
    cassetteId: cassette.id,
    cover: cassette.cover,
    templateId: 'neon-disc',
    createdAtIso: now.toISOString(),
  };
}
