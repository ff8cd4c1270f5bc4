import { genreLabel } from '../collection/genres.js';
import { T } from '../texts.js';
import { picture } from './CassetteTile.jsx';
import { OriginDeck } from './OriginDeck.jsx';
import { PlaylistImport } from './PlaylistImport.jsx';
import { usePreparedPreview } from './preparedPreview.js';
import './JamTab.css';

function StepBar({ step }) {
  return (
    <div className="step-bar" aria-hidden="true">
      {[1, 2, 3].map((n) => (
        <span key={n} className={n <= step ? 'lit' : ''} />
      ))}
    </div>
  );
}

function Heading({ before, mark, after }) {
  return (
    <h1>
      {before}
      <span className="mark">{mark}</span>
      {after}
    </h1>
  );
}

// A step's way back (ghost) and, where it has one, forward (solid); under
// them `note`, why the step cannot go on, when there is such a reason.
function StepActions({ back, onBack, next, onNext, disabled = false, note }) {
  return (
    <>
      <div className="step-actions">
        <button type="button" className="btn ghost" onClick={onBack}>
          {back}
        </button>
        {next ? (
          <button type="button" className="btn solid" disabled={disabled} onClick={onNext}>
            {next}
          </button>
        ) : null}
      </div>
      {note ? (
        <p className="step-note" role="status">
          {note}
        </p>
      ) : null}
    </>
  );
}

function PickStep({ songs, picks, picksProblem, playlist, onPick, onBack, onNext }) {
  return (
    <>
      <Heading before={T.jam.step1Before} mark={T.jam.step1Mark} after={T.jam.step1After} />
      <p className="step-sub">{T.jam.step1Sub}</p>
      <PlaylistImport {...playlist} />
      {songs.length === 0 ? (
        <p className="empty-note">{T.jam.empty}</p>
      ) : (
        <ul className="song-list">
          {songs.map((song) => {
            const at = picks.indexOf(song.id);
            return (
              <li key={song.id}>
                <button
                  type="button"
                  className={at >= 0 ? 'song picked' : 'song'}
                  data-song={song.id}
                  onClick={() => onPick(song.id)}
                >
                  <span className="song-pick">{at >= 0 ? at + 1 : T.jam.notPicked}</span>
                  <span className="song-title">{song.title}</span>
                  <span className="song-meta">
                    {Math.round(song.bpm)}
                    {T.jam.bpmKey}
                    {song.keyName}
                  </span>
                </button>
              </li>
            );
          })}
        </ul>
      )}
      <StepActions
        back={T.jam.back}
        onBack={onBack}
        next={T.jam.loadVibe}
        onNext={onNext}
        disabled={picks.length < 2}
        note={picksProblem}
      />
    </>
  );
}

function CassetteStep({ cassettes, cassetteId, jamSongs, picksProblem, onSelect, onBackToPicks, onMake }) {
  return (
    <>
      <Heading before={T.jam.step2Before} mark={T.jam.step2Mark} after={T.jam.step2After} />
      <p className="step-sub">{T.jam.step2Sub}</p>
      <div className="cassette-row">
        {cassettes.map((c) => (
          <button
            key={c.id}
            type="button"
            className={c.id === cassetteId ? 'tile cassette-pick sel' : 'tile cassette-pick'}
            style={{ '--glow': c.colorway + '88' }}
            data-cassette={c.id}
            onClick={() => onSelect(c.id)}
          >
            <div className="tile-cover" style={{ backgroundImage: `url("${picture(c.cover)}")` }} />
            <div className="tile-name">
              {c.name}
              {T.jam.genreSep}
              {genreLabel(c.genre)}
            </div>
          </button>
        ))}
      </div>
      <StepActions
        back={T.jam.back}
        onBack={onBackToPicks}
        next={T.jam.makeJam}
        onNext={onMake}
        disabled={!cassetteId || jamSongs.length < 2}
        note={picksProblem}
      />
    </>
  );
}

function ResultStep({
  wizard,
  cassette,
  jamSongs,
  jamError,
  picksProblem,
  onPickDifferent,
  onTryAgain,
  onLeaveJam,
  onAnother,
  onPressCd,
  onShape,
  onBackToVault,
}) {
  let heading;
  if (wizard.busy) heading = <Heading before={T.jam.busyHeading} mark={T.jam.busyMark} after="" />;
  else if (jamError) heading = <h1>{jamError.headline}</h1>;
  else if (wizard.pressedSerial) heading = <Heading before={T.jam.pressedBefore} mark={T.jam.pressedMark} after={T.jam.pressedAfter} />;
  else heading = <Heading before={T.jam.readyBefore} mark={T.jam.readyMark} after={T.jam.readyAfter} />;
  const [a, b] = jamSongs;
  const dna = wizard.dna;
  // Loading while the jam's last steps run, so the deck plays at once.
  const player = usePreparedPreview(wizard.audioUrl);
  return (
    <>
      {heading}
      <p className="step-sub">
        {T.jam.step3Sub}
        {cassette?.name}
      </p>
      {jamError ? (
        <>
          <div className="panel error-panel">
            <p>{jamError.reason}</p>
            <details>
              <summary>{T.jam.details}</summary>
              <pre>{jamError.detail}</pre>
            </details>
          </div>
          <StepActions
            back={T.jam.pickDifferent}
            onBack={onPickDifferent}
            next={T.jam.tryAgain}
            onNext={onTryAgain}
            disabled={jamSongs.length < 2}
            note={picksProblem}
          />
        </>
      ) : wizard.busy ? (
        <>
          <div className="panel busy-panel">
            <span className="pulse" />
            {T.jam.busy}
          </div>
          <StepActions back={T.jam.back} onBack={onLeaveJam} />
        </>
      ) : dna ? (
        <>
          <OriginDeck
            dna={dna}
            audioUrl={wizard.audioUrl ?? undefined}
            player={player ?? undefined}
            serial={wizard.pressedSerial ?? undefined}
            sources={[
              { title: a?.title ?? T.jam.trackA, keyName: dna.camelotA, bpm: dna.bpm },
              { title: b?.title ?? T.jam.trackB, keyName: dna.camelotB, bpm: dna.bpm },
            ]}
            transition={wizard.sharedWord ?? { atFrac: 0.5 }}
            onPressCd={onPressCd}
            pressed={Boolean(wizard.pressedSerial)}
            pressError={wizard.pressError ?? undefined}
            onShape={onShape}
            silenced={wizard.studioOpen}
          />
          <StepActions
            back={T.jam.makeAnother}
            onBack={onAnother}
            next={
              wizard.pressedSerial ? (
                <>
                  {T.jam.backTo}
                  {T.tabs.vault}
                </>
              ) : null
            }
            onNext={onBackToVault}
          />
        </>
      ) : null}
    </>
  );
}

export function JamTab(props) {
  const { wizard } = props;
  return (
    <section className="screen jam" data-screen="jam" data-step={wizard.step}>
      <StepBar step={wizard.step} />
      {wizard.step === 1 && <PickStep {...props} picks={wizard.picks} />}
      {wizard.step === 2 && <CassetteStep {...props} cassetteId={wizard.cassetteId} />}
      {wizard.step === 3 && <ResultStep {...props} />}
    </section>
  );
}
