import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { camelotColor } from '../disc/camelot.js';
import { SpinningDisc } from '../disc/SpinningDisc.jsx';
import { T } from '../texts.js';
import { previewElement } from './preparedPreview.js';
import { tryPlay, useReleasedMedia } from './releasedMedia.js';
import './OriginDeck.css';

const DISC_SIZE = 320;
const START_AMP = '0.22';
const STOPPED_AMP = '0.18';
const FALLBACK_AMP = '0.42';

// The glow's level from the analyser: mean byte level over 140, at most 1.
function levelOf(bins) {
  let sum = 0;
  for (const v of bins) sum += v;
  return Math.min(1, sum / bins.length / 140);
}

// Drives the deck's `--amp` from the audio element's sound.  The audio
// graph is made on first use only, and again for a new element: a media
// element can feed one source node in its life.
function useLevelMeter(deckRef, audioRef) {
  const meter = useRef({ context: null, analyser: null, bins: null, frame: 0, element: null });
  const setAmp = (value) => deckRef.current?.style.setProperty('--amp', value);

  const stop = () => {
    cancelAnimationFrame(meter.current.frame);
    meter.current.frame = 0;
    setAmp(STOPPED_AMP);
  };

  const start = () => {
    const m = meter.current;
    try {
      if (!m.analyser || m.element !== audioRef.current) {
        m.context?.close?.();
        const element = audioRef.current;
        const context = new (window.AudioContext ?? window.webkitAudioContext)();
        const source = context.createMediaElementSource(element);
        const analyser = context.createAnalyser();
        analyser.fftSize = 256;
        source.connect(analyser);
        analyser.connect(context.destination);
        Object.assign(m, { context, analyser, bins: new Uint8Array(analyser.frequencyBinCount), element });
      }
      if (m.context.state === 'suspended') m.context.resume();
    } catch {
      setAmp(FALLBACK_AMP);
      return;
    }
    const tick = () => {
      m.analyser.getByteFrequencyData(m.bins);
      setAmp(levelOf(m.bins).toFixed(3));
      m.frame = requestAnimationFrame(tick);
    };
    cancelAnimationFrame(m.frame);
    m.frame = requestAnimationFrame(tick);
  };

  useEffect(
    () => () => {
      cancelAnimationFrame(meter.current.frame);
      meter.current.context?.close?.();
    },
    [],
  );
  return { start, stop };
}

function Strand({ sources, transition, colorA, colorB }) {
  const at = `${transition.atFrac * 100}%`;
  return (
    <div className="strand">
      <div className="strand-line" style={{ background: `linear-gradient(90deg, ${colorA}, ${colorB})` }}>
        <span className="strand-node end" style={{ left: 0, background: colorA, color: colorA }} />
        <span className="strand-node end" style={{ left: '100%', background: colorB, color: colorB }} />
        <span className="strand-node word" style={{ left: at }} />
        {transition.word && (
          <span className="strand-word" style={{ left: at }}>
            {T.deck.quoted(transition.word)}
          </span>
        )}
      </div>
      <div className="strand-legend">
        <span title={sources[0].title}>{sources[0].title}</span>
        <span className="strand-shared">{T.deck.sharedLyric}</span>
        <span title={sources[1].title}>{sources[1].title}</span>
      </div>
    </div>
  );
}

// The deck's audio element for `audioUrl`, placed in the element of the
// answered ref: `prepared` when it is already loading that URL (taken as
// the deck first shows the URL), else one of its own.  Answers [the element
// while it is on the page, the holder's ref].  The element is let go of
// (its player and what it buffered, as useReleasedMedia lets go of one)
// when the URL changes or the deck leaves the page; `onEnded` is called at
// the end of the audio.
function useDeckAudio(audioUrl, prepared, onEnded) {
  const holder = useRef(null);
  const [audioRef, keepAudio] = useReleasedMedia();
  const preparedNow = useRef(prepared);
  preparedNow.current = prepared;
  const endedNow = useRef(onEnded);
  endedNow.current = onEnded;
  useLayoutEffect(() => {
    if (!audioUrl) return undefined;
    const ready = preparedNow.current;
    const audio = ready?.getAttribute('src') === audioUrl ? ready : previewElement(audioUrl);
    const ended = () => endedNow.current();
    audio.addEventListener('ended', ended);
    holder.current.appendChild(audio);
    const letGo = keepAudio(audio);
    return () => {
      audio.removeEventListener('ended', ended);
      letGo();
      audio.remove();
    };
  }, [audioUrl]);
  return [audioRef, holder];
}

// One measure of the jam in the deck's DNA: its label over its value, the
// value in the colour `tone` names (none: the usual one) and with `title`
// as its hover text.
function DnaCell({ label, tone, title, children }) {
  return (
    <div className="dna-cell">
      <div className="dna-label">{label}</div>
      <div className={tone ? `dna-value ${tone}` : 'dna-value'} title={title}>
        {children}
      </div>
    </div>
  );
}

