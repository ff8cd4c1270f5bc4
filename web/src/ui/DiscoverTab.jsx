import { GENRES, genreLabel } from '../collection/genres.js';
import { T } from '../texts.js';
import { CassetteTile, picture } from './CassetteTile.jsx';
import './DiscoverTab.css';

const HERO_COVERS = ['assets/cassettes/cyan.png', 'assets/cassettes/pink.png', 'assets/cassettes/gold.png'];

export function DiscoverTab({ catalogue, collection, onStartJam }) {
  return (
    <section className="screen discover" data-screen="discover">
      <div className="hero">
        <div className="hero-copy">
          <div className="eyebrow cyan">{T.discover.eyebrow}</div>
          <h1>
            {T.discover.headingBefore}
            <span className="cyan">{T.discover.headingUnlock}</span>
            {T.discover.headingAfter}
          </h1>
          <p className="lede">
            {T.discover.textBefore}
            <strong>{T.discover.textFusion}</strong>
            {T.discover.textMiddle}
            {T.tabs.vault}
            {T.discover.textAfter}
          </p>
          <button type="button" className="btn solid" onClick={onStartJam}>
            {T.discover.fusionJam}
          </button>
        </div>
        <div className="hero-stack" aria-hidden="true">
          {HERO_COVERS.map((cover, i) => (
            <img
              key={cover}
              src={picture(cover)}
              alt=""
              className="hero-cassette"
              style={{ transform: `translateY(${i * 10}px) rotate(${(i - 1) * 6}deg)`, zIndex: 3 - i }}
            />
          ))}
        </div>
      </div>

      <div className="section-row">
        <h2 className="section-title">{T.discover.featured}</h2>
        <span className="meta">{T.discover.newThisWeek}</span>
      </div>
      <div className="featured">
        {catalogue.slice(0, 4).map((c) => (
          <div key={c.id} className="tile featured-tile" style={{ '--glow': c.colorway + 'aa' }}>
            <div className="tile-cover" style={{ backgroundImage: `url("${picture(c.cover)}")` }} />
            <div className="featured-foot">
              <div>
                <div className="tile-name">{c.name}</div>
                <div className="tile-meta">{genreLabel(c.genre)}</div>
              </div>
              {collection.hasCassette(c.id) && <span className="pill">{T.owned}</span>}
            </div>
          </div>
        ))}
      </div>

      <h2 className="section-title">{T.discover.byGenre}</h2>
      <div className="chips">
        {GENRES.map((g) => (
          <span key={g.id} className="chip" style={{ borderColor: g.color + '88' }}>
            <span className="chip-dot" style={{ background: g.color }} />
            {g.label}
          </span>
        ))}
      </div>

      <h2 className="section-title">{T.discover.all}</h2>
      <div className="crate">
        {catalogue.map((c) => (
          <CassetteTile key={c.id} cassette={c} showOwned={collection.hasCassette(c.id)} />
        ))}
      </div>
    </section>
  );
}
