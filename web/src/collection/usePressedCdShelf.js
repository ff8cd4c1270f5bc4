// The pressed CDs kept on disk, in step with the collection.
import { useEffect, useRef, useState } from 'react';
import { softwareGl } from '../bridge.js';
import { afterFirstScreen } from '../startup/afterFirstScreen.js';
import { appDataDir, cdIndexWriter, readPressedCds } from './pressedCds.js';

// The folder of the pressed CDs and their index, once known (null before,
// and in a plain browser, where nothing is kept).  At start the CDs listed
// there come back into the collection; from then on every change of the
// collection's CDs is written to the index.  An index that lost CDs whose
// files are gone is written again at once.
export function usePressedCdShelf(inShell, cds, setCollection) {
  const [folder, setFolder] = useState(null);
  const shelf = useRef({ write: null, written: null });
  useEffect(() => {
    if (!inShell) return undefined;
    let active = true;
    const waiting = afterFirstScreen(async () => {
      let found;
      try {
        found = await appDataDir();
      } catch (err) {
        console.warn('[vault] no folder for the pressed CDs:', err);
        return;
      }
      if (found === '') return;
      const { cds: kept, dropped } = await readPressedCds(found);
      if (!active) return;
      shelf.current = { write: cdIndexWriter(found), written: dropped ? null : JSON.stringify(kept) };
      setCollection((c) => c.restoreCds(kept));
      setFolder(found);
    }, softwareGl());
    return () => {
      active = false;
      waiting();
    };
  }, [inShell, setCollection]);
  useEffect(() => {
    const { write, written } = shelf.current;
    const listed = JSON.stringify(cds);
    if (!write || listed === written) return;
    shelf.current.written = listed;
    write(cds);
  }, [cds, folder]);
  return folder;
}
