import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import * as bridge from '../bridge.js';
import * as api from '../api/commands.js';
import { listCassettes } from '../collection/catalogue.js';
import { createCollection } from '../collection/collection.js';
import { cdIndexWriter, readPressedCds } from '../collection/pressedCds.js';
import { fusionForJam } from '../collection/fusion.js';
import { downloadTerm } from '../imports/downloadTerm.js';
import { baselineDna } from '../disc/discDna.js';
import { cassetteToOptions, togglePick } from '../jam/cassetteOptions.js';
import { cdSerial, createJamRuns, exportPressedCd, pressedCd, releasePreview, runJam } from '../jam/jamRun.js';
import { mapJamError, mapPlaylistError } from '../messages/errors.js';
import { markOnboarded, needsOnboarding } from '../onboarding/storage.js';
import { useSongList } from '../songs/useSongList.js';
import { T } from '../texts.js';
import { DiscoverTab } from './DiscoverTab.jsx';
import { FusionPopup } from './FusionPopup.jsx';
import { JamTab } from './JamTab.jsx';
import { NavBar } from './NavBar.jsx';
import { StudioView } from './StudioView.jsx';
import { VaultTab } from './VaultTab.jsx';
import { WelcomeCard } from './WelcomeCard.jsx';

const TAB_IDS = ['vault', 'jam', 'discover'];

// The tab a location hash opens at start: the hash's tab, else the Vault.
export function tabFromHash(hash) {
  const id = String(hash ?? '').replace(/^#/, '');
  return TAB_IDS.includes(id) ? id : 'vault';
}

// A new jam's wizard.  The disc, the shared word and an open studio of the
// last jam stay until the next jam is made.
const freshWizard = (last = {}) => ({
  step: 1,
  picks: [],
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

// The folder of the pressed CDs and their index, once known (null before,
// and in a plain browser, where nothing is kept).  At start the CDs listed
// there come back into the collection; from then on every change of the
// collection's CDs is written to the index.  An index that lost CDs whose
// files are gone is written again at once.
function usePressedCdShelf(inShell, cds, setCollection) {
  const [folder, setFolder] = useState(null);
  const shelf = useRef({ write: null, written: null });
  useEffect(() => {
    if (!inShell) return undefined;
    let active = true;
    (async () => {
      let found;
      try {
        found = String((await bridge.invoke('app_data_dir')) ?? '');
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
    })();
    return () => {
      active = false;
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

export function AppShell() {
  const inShell = bridge.inShell();
  const catalogue = useMemo(() => listCassettes(), []);
  const [collection, setCollection] = useState(() => createCollection(catalogue));
  const [tab, setTab] = useState(() => tabFromHash(window.location.hash));
  const [wizard, setWizard] = useState(freshWizard);
  // The list is on screen at the jam's first step.
  const [songs, reloadSongs] = useSongList(inShell, tab === 'jam' && wizard.step === 1);
  const [fusion, setFusion] = useState(null);
  const [welcome, setWelcome] = useState(needsOnboarding);
  const [playlist, setPlaylist] = useState({ url: '', importing: false, progress: null, message: null });
  const songsRef = useRef(songs);
  songsRef.current = songs;
  const [jams] = useState(createJamRuns);
  const studioOpen = useRef(false);
  studioOpen.current = wizard.studioOpen;
  const heldByStudio = useRef([]);
  const cdFolder = usePressedCdShelf(inShell, collection.cds(), setCollection);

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

  const startJam = useCallback(() => {
    jams.supersede();
    reloadSongs();
    setWizard((w) => freshWizard(w));
    setTab('jam');
  }, [jams, reloadSongs]);

  useEffect(() => {
    const onHash = () => {
      const id = window.location.hash.replace(/^#/, '');
      if (id === 'jam') startJam();
      else if (id === 'vault' || id === 'discover') setTab(id);
    };
    window.addEventListener('hashchange', onHash);
    return () => window.removeEventListener('hashchange', onHash);
  }, [startJam]);

  const update = (change) => setWizard((w) => ({ ...w, ...change }));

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
    if (found) setFusion(found);
  }, [inShell, jams, jamParts]);

  const pressJamCd = useCallback(async () => {
    const parts = jamParts();
    if (!parts) return;
    const { cassette, a, b } = parts;
    const serial = cdSerial();
    update({ pressError: null });
    if (inShell) {
      try {
        await exportPressedCd(serial);
      } catch (err) {
        // Nothing was written: there is no CD to add, and the deck says why.
        update({ pressError: String(err) });
        return;
      }
    }
    setCollection((c) => c.pressCd(pressedCd(serial, a, b, cassette)));
    update({ pressedSerial: serial });
  }, [inShell, jamParts]);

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

  const dismissWelcome = (thenJam) => {
    markOnboarded();
    setWelcome(false);
    if (thenJam) startJam();
  };

  const cassette = catalogue.find((c) => c.id === wizard.cassetteId);
  return (
    <div className="cshell">
      <div className="glows" aria-hidden="true" />
      <div className="scanlines" aria-hidden="true" />
      <NavBar tab={tab} onTab={(id) => (id === 'jam' ? startJam() : setTab(id))} />
      <main className="content">
        {tab === 'vault' && (
          <VaultTab
            collection={collection}
            cdFolder={cdFolder}
            onShowWelcome={() => setWelcome(true)}
            onStartJam={startJam}
            onDiscover={() => setTab('discover')}
          />
        )}
        {tab === 'jam' && (
          <JamTab
            wizard={wizard}
            songs={songs}
            cassettes={catalogue.filter((c) => collection.hasCassette(c.id))}
            cassette={cassette}
            jamError={wizard.jamError ? mapJamError(wizard.jamError, wizard.jamErrorSong) : null}
            playlist={{
              state: playlist,
              onUrl: (url) => setPlaylist((p) => ({ ...p, url })),
              onImport: importPlaylist,
            }}
            onPick={(id) => update({ picks: togglePick(wizard.picks, id) })}
            onBack={() => setTab('vault')}
            onNext={() => update({ step: 2 })}
            onBackToPicks={() => update({ step: 1 })}
            onSelect={(id) => update({ cassetteId: id })}
            onMake={makeJam}
            onPickDifferent={() => update({ jamError: null, step: 1 })}
            onTryAgain={makeJam}
            onAnother={startJam}
            jamSongs={wizard.picks.map((id) => songs.find((s) => s.id === id)).filter(Boolean)}
            onPressCd={pressJamCd}
            onShape={inShell ? () => update({ studioOpen: true }) : undefined}
            onBackToVault={() => {
              update({ pressedSerial: null });
              setTab('vault');
            }}
          />
        )}
        {tab === 'discover' && <DiscoverTab catalogue={catalogue} collection={collection} onStartJam={startJam} />}
      </main>
      {wizard.studioOpen && wizard.dna && (
        <StudioView
          dna={wizard.dna}
          baseOptions={cassette ? cassetteToOptions(cassette) : {}}
          sources={studioSources(wizard, songs)}
          initialAudioUrl={wizard.audioUrl ?? undefined}
          onClose={() => update({ studioOpen: false })}
        />
      )}
      {fusion && (
        <FusionPopup
          fusion={fusion}
          onClaim={() => {
            setCollection((c) => c.ownCassette(fusion.cassette));
            setFusion(null);
          }}
        />
      )}
      {welcome && <WelcomeCard onStart={() => dismissWelcome(true)} onLater={() => dismissWelcome(false)} />}
    </div>
  );
}