// The result deck: a platter with the disc, a tone arm and a play button on
// the left; the jam's titles, serial, DNA and strand on the right.  When
// `silenced` turns true (the studio opened over it, with its own player)
// the deck pauses, and stays paused after.  `pressError`, the message of a
// press that failed, shows under the buttons.  `player`, when given, is an
// audio element already loading `audioUrl` (usePreparedPreview), which the
// deck plays from instead of one of its own.
export function OriginDeck({
  dna,
  audioUrl,
  player,
  serial,
  sources,
  transition,
  onPressCd,
  pressed,
  pressError,
  onShape,
  silenced = false,
}) {
  const [playing, setPlaying] = useState(false);
  const deckRef = useRef(null);
  const [audioRef, audioHolder] = useDeckAudio(audioUrl, player, () => stopPlaying());
  const meter = useLevelMeter(deckRef, audioRef);
  const colorA = camelotColor(dna.camelotA);
  const colorB = camelotColor(dna.camelotB);

  // A start waiting for the preview to load; pausing cancels it.
  const pendingStart = useRef(null);
  const cancelPendingStart = () => {
    if (pendingStart.current) audioRef.current?.removeEventListener('canplay', pendingStart.current);
    pendingStart.current = null;
  };

  const stopPlaying = () => {
    cancelPendingStart();
    setPlaying(false);
    meter.stop();
  };

  useEffect(() => {
    if (!silenced) return;
    cancelPendingStart();
    audioRef.current?.pause();
    setPlaying(false);
    meter.stop();
    // Only the turn to silenced matters; the meter's functions are new on
    // every render and are not what this waits for.
  }, [silenced]);

  const toggle = () => {
    if (!audioUrl) {
      setPlaying((p) => !p);
      return;
    }
    const audio = audioRef.current;
    if (playing) {
      audio.pause();
      stopPlaying();
      return;
    }
    // A web view that refuses to play still shows the deck spinning.
    const start = () => {
      pendingStart.current = null;
      tryPlay(audio);
    };
    // This web view's player can fail a source that is asked to play while
    // it still loads, so a preview still loading starts once it can play.
    if (audio.readyState >= 3) start();  // HAVE_FUTURE_DATA
    else {
      pendingStart.current = start;
      audio.addEventListener('canplay', start, { once: true });
    }
    setPlaying(true);
    meter.start();
  };

  return (
    <div className="origin-deck" ref={deckRef} style={{ '--accent': colorA, '--amp': START_AMP }}>
      <div className="deck-side">
        <div className="platter" style={{ '--arm': playing ? '8deg' : '26deg' }}>
          <div className="platter-grooves" aria-hidden="true" />
          <div className="platter-glow" aria-hidden="true" />
          <div className="deck-disc">
            <SpinningDisc dna={dna} size={DISC_SIZE} paused={!playing} />
          </div>
          <div className="tone-arm" aria-hidden="true">
            <span className="arm-pivot" />
            <span className="arm-rod" />
            <span className="arm-head" />
          </div>
        </div>
        <button
          type="button"
          className={playing ? 'play-btn playing' : 'play-btn'}
          aria-label={playing ? T.deck.pauseLabel : T.deck.playLabel}
          onClick={toggle}
        >
          {playing ? T.deck.pause : T.deck.play}
        </button>
        <span className="deck-player" ref={audioHolder} hidden />
      </div>
      <div className="deck-info">
        <div className="eyebrow deck-eyebrow">{T.deck.eyebrow}</div>
        {/* A long title is cut at two lines; the whole of it shows on hover. */}
        <h2 className="deck-title" title={T.jam.cdTitle(sources[0].title, sources[1].title)}>
          {sources[0].title} <span className="deck-times">{T.deck.times}</span> {sources[1].title}
        </h2>
        {serial && <div className="deck-serial">{serial}</div>}
        <details className="deck-dna" open>
          <summary>
            {T.deck.dna} <span className="chev">{T.deck.chevron}</span>
          </summary>
          <div className="dna-cells">
            <DnaCell label={T.deck.tempo}>
              {Math.round(dna.bpm)}
              {T.deck.bpm}
            </DnaCell>
            <DnaCell label={T.deck.keyPath} tone="cyan">
              {dna.camelotA}
              {T.deck.keyArrow}
              {dna.camelotB}
            </DnaCell>
            <DnaCell label={T.deck.sourceA} title={sources[0].title}>
              {sources[0].title}
            </DnaCell>
            <DnaCell label={T.deck.sourceB} title={sources[1].title}>
              {sources[1].title}
            </DnaCell>
          </div>
          <Strand sources={sources} transition={transition} colorA={colorA} colorB={colorB} />
        </details>
        <div className="deck-actions">
          <button type="button" className="btn solid" disabled={pressed} onClick={onPressCd}>
            {pressed ? T.deck.pressed : T.deck.press}
          </button>
          {onShape && (
            <button type="button" className="btn cyan" onClick={onShape}>
              {T.deck.shape}
            </button>
          )}
        </div>
        {pressError && (
          <p className="deck-message error" role="alert">
            {pressError}
          </p>
        )}
      </div>
    </div>
  );
}
