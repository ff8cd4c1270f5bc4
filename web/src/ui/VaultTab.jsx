import { useEffect, useRef, useState } from 'react';
import { flushSync } from 'react-dom';
import { PREVIEW_PRELOAD, playableUrlFromWav } from '../api/commands.js';
import { exists } from '../bridge.js';
import { cdPath } from '../collection/pressedCds.js';
import { releasePreview } from '../jam/jamRun.js';
import { T } from '../texts.js';
import { CassetteTile, tileCover } from './CassetteTile.jsx';
import { releaseMedia, tryPlay } from './releasedMedia.js';
import './VaultTab.css';

const CD_COVER = tileCover('assets/cassettes/cd.png');

// Plays the pressed CDs' files of `folder`, one at a time: `toggle(cd)`
// starts a CD, or stops the one playing; `playing` is the serial of the
// CD that plays, or null; `problem` the message of the last CD that could
// not be played (its file gone, or a player that failed it), or null.  A
// CD's audio is read when it starts and let go when it stops, ends, fails,
// or the Vault closes, so CDs listened to stay in memory no longer than
// they play.
function useCdPlayer(folder) {
  const audioRef = useRef(null);
  const [playing, setPlaying] = useState(null);
  const [problem, setProblem] = useState(null);
  // Which player element is on the page: a CD started after another gets
  // a new one, since the one before may still be fetching, and letting it
  // go then waits until it stops (see releaseMedia).
  const [element, setElement] = useState(0);
  // The URL the player holds, a count of starts, by which a read that ends
  // after a newer click knows it is stale, the start waiting for the
  // player to load, and the CD it plays.
  const held = useRef({ url: null, start: 0, pending: null, cd: null });

  const stop = () => {
    held.current.start += 1;
    if (held.current.pending) audioRef.current?.removeEventListener('canplay', held.current.pending);
    held.current.pending = null;
    held.current.cd = null;
    releaseMedia(audioRef.current);
    releasePreview(held.current.url);
    held.current.url = null;
    setPlaying(null);
  };
  useEffect(() => stop, []);

  const toggle = async (cd) => {
    const again = playing === cd.serial;
    const heldSource = audioRef.current?.hasAttribute('src');
    stop();
    setProblem(null);
    if (again) return;
    if (heldSource) flushSync(() => setElement((n) => n + 1));
    const start = held.current.start;
    setPlaying(cd.serial);
    const path = cdPath(folder, cd.serial);
    let unread = false;
    const url = await playableUrlFromWav(path, () => (unread = true));
    // A file that cannot be read and is not there was moved or deleted;
    // one that is there (or cannot be looked at) is left to the player.
    const gone = unread && (await exists(path).catch(() => true)) === false;
    const audio = audioRef.current;
    if (start !== held.current.start || !audio || gone) {
      releasePreview(url);
      if (start === held.current.start && gone) {
        setPlaying(null);
        setProblem(T.vault.cdMissing(cd.title));
      }
      return;
    }
    held.current.url = url;
    held.current.cd = cd;
    // This web view's player can fail a source asked to play while it
    // still loads, so the CD starts once it can play.
    held.current.pending = () => {
      held.current.pending = null;
      tryPlay(audio);
    };
    audio.addEventListener('canplay', held.current.pending, { once: true });
    audio.src = url;
  };

  // A source the player cannot play stops the CD and says so.
  const failed = () => {
    const cd = held.current.cd;
    if (!cd) return;
    stop();
    setProblem(T.vault.cdUnplayable(cd.title));
  };

  const player = (
    <audio
      key={element}
      ref={audioRef}
      crossOrigin="anonymous"
      preload={PREVIEW_PRELOAD}
      onEnded={stop}
      onError={failed}
    />
  );
  return { playing, problem, toggle, player };
}

function CdTileBody({ cd }) {
  return (
    <>
      <div className="tile-cover round" style={{ backgroundImage: CD_COVER }} />
      <div className="tile-name">{cd.title}</div>
      <div className="tile-meta">{cd.serial}</div>
    </>
  );
}

const CD_GLOW = { '--glow': 'rgba(0,255,209,.45)' };

// `cdFolder`, where the CD files are (null in a plain browser, which has
// none), makes each CD tile a button that plays the CD.  `cdNotice`, the
// word on a list of pressed CDs that could not be read, shows above them.
export function VaultTab({ collection, cdFolder = null, cdNotice = null, onShowWelcome, onStartJam, onDiscover }) {
  const cds = collection.cds();
  const cdPlayer = useCdPlayer(cdFolder);
  return (
    <section className="screen vault" data-screen="vault">
      <header className="screen-head">
        <h1>
          {T.vault.headingBefore}
          <span className="mark">{T.tabs.vault.toLowerCase()}</span>
          {T.vault.headingAfter}
        </h1>
        <div className="head-actions">
          <button type="button" className="btn ghost" onClick={onShowWelcome}>
            {T.vault.showMeHow}
          </button>
          <button type="button" className="btn solid" onClick={onStartJam}>
            {T.vault.makeJam}
          </button>
        </div>
      </header>
      <p className="lede">
        {T.vault.ledeBefore}
        <em>{T.vault.ledeLoad}</em>
        {T.vault.ledeMiddle}
        <em>{T.vault.ledePressed}</em>
        {T.vault.ledeAfter}
      </p>

      <h2 className="section-title">{T.vault.cassettes}</h2>
      <div className="crate">
        {collection.cassettes().map((c) => (
          <CassetteTile key={c.id} cassette={c} />
        ))}
        <button type="button" className="tile get-more" onClick={onDiscover}>
          <span>{T.vault.getMore}</span>
        </button>
      </div>

      <h2 className="section-title">{T.vault.cds}</h2>
      {cdNotice && (
        <p className="vault-message error" role="alert" data-vault="notice">
          {cdNotice}
        </p>
      )}
      {cds.length === 0 ? (
        <p className="empty-note">{T.vault.noCds}</p>
      ) : (
        <div className="crate">
          {cds.map((cd) =>
            cdFolder === null ? (
              <div key={cd.id} className="tile cd-tile" style={CD_GLOW}>
                <CdTileBody cd={cd} />
              </div>
            ) : (
              <button
                key={cd.id}
                type="button"
                className={cdPlayer.playing === cd.serial ? 'tile cd-tile playing' : 'tile cd-tile'}
                style={CD_GLOW}
                aria-pressed={cdPlayer.playing === cd.serial}
                title={cdPlayer.playing === cd.serial ? T.deck.pauseLabel : T.deck.playLabel}
                data-cd={cd.serial}
                onClick={() => cdPlayer.toggle(cd)}
              >
                <CdTileBody cd={cd} />
              </button>
            ),
          )}
        </div>
      )}
      {cdPlayer.problem && (
        <p className="vault-message error" role="alert" data-vault="player">
          {cdPlayer.problem}
        </p>
      )}
      {cdFolder !== null && cdPlayer.player}
    </section>
  );
}
