// The pressed CDs kept from one run to the next: an index file beside the
// CD files in the application's data folder, {"cds": [PressedCd, ...]} in
// pressing order.  The shell writes it whole or not at all, so a failed
// write (a full disk) leaves the index before it.  A CD whose file is gone
// is dropped when the index is read; the WAV files are the CDs, the index
// only lists them.  An index that cannot be read is never replaced by a
// shorter list: its text is first kept aside under another name, or, when
// even its text cannot be had, it is left as it is and nothing is kept.
import { exists, invoke, readTextFile, writeTextFile } from '../bridge.js';
import { T } from '../texts.js';

export const CD_INDEX_NAME = 'pressed-cds.json';

// The folder of the pressed CDs, the program's data folder, as text; ''
// where it has none.
export const appDataDir = async () => String((await invoke('app_data_dir')) ?? '');

// The serials the page makes; an entry with any other serial is no CD of
// ours and, since its file name is made from the serial, never read.
const SERIAL = /^CV-CD-[0-9A-Z]{6}$/;

// The file `name` in `folder`, with one separator; the bare name when the
// folder is empty.
function inFolder(folder, name) {
  const sep = folder !== '' && !folder.endsWith('/') ? '/' : '';
  return `${folder}${sep}${name}`;
}

// The CD file in `folder`: "<folder>/<serial>.wav", or the bare file name
// when the folder is empty.
export const cdPath = (folder, serial) => inFolder(folder, `${serial}.wav`);

// The name an unreadable index is kept aside under, made from the time it
// was found (`now`), so that no copy kept earlier is overwritten.
export const asideName = (now) => `pressed-cds.unreadable-${now.toISOString().replace(/[:.]/g, '-')}.json`;

const isText = (value) => typeof value === 'string';

// A failure's text: the bridge rejects with bare strings, the page's own
// code (JSON.parse) with Error objects.
const reasonOf = (err) => (isText(err) ? err : String(err?.message ?? err));

function isPressedCd(cd) {
  return (
    cd !== null &&
    typeof cd === 'object' &&
    isText(cd.serial) &&
    SERIAL.test(cd.serial) &&
    cd.id === cd.serial &&
    isText(cd.title) &&
    Array.isArray(cd.songIds) &&
    [cd.cassetteId, cd.cover, cd.templateId, cd.createdAtIso].every(isText)
  );
}

// Whether the CD's file is still there; a file that cannot be looked at
// counts as there, so that no CD is dropped on a guess.
async function fileKept(folder, cd) {
  try {
    return (await exists(cdPath(folder, cd.serial))) !== false;
  } catch {
    return true;
  }
}

// The CDs listed in the index of `folder` whose files are there, in
// pressing order, and whether any listed one was dropped (its file gone,
// or not a CD record).  No index lists none.  An index that cannot be read,
// is no JSON or holds no list of CDs answers `unreadable`: {reason, text},
// with its text when it could be read (null otherwise); it is logged.
// Never rejects.
export async function readPressedCds(folder) {
  const path = inFolder(folder, CD_INDEX_NAME);
  let text = null;
  let listed;
  try {
    if ((await exists(path)) !== true) return { cds: [], dropped: false, unreadable: null };
    text = await readTextFile(path);
    listed = JSON.parse(text)?.cds;
    if (!Array.isArray(listed)) throw T.vault.indexNoList;
  } catch (err) {
    console.warn('[vault] pressed CDs unreadable:', err);
    return { cds: [], dropped: false, unreadable: { reason: reasonOf(err), text } };
  }
  const valid = listed.filter(isPressedCd);
  const kept = await Promise.all(valid.map((cd) => fileKept(folder, cd)));
  const cds = valid.filter((_, i) => kept[i]);
  return { cds, dropped: cds.length !== listed.length, unreadable: null };
}

const writeIndex = (folder, cds) =>
  writeTextFile(inFolder(folder, CD_INDEX_NAME), JSON.stringify({ cds }, null, 2) + '\n');

// Finds the shelf's folder and reads its index: {folder, cds, dropped,
// notice, blocked}.  `folder` is null when there is none (`blocked` then
// says why); `notice` is the Vault's word on an unreadable index (kept
// aside, or left as it is and `blocked`), else null.
async function openShelf(now) {
  let folder;
  try {
    folder = await appDataDir();
  } catch (err) {
    console.warn('[vault] no folder for the pressed CDs:', err);
    return { folder: null, cds: [], dropped: false, notice: null, blocked: reasonOf(err) };
  }
  if (folder === '') return { folder: null, cds: [], dropped: false, notice: null, blocked: T.deck.noDataFolder };
  const { cds, dropped, unreadable } = await readPressedCds(folder);
  if (!unreadable) return { folder, cds, dropped, notice: null, blocked: null };
  if (unreadable.text !== null) {
    const name = asideName(now);
    try {
      await writeTextFile(inFolder(folder, name), unreadable.text);
      return {
        folder,
        cds: [],
        dropped: false,
        notice: T.vault.indexKeptAside(unreadable.reason, name),
        blocked: null,
      };
    } catch (err) {
      console.warn('[vault] unreadable pressed CDs not kept aside:', err);
    }
  }
  return {
    folder,
    cds: [],
    dropped: false,
    notice: T.vault.indexLeft(unreadable.reason),
    blocked: T.deck.indexLeft(unreadable.reason),
  };
}

// The shelf of pressed CDs in the shell.  `opened` resolves once the index
// is read: {folder, cds, notice}, the CDs to restore into the collection
// (an index that lost CDs whose files are gone is written again at once).
// `keep(cd)` adds a CD to the index, after every keep before it has ended,
// and resolves once the index on disk lists it; it rejects with the reason
// (no data folder, an unreadable index left as it is, a failed write),
// the index then as it was.  Never rejects `opened`.
export function openCdShelf(now = new Date()) {
  let kept = [];
  let blocked = null;
  let folder = null;
  const opened = openShelf(now).then(async (found) => {
    ({ folder, blocked } = found);
    kept = found.cds;
    if (found.dropped) {
      await writeIndex(folder, kept).catch((err) => console.warn('[vault] pressed CDs not kept:', err));
    }
    return { folder, cds: found.cds, notice: found.notice };
  });
  let last = opened;
  const keep = (cd) => {
    const run = last.then(async () => {
      if (blocked !== null) throw blocked;
      const next = [...kept, cd];
      try {
        await writeIndex(folder, next);
      } catch (err) {
        console.warn('[vault] pressed CDs not kept:', err);
        throw reasonOf(err);
      }
      kept = next;
    });
    last = run.catch(() => {});
    return run;
  };
  return { opened, keep };
}
