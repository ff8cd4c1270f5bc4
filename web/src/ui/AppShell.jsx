import { useCallback, useEffect, useMemo, useState } from 'react';
import * as bridge from '../bridge.js';
import { listCassettes } from '../collection/catalogue.js';
import { createCollection } from '../collection/collection.js';
import { usePressedCdShelf } from '../collection/usePressedCdShelf.js';
import { usePlaylistImport } from '../imports/usePlaylistImport.js';
import { useJamWizard } from '../jam/useJamWizard.js';
import { markOnboarded, needsOnboarding } from '../onboarding/storage.js';
import { DiscoverTab } from './DiscoverTab.jsx';
import { FusionPopup } from './FusionPopup.jsx';
import { JamTab } from './JamTab.jsx';
import { NavBar } from './NavBar.jsx';
import { StudioView } from './StudioView.jsx';
import { tabFromHash, tabInHash } from './tabs.js';
import { VaultTab } from './VaultTab.jsx';
import { WelcomeCard } from './WelcomeCard.jsx';

export function AppShell() {
  const inShell = bridge.inShell();
  const catalogue = useMemo(() => listCassettes(), []);
  const [collection, setCollection] = useState(() => createCollection(catalogue));
  const [tab, setTab] = useState(() => tabFromHash(window.location.hash));
  const [fusion, setFusion] = useState(null);
  const onPressed = useCallback((cd) => setCollection((c) => c.pressCd(cd)), []);
  const shelf = usePressedCdShelf(inShell, setCollection);
  const jam = useJamWizard({
    inShell,
    catalogue,
    onJamTab: tab === 'jam',
    onFusion: setFusion,
    onPressed,
    keepCd: shelf.keep,
  });
  const { wizard, restart } = jam;
  const [welcome, setWelcome] = useState(needsOnboarding);
  const playlist = usePlaylistImport(jam.reloadSongs);

  const startJam = useCallback(() => {
    restart();
    setTab('jam');
  }, [restart]);

  useEffect(() => {
    const onHash = () => {
      const id = tabInHash(window.location.hash);
      if (id === 'jam') startJam();
      else if (id) setTab(id);
    };
    window.addEventListener('hashchange', onHash);
    return () => window.removeEventListener('hashchange', onHash);
  }, [startJam]);

  // The fusion pop-up's cassette joins the collection and the pop-up closes.
  const claimFusion = () => {
    setCollection((c) => c.ownCassette(fusion.cassette));
    setFusion(null);
  };

  const dismissWelcome = (thenJam) => {
    markOnboarded();
    setWelcome(false);
    if (thenJam) startJam();
  };

  return (
    <div className="cshell">
      <div className="glows" aria-hidden="true" />
      <div className="scanlines" aria-hidden="true" />
      <NavBar tab={tab} onTab={(id) => (id === 'jam' ? startJam() : setTab(id))} />
      <main className="content">
        {tab === 'vault' && (
          <VaultTab
            collection={collection}
            cdFolder={shelf.folder}
            cdNotice={shelf.notice}
            onShowWelcome={() => setWelcome(true)}
            onStartJam={startJam}
            onDiscover={() => setTab('discover')}
          />
        )}
        {tab === 'jam' && (
          <JamTab
            wizard={wizard}
            songs={jam.songs}
            cassettes={catalogue.filter((c) => collection.hasCassette(c.id))}
            cassette={jam.cassette}
            jamError={jam.jamError}
            playlist={playlist}
            onPick={jam.pick}
            onBack={() => setTab('vault')}
            onNext={() => jam.toStep(2)}
            onBackToPicks={() => jam.toStep(1)}
            onSelect={jam.selectCassette}
            onMake={jam.makeJam}
            onPickDifferent={jam.pickDifferent}
            onTryAgain={jam.makeJam}
            onLeaveJam={jam.leaveJam}
            picksProblem={jam.picksProblem}
            onAnother={startJam}
            jamSongs={jam.jamSongs}
            onPressCd={jam.pressJamCd}
            onShape={inShell ? jam.openStudio : undefined}
            onBackToVault={() => {
              jam.leaveDeck();
              setTab('vault');
            }}
          />
        )}
        {tab === 'discover' && <DiscoverTab catalogue={catalogue} collection={collection} onStartJam={startJam} />}
      </main>
      {jam.studio && <StudioView {...jam.studio} onClose={jam.closeStudio} />}
      {fusion && (
        <FusionPopup
          fusion={fusion}
          onClaim={claimFusion}
        />
      )}
      {welcome && <WelcomeCard onStart={() => dismissWelcome(true)} onLater={() => dismissWelcome(false)} />}
    </div>
  );
}
