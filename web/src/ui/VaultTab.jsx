import { T } from '../texts.js';
import { CassetteTile } from './CassetteTile.jsx';

const CD_PICTURE = '/assets/cassettes/cd.png';

export function VaultTab({ collection, onShowWelcome, onStartJam, onDiscover }) {
  const cds = collection.cds();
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
      {cds.length === 0 ? (
        <p className="empty-note">{T.vault.noCds}</p>
      ) : (
        <div className="crate">
          {cds.map((cd) => (
            <div key={cd.id} className="tile cd-tile" style={{ '--glow': 'rgba(0,255,209,.45)' }}>
              <div className="tile-cover round" style={{ backgroundImage: `url("${CD_PICTURE}")` }} />
              <div className="tile-name">{cd.title}</div>
              <div className="tile-meta">{cd.serial}</div>
            </div>
          ))}
        </div>
      )}
    </section>
  );
}
