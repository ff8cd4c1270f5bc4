// The jam wizard: two songs picked, a cassette chosen, the jam made on the
// deck, where it can be pressed as a CD or shaped in the studio.
import { useCallback, useEffect, useRef, useState } from 'react';
import { flushSync } from 'react-dom';
import { fusionForJam } from '../collection/fusion.js';
import { baselineDna } from '../disc/discDna.js';
import { mapJamError } from '../messages/errors.js';
import { useSongList } from '../songs/useSongList.js';
import { T } from '../texts.js';
import { cassetteToOptions, followPicks, togglePick } from './cassetteOptions.js';
import { cdSerial, createJamRuns, exportPressedCd, pressedCd, releasePreview, runJam } from './jamRun.js';

// A new jam's wizard.  The disc, the shared word and an open studio of the
// last jam stay until the next jam is made.
const freshWizard = (last = {}) => ({
  step: 1,
  picks: [],
  // Whether a pick was dropped since the user last picked: its song left
  // the song list.
  picksLost: false,
  cassetteId: null,
  jamError: null,
  jamErrorSong: null,
  busy: false,
  audioUrl: null,
  dna: last.dna ?? null,
  sharedWord: last.sharedWord ?? null,
  pressedSerial: null,
  pressError: null,
  studioOpen: last.studioOpen ?? false,
});

// The studio's two titles: the picked songs', the disc's where a song is gone.
function studioSources(wizard, songs) {
  const [a, b] = wizard.picks.map((id) => songs.find((s) => s.id === id));
  return [a?.title ?? wizard.dna.titleA, b?.title ?? wizard.dna.titleB];
}

