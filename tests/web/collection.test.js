// The cassette catalogue, genres, fusion and levels.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { listCassettes, loadCatalogue, validateCassette } from '../../web/src/collection/catalogue.js';
import { createCollection } from '../../web/src/collection/collection.js';
import {
  blendParams,
  defaultCassetteParams,
  findFusionRule,
  fusionForJam,
  mintFusionCassette,
} from '../../web/src/collection/fusion.js';
import { GENRES, genreById, genreLabel } from '../../web/src/collection/genres.js';
import { levelForXp, xpForLevel } from '../../web/src/collection/levels.js';
import { CASSETTE_COLOURS } from '../../web/art/pictures.js';
import { TILE_PICTURES, tileCover } from '../../web/src/ui/CassetteTile.jsx';

const cassette = (id, change = {}) => ({
  id,
  name: id,
  genre: 'house',
  colorway: '#ffffff',
  rarity: 'common',
  source: 'official',
  serial: 'CV-CASS-9999',
  cover: 'assets/cassettes/blue.png',
  params: { crossfadeSecs: 8 },
  ...change,
});

afterEach(() => vi.restoreAllMocks());

describe('catalogue', () => {
  it('holds the seven cassettes in file-name order with their mixing parameters', () => {
    const list = listCassettes();
    expect(list.map((c) => [c.id, c.serial, c.rarity, c.cover])).toEqual([
      ['drift', 'CV-CASS-0003', 'common', 'assets/cassettes/blue.png'],
      ['inferno', 'CV-CASS-0002', 'common', 'assets/cassettes/red.png'],
      ['kano', 'CV-CASS-0005', 'common', 'assets/cassettes/green.png'],
      ['luna', 'CV-CASS-0001', 'rare', 'assets/cassettes/purple.png'],
      ['neon', 'CV-CASS-0004', 'holographic', 'assets/cassettes/cyan.png'],
      ['sugar', 'CV-CASS-0007', 'rare', 'assets/cassettes/pink.png'],
      ['velvet', 'CV-CASS-0006', 'signature', 'assets/cassettes/gold.png'],
    ]);
    expect(list.filter((c) => c.unlockLevel === 7).map((c) => c.id)).toEqual(['neon', 'sugar']);
    expect(list.every((c) => c.source === 'official' && genreById(c.genre))).toBe(true);
    const velvet = list.find((c) => c.id === 'velvet');
    expect(velvet.params).toEqual({
      crossfadeSecs: 12, curve: 's_curve', beatAlign: false, bpmTolerance: 0.55, keyTolerance: 0.6,
      wordMatchSensitivity: 0.75, transitionAggressiveness: 0.2, djStyle: 'long_breakdown',
      stemRecipe: { vocals: 1, drums: 0.6, bass: 0.8, other: 0.95 }, genreBias: ['soul', 'lofi'],
    });
  });

  it.each([
    ['a complete cassette', cassette('ok'), true],
    ['rarity "epic"', cassette('x', { rarity: 'epic' }), false],
    ['a fade length given as text', cassette('x', { params: { crossfadeSecs: '8' } }), false],
    ['no params', cassette('x', { params: undefined }), false],
    ['a numeric id', cassette(4), false],
    ['no cover', cassette('x', { cover: undefined }), false],
    ['null', null, false],
  ])('validateCassette: %s', (_, value, valid) => {
    expect(validateCassette(value)).toBe(valid);
  });

  it('skips invalid files with a log line, and a later duplicate id replaces the first in its place', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const list = loadCatalogue({
      './cassettes/c.json': { default: cassette('luna', { name: 'Second Luna' }) },
      './cassettes/a.json': { default: cassette('luna') },
      './cassettes/b.json': cassette('kano'),
      './cassettes/bad.json': { default: cassette('bad', { rarity: 'epic' }) },
    });
    expect(list.map((c) => c.name)).toEqual(['Second Luna', 'kano']);
    expect(warn.mock.calls).toEqual([
      ['[crate] invalid cassette module: ./cassettes/bad.json'],
      ['[crate] duplicate cassette id "luna" (./cassettes/c.json)'],
    ]);
  });
});

