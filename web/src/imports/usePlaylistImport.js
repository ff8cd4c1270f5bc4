// A playlist's songs downloaded into the library, one after the other.
import { useCallback, useState } from 'react';
import * as api from '../api/commands.js';
import { mapPlaylistError } from '../messages/errors.js';
import { T } from '../texts.js';
import { downloadTerm } from './downloadTerm.js';

// The playlist field's state ({url, importing, progress, message}), `onUrl`
// for its text and `onImport`, which resolves the playlist and downloads its
// entries in turn, reading the song list again with `reloadSongs`; an entry
// that fails is skipped.
export function usePlaylistImport(reloadSongs) {
  const [playlist, setPlaylist] = useState({ url: '', importing: false, progress: null, message: null });

  const importPlaylist = useCallback(async () => {
    const url = playlist.url.trim();
    if (url === '' || playlist.importing) return;
    setPlaylist((p) => ({ ...p, importing: true, message: null, progress: null }));
    const set = (change) => setPlaylist((p) => ({ ...p, ...change }));
    try {
      const entries = await api.resolvePlaylist(url);
      if (!Array.isArray(entries) || entries.length === 0) {
        set({ message: T.playlist.unreadable });
        return;
      }
      set({ progress: { done: 0, total: entries.length } });
      let imported = 0;
      for (const [i, entry] of entries.entries()) {
        try {
          await api.downloadSong(downloadTerm(entry));
          imported += 1;
          // The song shows in the list while the rest download.
          reloadSongs();
        } catch (err) {
          console.warn('[jam] track failed:', entry.title, err);
        }
        set({ progress: { done: i + 1, total: entries.length } });
      }
      set({ message: imported === 0 ? T.playlist.noneDownloaded : T.playlist.imported(imported, entries.length) });
      await reloadSongs();
    } catch (err) {
      set({ message: mapPlaylistError(String(err)) });
    } finally {
      set({ importing: false });
    }
  }, [playlist.url, playlist.importing, reloadSongs]);

  return {
    state: playlist,
    onUrl: (url) => setPlaylist((p) => ({ ...p, url })),
    onImport: importPlaylist,
  };
}
