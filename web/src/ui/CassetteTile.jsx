import { genreLabel } from '../collection/genres.js';
import { T } from '../texts.js';

// Local pictures are addressed from the page's root.
export const picture = (path) => '/' + String(path).replace(/^\/+/, '');

// One cassette: its cover glowing in its colorway, its name, and its genre
// or, where the tile shows ownership, "Owned".
export function CassetteTile({ cassette, showOwned = false, onClick, selected = false, subtitle }) {
  const Tag = onClick ? 'button' : 'div';
  return (
    <Tag
      type={onClick ? 'button' : undefined}
      className={`tile cassette-tile${selected ? ' sel' : ''}`}
      style={{ '--glow': cassette.colorway + '88' }}
      onClick={onClick}
      data-cassette={cassette.id}
    >
      <div className="tile-cover" style={{ backgroundImage: `url("${picture(cassette.cover)}")` }} />
      <div className="tile-name">{cassette.name}</div>
      <div className="tile-meta">{subtitle ?? (showOwned ? T.owned : genreLabel(cassette.genre))}</div>
    </Tag>
  );
}