describe('genres', () => {
  it('lists seven genres and labels unknown ones by their id', () => {
    expect(GENRES.map((g) => g.label)).toEqual(['House', 'Trap', 'Lo-Fi', 'Afrobeat', 'Soul', 'Synthwave', 'Hyperpop']);
    expect(genreById('nope')).toBeUndefined();
    expect(genreLabel('lofi')).toBe('Lo-Fi');
    expect(genreLabel('housextrap')).toBe('housextrap');
  });
});

describe('fusion', () => {
  it.each([
    ['trap', 'house', 'Trap House'],
    ['house', 'trap', 'Trap House'],
    ['soul', 'lofi', 'Velvet Dusk'],
    ['trap', 'synthwave', 'Neon Drill'],
    ['house', 'afrobeat', 'Sun Room'],
    ['synthwave', 'hyperpop', 'Sugar Rush'],
    ['lofi', 'trap', undefined],
    ['house', 'house', undefined],
    ['house', undefined, undefined],
  ])('%s with %s finds %s', (a, b, name) => {
    expect(findFusionRule(a, b)?.name).toBe(name);
  });

  it('mints from the rule in its own order, the serial in pick order', () => {
    const luna = listCassettes().find((c) => c.id === 'luna');
    const { rule, cassette: minted } = fusionForJam('trap', 'house', luna);
    expect(rule.name).toBe('Trap House');
    expect(minted).toMatchObject({
      id: 'fusion-house-trap',
      name: 'Trap House',
      genre: 'housextrap',
      colorway: '#d4338f',
      rarity: 'rare',
      source: 'fusion',
      serial: 'CV-FUS-trap-house',
      cover: 'assets/cassettes/purple.png',
    });
    expect(fusionForJam('lofi', 'trap', luna)).toBeUndefined();
  });

  it('a fusion with Drift as both parents keeps its params and doubles its genre bias', () => {
    const drift = listCassettes().find((c) => c.id === 'drift');
    const { cassette: minted } = fusionForJam('lofi', 'soul', drift);
    expect(minted.cover).toBe('assets/cassettes/blue.png');
    expect(minted.params).toEqual({ ...drift.params, genreBias: ['lofi', 'soul', 'lofi', 'soul'] });
  });

  it('without parents takes the default params and the purple cover', () => {
    const minted = mintFusionCassette(findFusionRule('lofi', 'soul'), 'CV-FUS-lofi-soul');
    expect(minted.cover).toBe('assets/cassettes/purple.png');
    expect(minted.params).toEqual(defaultCassetteParams);
    expect(minted.params).not.toHaveProperty('djStyle');
  });

  it('blendParams averages to hundredths, keeps a’s curve and style, aligns only when both do', () => {
    const a = {
      crossfadeSecs: 3, curve: 'linear', beatAlign: true, bpmTolerance: 0.25, keyTolerance: 0.4,
      wordMatchSensitivity: 0.5, transitionAggressiveness: 0.8, djStyle: 'slam_cut',
      stemRecipe: { vocals: 1, drums: 1, bass: 1, other: 0.5 }, genreBias: ['trap'],
    };
    const b = {
      crossfadeSecs: 14, curve: 's_curve', beatAlign: false, bpmTolerance: 0.6, keyTolerance: 0.7,
      wordMatchSensitivity: 0.7, transitionAggressiveness: 0.15, djStyle: 'long_breakdown',
      stemRecipe: { vocals: 0.9, drums: 0.6, bass: 0.7, other: 1 }, genreBias: ['lofi', 'soul'],
    };
    expect(blendParams(a, b)).toEqual({
      crossfadeSecs: 8.5, curve: 'linear', beatAlign: false, bpmTolerance: 0.43, keyTolerance: 0.55,
      wordMatchSensitivity: 0.6, transitionAggressiveness: 0.48, djStyle: 'slam_cut',
      stemRecipe: { vocals: 0.95, drums: 0.8, bass: 0.85, other: 0.75 }, genreBias: ['trap', 'lofi', 'soul'],
    });
    const { stemRecipe, ...noStems } = b;
    expect(blendParams(noStems, a).stemRecipe).toEqual(a.stemRecipe);
    expect(blendParams({ ...a, beatAlign: true }, { ...b, beatAlign: true }).beatAlign).toBe(true);
  });
});