// The wizard's state and its moves, and the song list it picks from, which
// is read again every few seconds while its first step is on screen
// (`onJamTab`: the jam tab is shown).  `restart` begins a new jam; a jam
// still running then fills no deck.  A made jam whose genres and cassette make a fusion hands
// it to `onFusion`; a pressed CD is kept on disk by `keepCd` (a promise)
// and then goes to `onPressed`.  Outside the shell (`inShell` false) a jam
// is the disc of its two songs alone and a CD is pressed without a file.
export function useJamWizard({ inShell, catalogue, onJamTab, onFusion, onPressed, keepCd }) {
  const [wizard, setWizard] = useState(freshWizard);
  const [songs, reloadSongs] = useSongList(inShell, onJamTab && wizard.step === 1);
  const songsRef = useRef(songs);
  songsRef.current = songs;
  // The list the picks were last checked against.
  const pickedFrom = useRef(songs);
  const [jams] = useState(createJamRuns);
  const studioOpen = useRef(false);
  studioOpen.current = wizard.studioOpen;
  const heldByStudio = useRef([]);

  // A replaced deck preview is released at once, or, while the studio is
  // open (its player may still hold it), once the studio closes.
  useEffect(() => {
    const url = wizard.audioUrl;
    return () => {
      if (studioOpen.current) heldByStudio.current.push(url);
      else releasePreview(url);
    };
  }, [wizard.audioUrl]);
  useEffect(() => {
    if (!wizard.studioOpen) heldByStudio.current.splice(0).forEach(releasePreview);
  }, [wizard.studioOpen]);

  // The picks follow the song list: a song that leaves it leaves the picks.
  useEffect(() => {
    const before = pickedFrom.current;
    pickedFrom.current = songs;
    setWizard((w) => {
      const picks = followPicks(w.picks, before, songs);
      const same = picks.length === w.picks.length && picks.every((id, i) => id === w.picks[i]);
      return same ? w : { ...w, picks, picksLost: w.picksLost || picks.length < w.picks.length };
    });
  }, [songs]);

  const restart = useCallback(() => {
    jams.supersede();
    reloadSongs();
    setWizard((w) => freshWizard(w));
  }, [jams, reloadSongs]);

  // A jam's preview reaches the page at once, not batched with the run's
  // later changes: the deck's player is made as it arrives and loads while
  // the rest of the jam runs (usePreparedPreview).
  const update = (change) => {
    const apply = () => setWizard((w) => ({ ...w, ...change }));
    if (change.audioUrl) flushSync(apply);
    else apply();
  };

  // The jam's cassette and its picked songs in pick order (picks no longer
  // in the song list skipped); no cassette or fewer than two songs: null.
  const jamParts = useCallback(() => {
    const cassette = catalogue.find((c) => c.id === wizard.cassetteId);
    const picked = wizard.picks.map((id) => songsRef.current.find((s) => s.id === id)).filter(Boolean);
    return cassette && picked.length >= 2 ? { cassette, a: picked[0], b: picked[1] } : null;
  }, [catalogue, wizard.cassetteId, wizard.picks]);

  const makeJam = useCallback(async () => {
    const parts = jamParts();
    if (!parts) return;
    const { cassette, a, b } = parts;
    const real = inShell && a.path !== '' && b.path !== '';
    update({
      step: 3,
      jamError: null,
      jamErrorSong: null,
      busy: real,
      audioUrl: null,
      pressedSerial: null,
      pressError: null,
      dna: baselineDna(a, b),
      sharedWord: null,
    });
    if (!real) {
      // No commands, but a jam still running must not fill this deck.
      jams.supersede();
      if (inShell) {
        update({ jamError: T.jam.sampleTracks });
        return;
      }
    } else {
      const stillLatest = await jams.start(async (live) => {
        await runJam(a, b, cassette, update, live);
        return live();
      });
      if (!stillLatest) return;
    }
    const found = fusionForJam(a.genre, b.genre, cassette);
    if (found) onFusion(found);
  }, [inShell, jams, jamParts, onFusion]);

  const pressJamCd = useCallback(async () => {
    const parts = jamParts();
    if (!parts) return;
    const { cassette, a, b } = parts;
    const serial = cdSerial();
    const cd = pressedCd(serial, a, b, cassette);
    update({ pressError: null });
    if (inShell) {
      try {
        await exportPressedCd(serial);
      } catch (err) {
        // Nothing was written: there is no CD to add, and the deck says why.
        update({ pressError: T.deck.pressFailed(err) });
        return;
      }
      try {
        await keepCd(cd);
      } catch (err) {
        // The file is written but would not come back at the next start.
        update({ pressError: T.deck.keepFailed(err) });
        return;
      }
    }
    onPressed(cd);
    update({ pressedSerial: serial });
  }, [inShell, jamParts, keepCd, onPressed]);

  // Leaves the jam being made for step 2: the commands already sent run
  // on in the back end, but nothing they answer reaches the wizard.
  const leaveJam = useCallback(() => {
    jams.supersede();
    update({ busy: false, step: 2 });
  }, [jams]);

  const cassette = catalogue.find((c) => c.id === wizard.cassetteId);
  const jamSongs = wizard.picks.map((id) => songs.find((s) => s.id === id)).filter(Boolean);
  return {
    wizard,
    songs,
    reloadSongs,
    restart,
    cassette,
    jamError: wizard.jamError ? mapJamError(wizard.jamError, wizard.jamErrorSong) : null,
    jamSongs,
    // Why the jam cannot be made from the picks, or null.
    picksProblem: jamSongs.length < 2 && (wizard.picksLost || wizard.step > 1) ? T.jam.picksGone : null,
    studio:
      wizard.studioOpen && wizard.dna
        ? {
            dna: wizard.dna,
            baseOptions: cassette ? cassetteToOptions(cassette) : {},
            sources: studioSources(wizard, songs),
            initialAudioUrl: wizard.audioUrl ?? undefined,
          }
        : null,
    makeJam,
    pressJamCd,
    pick: (id) => update({ picks: togglePick(wizard.picks, id), picksLost: false }),
    leaveJam,
    toStep: (step) => update({ step }),
    selectCassette: (id) => update({ cassetteId: id }),
    pickDifferent: () => update({ jamError: null, step: 1 }),
    openStudio: () => update({ studioOpen: true }),
    closeStudio: () => update({ studioOpen: false }),
    leaveDeck: () => update({ pressedSerial: null }),
  };
}
