import { useEffect, useRef, useState } from 'react';
import * as bridge from '../bridge.js';
import * as api from '../api/commands.js';
import { T } from '../texts.js';
import { AnnouncementHost } from './AnnouncementHost.jsx';
import { LIBRARY_CHANGED_EVENT } from '../songs/useSongList.js';
import { afterFirstScreen } from '../startup/afterFirstScreen.js';
import { releaseEffects } from '../startup/laterEffects.js';
import { AppShell } from './AppShell.jsx';
import { DropOverlay, Toast } from './DropLayer.jsx';

// How long a drop import's toast stays up.
const TOAST_MS = 6000;

const lastSegment = (path) => String(path).split('/').pop();

// The drop imports' toast.  Progress lines ("Analyzing …", "Added …")
// replace each other; a failure stays for its whole TOAST_MS above any
// progress, and failures that overlap are shown together, one per line.
// Each line is cleared by its own timer only, so a later one is never cut
// short by an earlier one's.
function useImportToast() {
  const [toast, setToast] = useState({ progress: null, failures: [] });
  const serial = useRef(0);
  const timers = useRef(new Set());
  useEffect(
    () => () => {
      for (const timer of timers.current) clearTimeout(timer);
    },
    [],
  );
  const later = (clear) => {
    const timer = setTimeout(() => {
      timers.current.delete(timer);
      setToast(clear);
    }, TOAST_MS);
    timers.current.add(timer);
  };
  const dropProgress = (id) => (t) => (t.progress?.id === id ? { ...t, progress: null } : t);
  // Shows a progress line; answers its id.
  const progress = (text) => {
    serial.current += 1;
    const line = { id: serial.current, text };
    setToast((t) => ({ ...t, progress: line }));
    return line.id;
  };
  // An import's end: its progress line `id` (if still shown) gives way to
  // `text`, which goes TOAST_MS later.
  const ended = (id, text) => {
    setToast(dropProgress(id));
    later(dropProgress(progress(text)));
  };
  const failed = (id, text) => {
    serial.current += 1;
    const line = { id: serial.current, text };
    setToast((t) => ({ ...dropProgress(id)(t), failures: [...t.failures, line] }));
    later((t) => ({ ...t, failures: t.failures.filter((f) => f.id !== line.id) }));
  };
  const lines = toast.failures.length > 0 ? toast.failures.map((f) => f.text) : toast.progress ? [toast.progress.text] : [];
  return { lines, progress, ended, failed };
}

export function PageRoot() {
  const [dragging, setDragging] = useState(false);
  const toast = useImportToast();
  const pruned = useRef(false);

  // After the first commit, so that the screen drawn without the effects
  // is the one with the tabs.
  useEffect(() => afterFirstScreen(releaseEffects, bridge.softwareGl()), []);

  useEffect(() => {
    if (pruned.current) return;
    pruned.current = true;
    afterFirstScreen(
      () => api.libraryPruneMissing().catch((err) => console.warn('prune_missing:', err)),
      bridge.softwareGl(),
    );
  }, []);

  useEffect(() => {
    const importDroppedFile = async (path) => {
      const analyzing = toast.progress(T.drop.analyzing(lastSegment(path)));
      try {
        const result = await api.quickImport(path);
        api.libraryListBust();
        window.dispatchEvent(new Event(LIBRARY_CHANGED_EVENT));
        toast.ended(analyzing, T.drop.added(result.title, Number(result.bpm), result.key));
      } catch (err) {
        toast.failed(analyzing, T.drop.failed(String(err)));
      }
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
      {toast.lines.length > 0 && <Toast lines={toast.lines} />}
    </>
  );
}
