import { STEMS, levelLabel, panLabel } from '../studio/studioMix.js';
import { T } from '../texts.js';

const S = T.studio;

// Shown while the stem separator is missing: how to install it.
export function StemSetup({ onRecheck }) {
  const s = S.setup;
  return (
    <div className="studio-setup" data-studio="setup">
      <div className="studio-setup-title">{s.title}</div>
      <p>
        {s.before}
        <b>{s.stems}</b>
        {s.install}
        <code>{s.apt}</code>
        {s.thenRun}
        <code>{s.pipx}</code>
        {s.after}
      </p>
      <button type="button" className="btn ghost" onClick={onRecheck}>
        {s.recheck}
      </button>
    </div>
  );
}

// A row's mute or solo button, lit while on.
function StemToggle({ name, on, label, onToggle }) {
  return (
    <button
      type="button"
      className={on ? 'stem-toggle on' : 'stem-toggle'}
      data-toggle={name}
      aria-pressed={on}
      onClick={onToggle}
    >
      {label}
    </button>
  );
}

function StemRow({ stem, channel, onChange }) {
  return (
    <div className={channel.muted ? 'stem-row muted' : 'stem-row'} data-stem={stem.id}>
      <span className="stem-name">{stem.name}</span>
      <input
        type="range"
        className="stem-level"
        min={0}
        max={1.5}
        step={0.05}
        value={channel.level}
        onChange={(e) => onChange({ level: Number(e.target.value) })}
      />
      <span className="stem-value">{levelLabel(channel.level)}</span>
      <input
        type="range"
        className="stem-pan"
        min={-1}
        max={1}
        step={0.1}
        title={S.panTitle}
        value={channel.pan}
        onChange={(e) => onChange({ pan: Number(e.target.value) })}
      />
      <span className="stem-value">{panLabel(channel.pan)}</span>
      <StemToggle name="mute" on={channel.muted} label={S.mute} onToggle={() => onChange({ muted: !channel.muted })} />
      <StemToggle name="solo" on={channel.solo} label={S.solo} onToggle={() => onChange({ solo: !channel.solo })} />
    </div>
  );
}

// The mixer: setup box while stems are unavailable, one row per stem, and
// the Apply / Re-roll row with its note.
export function StemMixer({ stemsAvailable, onRecheck, channels, onChannel, busyLabel, pending, blended, onApply, onReroll }) {
  const busy = busyLabel !== null;
  let note = S.idle;
  if (busy) note = busyLabel;
  else if (pending) note = S.pending;
  return (
    <>
      {stemsAvailable === false && <StemSetup onRecheck={onRecheck} />}
      <h2 className="studio-heading">{S.mixer}</h2>
      <div className="stem-rows">
        {STEMS.map((stem) => (
          <StemRow key={stem.id} stem={stem} channel={channels[stem.id]} onChange={(change) => onChannel(stem.id, change)} />
        ))}
      </div>
      <div className="studio-apply">
        <button
          type="button"
          className="btn solid"
          data-studio="apply"
          disabled={busy || (blended && !pending)}
          onClick={onApply}
        >
          {busy ? S.working : blended ? S.reblend : S.apply}
        </button>
        <button type="button" className="btn ghost" data-studio="reroll" disabled={busy} onClick={onReroll}>
          {S.reroll}
        </button>
        <span className="studio-note">{note}</span>
      </div>
    </>
  );
}
