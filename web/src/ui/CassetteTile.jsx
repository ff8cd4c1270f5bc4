import { CASSETTE_COLOURS } from '../../art/pictures.js';
import { genreLabel } from '../collection/genres.js';
import { T } from '../texts.js';

// Local pictures are addressed from the page's root.
export const picture = (path) => '/' + String(path).replace(/^\/+/, '');

// The pictures built with the page, the CD's and a cassette's of each
// colour, which also come as small copies for the tiles, at one and at two
// pixels per point (art/plugin.js).
export const TILE_PICTURES = ['cd', ...Object.keys(CASSETTE_COLOURS)];
const BUILT_IN = new RegExp(`^/assets/cassettes/(${TILE_PICTURES.join('|')})\\.png$`);

// The background image of a tile that shows the picture at `path`: the
// small copies of a picture built with the page, at the display's density,
// or any other picture as it is.  At full size each tile would have the web
// view decode up to thirty times the pixels it shows.
export function tileCover(path) {
  const url = picture(path);
  const built = BUILT_IN.exec(url);
  if (!built) return `url("${url}")`;
  const copy = `/assets/cassettes/tiles/${built[1]}`;
  return `image-set(url("${copy}.png") 1x, url("${copy}@2x.png") 2x)`;
}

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
      <div className="tile-cover" style={{ backgroundImage: tileCover(cassette.cover) }} />
      <div className="tile-name">{cassette.name}</div>
      <div className="tile-meta">{subtitle ?? (showOwned ? T.owned : genreLabel(cassette.genre))}</div>
    </Tag>
  );
}
