// The pressed CDs kept on disk, in step with the collection.
import { useCallback, useEffect, useRef, useState } from 'react';
import { softwareGl } from '../bridge.js';
import { afterFirstScreen } from '../startup/afterFirstScreen.js';
import { openCdShelf } from './pressedCds.js';

// The shelf of pressed CDs in the shell (in a plain browser nothing is
// kept): {folder, notice, keep}.  `folder` is where the CD files are, once
// known (null before, without one, and in a plain browser); `notice` the
// Vault's word on an index that could not be read, or null.  At start the
// CDs listed there come back into the collection through `setCollection`.
// `keep(cd)` lists a newly pressed CD in the index and resolves once it is
// on disk; it rejects with the reason it could not be kept.
export function usePressedCdShelf(inShell, setCollection) {
  const [folder, setFolder] = useState(null);
  const [notice, setNotice] = useState(null);
  const shelf = useRef(null);
  useEffect(() => {
    if (!inShell) return undefined;
    let active = true;
    const waiting = afterFirstScreen(() => {
      shelf.current ??= openCdShelf();
      shelf.current.opened.then((found) => {
        if (!active) return;
        setCollection((c) => c.restoreCds(found.cds));
        setFolder(found.folder);
        setNotice(found.notice);
      });
    }, softwareGl());
    return () => {
      active = false;
      waiting();
    };
  }, [inShell, setCollection]);
  // A CD pressed before the deferred start-up ran opens the shelf itself.
  const keep = useCallback((cd) => (shelf.current ??= openCdShelf()).keep(cd), []);
  return { folder, notice, keep };
}
