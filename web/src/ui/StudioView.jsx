import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import * as api from '../api/commands.js';
import { FlatDisc } from '../disc/FlatDisc.jsx';
import { EXPORT_KINDS, exportDiscImage, exportDiscVideo, exportMix, exportStemFiles } from '../studio/studioExports.js';
import {
  LOOP_END_MIN,
  LOOP_START_MAX,
  clampLoopEnd,
  clampLoopStart,
  errorText,
  exportBase,
  initialChannels,
  loopJump,
  nextCutIndex,
  renderOptions,
  studioCuts,
} from '../studio/studioMix.js';
import { T } from '../texts.js';
import { StemMixer } from './StemMixer.jsx';
import { tryPlay, useReleasedMedia } from './releasedMedia.js';
import { useFocusTrap } from './useFocusTrap.js';
import './StudioView.css';

const S = T.studio;
const ARRANGE_AT = [0, 1 / 3, 2 / 3];
// A fraction as a CSS percentage, free of binary rounding noise.
const percent = (fraction) => `${Math.round(fraction * 1e6) / 1e4}%`;

// Object URLs the studio made for its previews, let go when replaced or
// when the studio closes (also one that a render still running at closing
// makes later); the jam's own URL is the deck's and is left alone.
function useOwnedUrls() {
  const owned = useRef({ urls: new Set(), open: true });
  useEffect(() => {
    const state = owned.current;
    state.open = true;
    return () => {
      state.open = false;
      for (const url of state.urls) URL.revokeObjectURL(url);
      state.urls.clear();
    };
  }, []);
  const adopt = (url, previous) => {
    const state = owned.current;
    if (state.urls.delete(previous)) URL.revokeObjectURL(previous);
    if (!url.startsWith('blob:')) return;
    if (state.open) state.urls.add(url);
    else URL.revokeObjectURL(url);
  };
  return adopt;
}

function LoopBox({ loop, setLoop }) {
  return (
    <div className="studio-arrange">
      <label className="loop-toggle">
        <input type="checkbox" checked={loop.on} onChange={(e) => setLoop({ ...loop, on: e.target.checked })} />
        {S.loop}
      </label>
      <div className={loop.on ? 'arrange-bar on' : 'arrange-bar'}>
        <span
          className="arrange-region"
          style={{ left: percent(loop.start), width: percent(loop.end - loop.start) }}
        />
        {S.arrange.map((name, i) => (
          <span key={name} className="arrange-mark" style={{ left: percent(ARRANGE_AT[i]) }}>
            {name}
          </span>
        ))}
      </div>
      <input
        type="range"
        className="loop-start"
        min={0}
        max={LOOP_START_MAX}
        step={0.01}
        value={loop.start}
        onChange={(e) => setLoop({ ...loop, start: clampLoopStart(Number(e.target.value), loop.end) })}
      />
      <input
        type="range"
        className="loop-end"
        min={LOOP_END_MIN}
        max={1}
        step={0.01}
        value={loop.end}
        onChange={(e) => setLoop({ ...loop, end: clampLoopEnd(Number(e.target.value), loop.start) })}
      />
    </div>
  );
}

function ExportPanel({ exporting, onExport }) {
  return (
    <div className="studio-exports">
      <h2 className="studio-heading">{S.exportHeading}</h2>
      <div className="export-grid">
        {EXPORT_KINDS.map((kind) => (
          <button
            key={kind}
            type="button"
            className="export-btn"
            data-export={kind}
            disabled={exporting !== null}
            onClick={() => onExport(kind)}
          >
            <span className="export-label">{S.exports[kind][0]}</span>
            <span className="export-desc">{S.exports[kind][1]}</span>
          </button>
        ))}
      </div>
    </div>
  );
}

