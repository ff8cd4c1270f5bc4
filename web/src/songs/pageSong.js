// The song list's rows (`PageSong`) and how they are loaded.
import { T } from '../texts.js';

// Three sample rows shown when the library is empty or cannot be read, and in
// a plain browser.  They have no file, so they cannot be jammed in the shell.
export const demoSongs = Object.freeze([
  { id: 'd1', title: T.demoTitles[0], path: '', bpm: 120, keyName: 'F# minor', camelot: '11A',
    energy: 'high', durationSecs: 244, genre: 'house', analyzed: true },
  { id: 'd2', title: T.demoTitles[1], path: '', bpm: 155, keyName: 'G# minor', camelot: '1A',
    energy: 'high', durationSecs: 312, genre: 'trap', analyzed: true },
  { id: 'd3', title: T.demoTitles[2], path: '', bpm: 100, keyName: 'C major', camelot: '8B',
    energy: 'medium', durationSecs: 178, genre: 'lofi', analyzed: true },
]);

const present = (value) => value !== undefined && value !== null;

// One `library_list` row as a PageSong; `index` is its position in the
// answer, the id of a row without one.  Library songs carry no genre.
export function toPageSong(row, index) {
  return {
    id: present(row.id) ? String(row.id) : String(index),
    title: present(row.title) ? row.title : T.untitled,
    path: present(row.path) ? row.path : '',
    bpm: present(row.bpm) ? row.bpm : 0,
    keyName: present(row.key_name) ? row.key_name : '',
    camelot: present(row.camelot) ? row.camelot : '',
    energy: present(row.energy) ? row.energy : '',
    durationSecs: present(row.duration_secs) ? row.duration_secs : 0,
    analyzed: true,
  };
}

// The song list: in a plain browser the demo songs without asking; in the
// shell the `library_list` answer sent through `invoke` (never the cached
// wrapper), the demo songs when it is empty or fails.
export async function loadSongs({ inShell, invoke }) {
  if (!inShell) return demoSongs;
  try {
    const rows = await invoke('library_list');
    const songs = Array.isArray(rows) ? rows.map(toPageSong) : [];
    return songs.length > 0 ? songs : demoSongs;
  } catch (err) {
    console.warn('[shell] library_list failed:', err);
    return demoSongs;
  }
}
