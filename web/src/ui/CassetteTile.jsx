import { genreLabel } from '../collection/genres.js';
import { T } from '../texts.js';

// Local pictures are addressed from the page's root.
export const picture = (path) => '/' + String(path).replace(/^\/+/, '');

// The pictures built with the page, which also come as small copies for
// the tiles (art/plugin.js).
export const TILE_PICTURES = ['cd', 'blue', 'red', 'green', 'purple', 'cyan', 'pink', 'gold'];
const BUILT_IN = new RegExp(`^/assets/cassettes/(${TILE_PICTURES.join('|')})\\.png$`);

// What a tile shows for the picture at `path`: the small copy of a picture
// built with the page, any other picture as it is.  At full size each tile
// would have the web view decode ten times the pixels it shows.
export const tilePicture = (path) => picture(path).replace(BUILT_IN, '/assets/cassettes/tiles/$1.png');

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
      <div className="tile-cover" style={{ backgroundImage: `url("${tilePicture(cassette.cover)}")` }} />
      <div className="tile-name">{cassette.name}</div>
      <div className="tile-meta">{subtitle ?? (showOwned ? T.owned : genreLabel(cassette.genre))}</div>
    </Tag>
  );
}
