import { useEffect, useRef, useState } from 'react';
import * as bridge from '../bridge.js';
import * as api from '../api/commands.js';
import { T } from '../texts.js';
import { AnnouncementHost } from './AnnouncementHost.jsx';
import { LIBRARY_CHANGED_EVENT, AppShell } from './AppShell.jsx';
import { DropOverlay, Toast } from './DropLayer.jsx';

// How long a drop import's toast stays up.
const TOAST_MS = 6000;

const lastSegment = (path) => String(path).split('/').pop();

export function PageRoot() {
  const [dragging, setDragging] = useState(false);
  const [toast, setToast] = useState(null);
  const pruned = useRef(false);

  useEffect(() => {
    if (pruned.current) return;
    pruned.current = true;
    api.libraryPruneMissing().catch((err) => console.warn('prune_missing:', err));
  }, []);

  useEffect(() => {
    const importDroppedFile = async (path) => {
      setToast(T.drop.analyzing(lastSegment(path)));
      try {
        const result = await api.quickImport(path);
        api.libraryListBust();
        window.dispatchEvent(new Event(LIBRARY_CHANGED_EVENT));
        setToast(T.drop.added(result.title, Number(result.bpm), result.key));
      } catch (err) {
        setToast(T.drop.failed(String(err)));
      }
      setTimeout(() => setToast(null), TOAST_MS);
    };
    let unlisten = null;
    let gone = false;
    bridge
      .onFileDrop((event) => {
        if (event.type === 'over') setDragging(true);
        else if (event.type === 'leave') setDragging(false);
        else if (event.type === 'drop') {
          setDragging(false);
          for (const path of event.paths) importDroppedFile(path);
        }
      })
      .then((off) => (gone ? off() : (unlisten = off)))
      .catch((err) => console.warn('onDragDropEvent:', err));
    return () => {
      gone = true;
      if (unlisten) unlisten();
    };
  }, []);

  return (
    <>
      <AppShell />
      <AnnouncementHost onCta={() => (window.location.hash = 'jam')} />
      {dragging && <DropOverlay />}
      {toast && <Toast text={toast} />}
    </>
  );
}
