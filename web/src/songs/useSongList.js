// The song list kept in step with the library.
import { useCallback, useEffect, useRef, useState } from 'react';
import * as bridge from '../bridge.js';
import { afterFirstScreen } from '../startup/afterFirstScreen.js';
import { demoSongs, loadSongs } from './pageSong.js';

// Sent by the page after it has added a song to the library.
export const LIBRARY_CHANGED_EVENT = 'corvane:library-changed';

// How often the list is read again while it is on screen: as often as the
// watch folder looks for new files.
export const SONG_LIST_REFRESH_MS = 3000;

const sameRows = (a, b) => a === b || JSON.stringify(a) === JSON.stringify(b);

// The song list and `reload`, which reads it again and resolves once the
// answer is in.  In the shell it is read when the page starts, on
// LIBRARY_CHANGED_EVENT, whenever the window gains focus (songs may have
// been added from outside meanwhile), and, while `onScreen` and the page is
// visible, every SONG_LIST_REFRESH_MS, so that the songs the watch folder
// analyses appear as they are added.  An answer that a later request has
// overtaken is dropped, and an unchanged answer keeps the rows as they are.
// In a plain browser the list is the demo songs, never read.  Where GL is
// drawn by the CPU the first read waits for the first screen
// (afterFirstScreen): a large library's answer would hold that screen up.
export function useSongList(inShell, onScreen) {
  const [songs, setSongs] = useState(() => (inShell ? [] : demoSongs));
  const asked = useRef(0);

  const reload = useCallback(async () => {
    if (!inShell) return;
    asked.current += 1;
    const ask = asked.current;
    const next = await loadSongs({ inShell, invoke: bridge.invoke });
    if (ask === asked.current) setSongs((now) => (sameRows(now, next) ? now : next));
  }, [inShell]);

  useEffect(() => {
    const cancelFirst = afterFirstScreen(reload, bridge.softwareGl());
    const onChange = () => reload();
    window.addEventListener(LIBRARY_CHANGED_EVENT, onChange);
    window.addEventListener('focus', onChange);
    return () => {
      cancelFirst();
      window.removeEventListener(LIBRARY_CHANGED_EVENT, onChange);
      window.removeEventListener('focus', onChange);
    };
  }, [reload]);

  useEffect(() => {
    if (!inShell || !onScreen) return undefined;
    const timer = setInterval(() => {
      if (document.visibilityState !== 'hidden') reload();
    }, SONG_LIST_REFRESH_MS);
    return () => clearInterval(timer);
  }, [inShell, onScreen, reload]);

  return [songs, reload];
}