// The studio: remixes the jam stem by stem over a fresh render per change
// or cut, loops a region of the preview, and exports the mix, the disc and
// the stems.  Everything it holds goes when it closes.
export function StudioView({ dna, baseOptions, sources, initialAudioUrl, onClose }) {
  const [channels, setChannels] = useState(initialChannels);
  const [audioUrl, setAudioUrl] = useState(initialAudioUrl ?? null);
  const [busyLabel, setBusyLabel] = useState(null);
  const [pending, setPending] = useState(false);
  const [blended, setBlended] = useState(false);
  const [cutIndex, setCutIndex] = useState(0);
  const [exporting, setExporting] = useState(null);
  // The running video export's container, once known.
  const [videoFormat, setVideoFormat] = useState(null);
  const [message, setMessage] = useState(null);
  const [loop, setLoop] = useState({ on: false, start: 0, end: 1 });
  const [stemsAvailable, setStemsAvailable] = useState(null);
  // Successful renders so far; each one's preview plays once it is on the player.
  const [takes, setTakes] = useState(0);
  const [audioRef, audioElement] = useReleasedMedia();
  const urlRef = useRef(audioUrl);
  // A render's preview at the URL the player already has (the same file's
  // asset URL) must be loaded afresh; a new URL loads by itself.
  const reloadTake = useRef(false);
  // The running render, which audio exports wait for; blended, as of now.
  const rendering = useRef(null);
  const blendedNow = useRef(false);
  const adoptUrl = useOwnedUrls();
  // Over the deck and the tabs, which take no focus while it is open;
  // Escape goes back to the CD as the button does.
  const trap = useFocusTrap(onClose);

  const checkStems = useCallback(() => {
    api
      .stemsStatus()
      .then((status) => setStemsAvailable(status?.available === true))
      .catch(() => setStemsAvailable(false));
  }, []);
  useEffect(checkStems, [checkStems]);

  // Runs once React has put the new preview on the player (a layout effect:
  // before any of the player's events can be handled), and plays it when
  // the player can play it, so the new mix starts, not the one it replaces.
  useLayoutEffect(() => {
    const audio = audioRef.current;
    if (takes === 0 || !audio) return undefined;
    if (reloadTake.current) audio.load();
    const start = () => tryPlay(audio);
    audio.addEventListener('canplay', start, { once: true });
    return () => audio.removeEventListener('canplay', start);
  }, [takes]);

  const changeChannel = (id, change) => {
    setChannels((all) => ({ ...all, [id]: { ...all[id], ...change } }));
    setPending(true);
  };

  const render = async (cut, label) => {
    setBusyLabel(label);
    setMessage(null);
    try {
      await api.renderWithStems(renderOptions(baseOptions, cut, channels));
      const url = await api.playableUrlFromWav(await api.getCrossfadeAudio());
      reloadTake.current = url === urlRef.current;
      adoptUrl(url, urlRef.current);
      urlRef.current = url;
      setAudioUrl(url);
      setPending(false);
      setBlended(true);
      blendedNow.current = true;
      setTakes((n) => n + 1);
    } catch (err) {
      setMessage({ text: S.reblendFailed(errorText(err)), error: true });
    } finally {
      setBusyLabel(null);
    }
  };
  const reblend = async (cut, label) => {
    const run = render(cut, label);
    rendering.current = run;
    await run;
    if (rendering.current === run) rendering.current = null;
  };
  // Resolves once the running render, if any, has ended.
  const afterRender = async () => {
    while (rendering.current) await rendering.current;
  };

  const apply = () => reblend(studioCuts[cutIndex], blended ? S.reblending : S.separating);
  const reroll = () => {
    const next = nextCutIndex(cutIndex);
    setCutIndex(next);
    reblend(studioCuts[next], S.rerolling);
  };

  const base = exportBase(sources[0], sources[1]);
  const runExport = async (kind) => {
    setExporting(kind);
    try {
      let result;
      if (kind === 'wav' || kind === 'mp3') result = await exportMix(kind, base, afterRender);
      else if (kind === 'png') result = await exportDiscImage(dna, base);
      else if (kind === 'mp4') result = await exportDiscVideo(dna, base, setVideoFormat);
      else result = await exportStemFiles(() => blendedNow.current, afterRender);
      if (result) setMessage(result);
    } finally {
      setExporting(null);
      if (kind === 'mp4') setVideoFormat(null);
    }
  };

  const togglePlay = () => {
    const audio = audioRef.current;
    if (!audio) return;
    if (audio.paused) tryPlay(audio);
    else audio.pause();
  };

  const onTimeUpdate = (event) => {
    const audio = event.currentTarget;
    const to = loopJump(audio.currentTime, audio.duration, loop);
    if (to !== null) audio.currentTime = to;
  };

  const exportingText = exporting === 'mp4' ? S.exportingVideo(videoFormat) : S.exporting(exporting ?? '');
  const shown = exporting !== null ? { text: exportingText, error: false } : message;
  return createPortal(
    <div className="studio" data-overlay="studio" role="dialog" aria-modal="true" aria-label={S.title} ref={trap}>
      <div className="studio-glows" aria-hidden="true" />
      <header className="studio-top">
        <h1 className="studio-title">{S.title}</h1>
        <button type="button" className="btn ghost" onClick={onClose}>
          {S.back}
        </button>
      </header>
      <div className="studio-body">
        <section className="studio-disc-col">
          <FlatDisc dna={dna} size={300} spin />
          <div className="studio-sources" title={T.jam.cdTitle(sources[0], sources[1])}>
            {sources[0]} <span className="studio-times">{S.times}</span> {sources[1]}
          </div>
          <button type="button" className="studio-play" disabled={!audioUrl} onClick={togglePlay}>
            {S.play}
          </button>
          <audio
            ref={audioElement}
            className="studio-audio"
            controls
            preload={api.PREVIEW_PRELOAD}
            src={audioUrl ?? undefined}
            onTimeUpdate={onTimeUpdate}
          />
          <LoopBox loop={loop} setLoop={setLoop} />
        </section>
        <section className="studio-mixer-col">
          <StemMixer
            stemsAvailable={stemsAvailable}
            onRecheck={checkStems}
            channels={channels}
            onChannel={changeChannel}
            busyLabel={busyLabel}
            pending={pending}
            blended={blended}
            onApply={apply}
            onReroll={reroll}
          />
          <ExportPanel exporting={exporting} onExport={runExport} />
          <p className={shown?.error ? 'studio-message error' : 'studio-message'} data-studio="message">
            {shown?.text ?? ''}
          </p>
        </section>
      </div>
    </div>,
    document.body,
  );
}
