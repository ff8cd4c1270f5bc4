import { T } from '../texts.js';

// The playlist panel of the Jam tab's first step.
export function PlaylistImport({ state, onUrl, onImport }) {
  const { url, importing, progress, message } = state;
  return (
    <div className="panel playlist">
      <h3>{T.playlist.heading}</h3>
      <form
        className="playlist-row"
        onSubmit={(e) => {
          e.preventDefault();
          onImport();
        }}
      >
        <input
          type="text"
          value={url}
          placeholder={T.playlist.placeholder}
          disabled={importing}
          onChange={(e) => onUrl(e.target.value)}
        />
        <button type="submit" className="btn solid" disabled={importing || url.trim() === ''}>
          {importing ? T.playlist.importing : T.playlist.import}
        </button>
      </form>
      {progress && (
        <div className="progress">
          <div className="progress-bar">
            <div style={{ width: `${(progress.done / Math.max(1, progress.total)) * 100}%` }} />
          </div>
          <span className="meta">{T.playlist.progress(progress.done, progress.total)}</span>
        </div>
      )}
      {message && <p className="panel-note">{message}</p>}
    </div>
  );
}
