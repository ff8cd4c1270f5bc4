// The pressed CDs kept from one run to the next: an index file beside the
// CD files in the application's data folder, {"cds": [PressedCd, ...]} in
// pressing order.  The shell writes it whole or not at all, so a failed
// write (a full disk) leaves the index before it.  A CD whose file is gone
// is dropped when the index is read; the WAV files are the CDs, the index
// only lists them.
import { exists, invoke, readTextFile, writeTextFile } from '../bridge.js';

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

const isText = (value) => typeof value === 'string';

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
// or not a CD record).  No index, or one that cannot be read or parsed
// (logged), lists none.  Never rejects.
export async function readPressedCds(folder) {
  const path = inFolder(folder, CD_INDEX_NAME);
  let listed;
  try {
    if ((await exists(path)) !== true) return { cds: [], dropped: false };
    listed = JSON.parse(await readTextFile(path))?.cds;
  } catch (err) {
    console.warn('[vault] pressed CDs unreadable:', err);
    return { cds: [], dropped: false };
  }
  if (!Array.isArray(listed)) return { cds: [], dropped: false };
  const valid = listed.filter(isPressedCd);
  const kept = await Promise.all(valid.map((cd) => fileKept(folder, cd)));
  const cds = valid.filter((_, i) => kept[i]);
  return { cds, dropped: cds.length !== listed.length };
}

// A writer of the index of `folder`: each call writes the whole list given,
// after the write before it has ended, so the list last given is the one on
// disk.  A failed write is logged; it never rejects.
export function cdIndexWriter(folder) {
  const path = inFolder(folder, CD_INDEX_NAME);
  let last = Promise.resolve();
  return (cds) => {
    last = last
      .then(() => writeTextFile(path, JSON.stringify({ cds }, null, 2) + '\n'))
      .catch((err) => console.warn('[vault] pressed CDs not kept:', err));
    return last;
  };
}
