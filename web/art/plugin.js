// A build step that renders the page's pictures (pictures.js) to PNG files
// under assets/cassettes/ (and smaller copies for the tiles under
// assets/cassettes/tiles/), with the page's own typefaces, and the
// application's icon under icons/.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { Resvg } from '@resvg/resvg-js';
import { fileURLToPath } from 'node:url';
import { CASSETTE_COLOURS, cassetteSvg, cdSvg } from './pictures.js';
import { woffToSfnt } from './woff.js';

const require = createRequire(import.meta.url);
const FONTS = [
  '@fontsource/pirata-one/files/pirata-one-latin-400-normal.woff',
  '@fontsource/black-ops-one/files/black-ops-one-latin-400-normal.woff',
  '@fontsource/bebas-neue/files/bebas-neue-latin-400-normal.woff',
  '@fontsource/anton/files/anton-latin-400-normal.woff',
  '@fontsource/jetbrains-mono/files/jetbrains-mono-latin-700-normal.woff',
];

// The application's icon, drawn once for the page (its favicon) and the
// desktop (the window and the installed icon).
export const ICON_SVG = fileURLToPath(new URL('../public/favicon-cd.svg', import.meta.url));
// The sizes of the hicolor theme's application icons; the window's fallback
// is the largest.
export const ICON_SIZES = [16, 32, 48, 64, 128, 256];

// The width of the pictures' copies for the tiles (assets/cassettes/tiles/,
// see CassetteTile.jsx), and twice that for displays of double density
// (the "@2x" copies): a tile's cover is at most about 200 px wide.  At their
// full size the web view would decode thirty times the pixels for each tile,
// which was most of what drawing the first screen cost where GL runs on the
// CPU.
export const TILE_PICTURE_WIDTH = 200;

// {path below the page's root: PNG bytes} for every picture.
export function renderPictures() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-fonts-'));
  try {
    const fontFiles = FONTS.map((name, i) => {
      const file = path.join(dir, `${i}.otf`);
      fs.writeFileSync(file, woffToSfnt(fs.readFileSync(require.resolve(name))));
      return file;
    });
    const render = (svg, fitTo = { mode: 'original' }) =>
      new Resvg(svg, { fitTo, font: { fontFiles, loadSystemFonts: false, defaultFontFamily: 'Anton' } })
        .render()
        .asPng();
    const svgs = { cd: cdSvg() };
    for (const [name, colour] of Object.entries(CASSETTE_COLOURS)) svgs[name] = cassetteSvg(colour);
    const pictures = {};
    for (const [name, svg] of Object.entries(svgs)) {
      pictures[`assets/cassettes/${name}.png`] = render(svg);
      pictures[`assets/cassettes/tiles/${name}.png`] = render(svg, { mode: 'width', value: TILE_PICTURE_WIDTH });
      pictures[`assets/cassettes/tiles/${name}@2x.png`] = render(svg, { mode: 'width', value: 2 * TILE_PICTURE_WIDTH });
    }
    const icon = fs.readFileSync(ICON_SVG, 'utf8');
    for (const size of ICON_SIZES) {
      pictures[`icons/corvane-${size}.png`] = render(icon, { mode: 'width', value: size });
    }
    return pictures;
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

export function pagePictures() {
  return {
    name: 'corvane-pictures',
    apply: 'build',
    generateBundle() {
      for (const [name, png] of Object.entries(renderPictures())) {
        this.emitFile({ type: 'asset', fileName: name, source: png });
      }
    },
  };
}