describe('collection', () => {
  it('keeps owned cassettes in the order added; owning one again replaces it in its place', () => {
    let c = createCollection([cassette('a'), cassette('b')]);
    c = c.ownCassette(cassette('fusion-x'));
    c = c.ownCassette(cassette('a', { name: 'A again' }));
    expect(c.cassettes().map((x) => x.name)).toEqual(['A again', 'b', 'fusion-x']);
    expect(c.hasCassette('b')).toBe(true);
    expect(c.hasCassette('zzz')).toBe(false);
    expect(c.getCassette('fusion-x').id).toBe('fusion-x');
  });

  it('keeps pressed CDs in pressing order, replacing by id', () => {
    let c = createCollection([]);
    c = c.pressCd({ id: 'CV-CD-AAAAAA', title: 'one' }).pressCd({ id: 'CV-CD-BBBBBB', title: 'two' });
    c = c.pressCd({ id: 'CV-CD-AAAAAA', title: 'one again' });
    expect(c.cds().map((cd) => cd.title)).toEqual(['one again', 'two']);
  });

  it('puts CDs kept from an earlier run before those pressed since, and leaves the cassettes', () => {
    let c = createCollection([cassette('a')]).pressCd({ id: 'CV-CD-NEW000', title: 'new' });
    c = c.restoreCds([{ id: 'CV-CD-OLD000', title: 'old' }, { id: 'CV-CD-OLD111', title: 'older' }]);
    expect(c.cds().map((cd) => cd.title)).toEqual(['old', 'older', 'new']);
    expect(c.cassettes().map((x) => x.id)).toEqual(['a']);
  });
});

describe('levels', () => {
  it('costs 300, 405, 547, 738 XP for levels 1 to 4', () => {
    expect([1, 2, 3, 4].map(xpForLevel)).toEqual([300, 405, 547, 738]);
  });

  it.each([
    [0, 1], [299, 1], [300, 2], [704, 2], [705, 3], [1240, 3], [1251, 3], [1252, 4],
  ])('%i XP is level %i', (xp, level) => {
    expect(levelForXp(xp)).toBe(level);
  });
});

describe('tile pictures', () => {
  const copies = (name) =>
    `image-set(url("/assets/cassettes/tiles/${name}.png") 1x, url("/assets/cassettes/tiles/${name}@2x.png") 2x)`;

  it('come for every picture built with the page, and only for those', () => {
    expect([...TILE_PICTURES].sort()).toEqual(['cd', ...Object.keys(CASSETTE_COLOURS)].sort());
    for (const c of listCassettes()) {
      expect(tileCover(c.cover)).toBe(copies(c.cover.match(/^assets\/cassettes\/(\w+)\.png$/)[1]));
    }
  });

  it.each([
    ['assets/cassettes/blue.png', copies('blue')],
    ['/assets/cassettes/cd.png', copies('cd')],
    ['assets/cassettes/tiles/blue.png', 'url("/assets/cassettes/tiles/blue.png")'],
    ['assets/cassettes/silver.png', 'url("/assets/cassettes/silver.png")'],
    ['assets/cassettes/blue.png.png', 'url("/assets/cassettes/blue.png.png")'],
    ['assets/other/blue.png', 'url("/assets/other/blue.png")'],
  ])('show %s as %s', (cover, shown) => {
    expect(tileCover(cover)).toBe(shown);
  });
});
