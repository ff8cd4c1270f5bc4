// The jam in the shell against a bridge that records every command and
// answers from a table: the commands' order and argument objects, the deck
// they fill, the failures that end a jam and those that do not, and the
// pressing of a CD.
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const sent = [];
let answers;
let readFile;
vi.mock('../../web/src/bridge.js', () => ({
  inShell: () => true,
  softwareGl: () => false,
  invoke: (name, ...rest) => {
    sent.push(rest.length === 0 ? { name } : { name, args: JSON.parse(JSON.stringify(rest[0])) });
    const answer = answers[name];
    return answer === undefined ? Promise.reject(`no answer for ${name}`) : Promise.resolve().then(() => answer(rest[0]));
  },
  readFile: (path) => readFile(path),
  assetUrl: (path) => '/__local__' + path,
  playableAssetUrl: async (path) => '/__local__' + path,
}));

const { AppShell } = await import('../../web/src/ui/AppShell.jsx');
const { cdPath, cdSerial, exportPressedCd, sharedWordFrac } = await import('../../web/src/jam/jamRun.js');
const { baselineDna, dnaFromSlots } = await import('../../web/src/disc/discDna.js');

globalThis.IS_REACT_ACT_ENVIRONMENT = true;

const ROWS = [
  { id: 11, title: 'Neon Rain', path: '/m/neon.wav', bpm: 124, key_name: 'A minor', camelot: '8A', duration_secs: 200 },
  { id: 12, title: 'Glass Hour', path: '/m/glass.wav', bpm: 128.4, key_name: 'C major', camelot: '11B', duration_secs: 180 },
];
const slotDna = (slot) =>
  slot === 'a'
    ? { bpm: 128.4, camelot: '11B', hashes: [1, 3], waveform: [0.2, 0.4], chroma: Array(12).fill(1) }
    : { bpm: 124, camelot: '8A', hashes: [2, 4, 6], waveform: [0.6], chroma: Array(12).fill(0) };
const rejects = (text) => () => Promise.reject(text);

let container;
let root;
let warn;

beforeEach(() => {
  sent.length = 0;
  localStorage.setItem('corvane.onboarded', '1');
  window.location.hash = '#jam';
  answers = {
    library_list: () => ROWS,
    analyze_song: () => ({ bpm: 120 }),
    generate_crossfade: () => ({ exit_time: 95.5, entry_time: 4 }),
    get_crossfade_audio: () => '/tmp/cv/preview.wav',
    get_slot_dna: ({ slot }) => slotDna(slot),
    get_shared_word: () => ({ word: 'fire', time_a: 90, time_b: 10 }),
    app_data_dir: () => '/home/dj/.local/share/corvane',
    export_audio: () => null,
  };
  readFile = () => Promise.resolve(new Uint8Array([82, 73, 70, 70]));
  vi.spyOn(URL, 'createObjectURL').mockReturnValue('blob:preview');
  warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(async () => {
  if (root) await act(async () => root.unmount());
  container?.remove();
  root = undefined;
  container = undefined;
  vi.restoreAllMocks();
});

const $ = (selector) => container.querySelector(selector);
const buttonNamed = (text) => [...container.querySelectorAll('button')].find((b) => b.textContent.trim() === text);
const settle = () => act(async () => new Promise((resolve) => setTimeout(resolve, 0)));
async function click(element) {
  expect(element, 'element to click').toBeTruthy();
  await act(async () => element.click());
}
const names = () => sent.map((s) => s.name);
const jamCalls = () => sent.filter((s) => s.name !== 'library_list');

// Opens the jam, picks Glass Hour then Neon Rain, loads `cassette` and makes the jam.
async function makeJam(cassette = 'drift') {
  container = document.createElement('div');
  document.body.appendChild(container);
  root = createRoot(container);
  await act(async () => root.render(<AppShell />));
  await settle();
  await click($('[data-song="12"]'));
  await click($('[data-song="11"]'));
  await click(buttonNamed('Load a vibe →'));
  await click($(`[data-cassette=${cassette}]`));
  await click(buttonNamed('Make the jam →'));
  await settle();
}

describe('making a jam', () => {
  it('sends the commands in order with their exact arguments and fills the deck', async () => {
    await makeJam('drift');
    expect(jamCalls()).toEqual([
      { name: 'analyze_song', args: { path: '/m/glass.wav', slot: 'a' } },
      { name: 'analyze_song', args: { path: '/m/neon.wav', slot: 'b' } },
      // drift: 14 s, s_curve, long_breakdown, no beat alignment
      { name: 'generate_crossfade', args: { options: { duration_secs: 14, curve: 's-curve', dj_style: 'echo', beat_align: false } } },
      { name: 'get_crossfade_audio' },
      { name: 'get_slot_dna', args: { slot: 'a' } },
      { name: 'get_slot_dna', args: { slot: 'b' } },
      { name: 'get_shared_word', args: { songIdA: 12, songIdB: 11, nearSecs: 95.5 } },
    ]);
    expect($('h1').textContent).toBe('Your jam is ready.');
    expect($('.step-sub').textContent).toBe('Step 3 of 3 · made with ' + 'Drift');
    expect($('.deck-title').textContent).toBe('Glass Hour × Neon Rain');
    expect([...container.querySelectorAll('.dna-value')].map((v) => v.textContent)).toEqual([
      '128 BPM',
      '11B → 8A',
      'Glass Hour',
      'Neon Rain',
    ]);
    // 90 s into a 180 s song A.
    expect($('.strand-word').textContent).toBe('“fire”');
    expect($('.strand-word').style.left).toBe('50%');
    expect($('.origin-deck audio').getAttribute('src')).toBe('blob:preview');
    expect(buttonNamed('Shape it →')).toBeTruthy();
  });

  it('sends both slot-data requests before either answers', async () => {
    let openA;
    answers.get_slot_dna = ({ slot }) => (slot === 'a' ? new Promise((resolve) => (openA = resolve)) : slotDna('b'));
    await makeJam();
    expect(names().slice(-2)).toEqual(['get_slot_dna', 'get_slot_dna']);
    expect($('.busy-panel')).toBeTruthy();
    await act(async () => openA(slotDna('a')));
    await settle();
    expect(names().at(-1)).toBe('get_shared_word');
    expect($('.busy-panel')).toBeNull();
  });

  it('falls back to the asset URL when the preview cannot be read', async () => {
    readFile = () => Promise.reject('forbidden path: /tmp/cv/preview.wav');
    await makeJam();
    expect($('.origin-deck audio').getAttribute('src')).toBe('/__local__/tmp/cv/preview.wav');
    expect(warn).toHaveBeenCalledWith(
      '[jam] fs readFile failed, falling back to asset protocol:',
      'forbidden path: /tmp/cv/preview.wav',
    );
  });
});

describe('the deck', () => {
  it('plays and pauses the preview, turning the arm and driving the glow', async () => {
    await makeJam();
    const deck = $('.origin-deck');
    const audio = $('.origin-deck audio');
    const play = vi.spyOn(audio, 'play').mockRejectedValue('NotAllowedError');
    const pause = vi.spyOn(audio, 'pause').mockImplementation(() => {});
    expect(deck.style.getPropertyValue('--amp')).toBe('0.22');
    expect($('.platter').style.getPropertyValue('--arm')).toBe('26deg');
    await click($('.play-btn'));
    // Refused by the web view, the deck plays all the same; without an audio
    // context here the glow settles at its fixed level.
    expect(play).toHaveBeenCalled();
    expect($('.play-btn').getAttribute('aria-label')).toBe('Pause');
    expect($('.play-btn').textContent).toBe('❚❚');
    expect($('.platter').style.getPropertyValue('--arm')).toBe('8deg');
    // Without WebGL here the deck shows the flat disc, which turns only while playing.
    expect($('.deck-disc .flat-disc-face').style.animationPlayState).toBe('running');
    expect(deck.style.getPropertyValue('--amp')).toBe('0.42');
    await click($('.play-btn'));
    expect(pause).toHaveBeenCalled();
    expect($('.play-btn').getAttribute('aria-label')).toBe('Play');
    expect(deck.style.getPropertyValue('--amp')).toBe('0.18');
    expect($('.deck-disc .flat-disc-face').style.animationPlayState).toBe('paused');
  });
});

describe('the studio', () => {
  const studio = () => document.querySelector('[data-overlay=studio]');
  const studioButton = (text) => [...studio().querySelectorAll('button')].find((b) => b.textContent.trim() === text);

  it('"Shape it →" lays it over the page with the jam’s disc, options, titles and preview; "← Back to CD" closes it', async () => {
    answers.stems_status = () => ({ available: true, bin: 'demucs' });
    answers.render_with_stems = () => ({ exit_time: 90 });
    await makeJam('drift');
    sent.length = 0;
    await click(buttonNamed('Shape it →'));
    await settle();
    expect(studio().parentElement).toBe(document.body);
    expect(studio().querySelector('.studio-sources').textContent).toBe('Glass Hour × Neon Rain');
    expect(studio().querySelector('audio').getAttribute('src')).toBe('blob:preview');
    await click(studioButton('Apply stems'));
    await settle();
    expect(names()).toEqual(['stems_status', 'render_with_stems', 'get_crossfade_audio']);
    // drift's options, its fade length and curve replaced by the first cut.
    const { stem_overrides: overrides, ...options } = sent[1].args.options;
    expect(options).toEqual({ duration_secs: 8, curve: 'equal-power', dj_style: 'echo', beat_align: false });
    expect(overrides.enabled).toBe(true);

    await click(studioButton('← Back to CD'));
    expect(studio()).toBeNull();
    expect($('.origin-deck audio').getAttribute('src')).toBe('blob:preview');
    // Opened again, it starts afresh.
    await click(buttonNamed('Shape it →'));
    expect(studioButton('Apply stems')).toBeTruthy();
    await click(studioButton('← Back to CD'));
  });
});

describe('a failing jam', () => {
  // [command that fails, its error, mapped reason, commands sent after the first analysis]
  const CASES = [
    ['analyze_song', 'Analysis error: could not decode /m/glass.wav', 'One of these tracks couldn’t be read', []],
    ['generate_crossfade', 'Song A is too short: need at least 30 s', 'One of these tracks is too short',
      ['analyze_song', 'generate_crossfade']],
    ['get_crossfade_audio', 'No crossfade generated', 'The blend didn’t finish',
      ['analyze_song', 'generate_crossfade', 'get_crossfade_audio']],
  ];
  it.each(CASES)('stops at a failed %s and shows the mapped error with the raw text', async (name, error, reason, after) => {
    answers[name] = rejects(error);
    await makeJam();
    expect(jamCalls().map((c) => c.name)).toEqual(['analyze_song', ...after]);
    expect($('h1').textContent).toBe('Couldn’t make that jam');
    expect($('.error-panel p').textContent.startsWith(reason)).toBe(true);
    expect($('.error-panel pre').textContent).toBe(error);
    expect($('.origin-deck')).toBeNull();
  });

  it('"Try again →" repeats the same jam; "Pick different songs" goes back to step 1', async () => {
    answers.analyze_song = rejects('Analysis error: unsupported format');
    await makeJam();
    await click(buttonNamed('Pick different songs'));
    expect($('[data-screen=jam]').dataset.step).toBe('1');
    await click(buttonNamed('Load a vibe →'));
    await click(buttonNamed('Make the jam →'));
    await settle();

    answers.analyze_song = () => ({});
    sent.length = 0;
    await click(buttonNamed('Try again →'));
    await settle();
    expect(sent.slice(0, 2)).toEqual([
      { name: 'analyze_song', args: { path: '/m/glass.wav', slot: 'a' } },
      { name: 'analyze_song', args: { path: '/m/neon.wav', slot: 'b' } },
    ]);
    expect($('.origin-deck')).toBeTruthy();
  });

  it('keeps the baseline disc and no word when slot data and shared word fail', async () => {
    answers.get_slot_dna = ({ slot }) => (slot === 'b' ? Promise.reject('Slot b is empty') : slotDna('a'));
    answers.get_shared_word = rejects('Library error: locked');
    await makeJam();
    expect($('h1').textContent).toBe('Your jam is ready.');
    // The baseline disc takes song A's tempo and both rows' keys.
    expect([...container.querySelectorAll('.dna-value')].slice(0, 2).map((v) => v.textContent)).toEqual([
      '128 BPM',
      '11B → 8A',
    ]);
    expect($('.strand-word')).toBeNull();
    expect(warn).toHaveBeenCalledWith('[jam] slot DNA fetch failed, keeping baseline:', 'Slot b is empty');
    expect(warn).toHaveBeenCalledWith('[jam] shared-word lookup failed:', 'Library error: locked');
  });

  it('sample songs send nothing and ask for the user’s own songs', async () => {
    answers.library_list = () => [];
    container = document.createElement('div');
    document.body.appendChild(container);
    root = createRoot(container);
    await act(async () => root.render(<AppShell />));
    await settle();
    await click($('[data-song=d1]'));
    await click($('[data-song=d2]'));
    await click(buttonNamed('Load a vibe →'));
    await click($('[data-cassette=luna]'));
    await click(buttonNamed('Make the jam →'));
    await settle();
    expect(jamCalls()).toEqual([]);
    expect($('h1').textContent).toBe('Import your songs first');
    expect($('.error-panel pre').textContent).toBe('These are sample tracks — import your own songs to make a real jam.');
  });
});

describe('pressing a CD', () => {
  it('exports the crossfade to the data folder, adds the CD and shows the serial', async () => {
    await makeJam();
    sent.length = 0;
    await click(buttonNamed('Press this CD'));
    await settle();
    expect(names()).toEqual(['app_data_dir', 'export_audio']);
    expect(sent[0]).toEqual({ name: 'app_data_dir' });
    const path = sent[1].args.path;
    expect(path).toMatch(/^\/home\/dj\/\.local\/share\/corvane\/CV-CD-[0-9A-Z]{6}\.wav$/);
    const serial = path.slice(path.lastIndexOf('/') + 1, -'.wav'.length);
    expect($('.deck-serial').textContent).toBe(serial);
    expect($('h1').textContent).toBe('CD pressed.');
    expect(buttonNamed('Pressed ✓').disabled).toBe(true);

    await click(buttonNamed('Back to Vault'));
    expect($('[data-screen=vault]')).toBeTruthy();
    expect([...container.querySelectorAll('.cd-tile .tile-name')].map((n) => n.textContent)).toEqual([
      'Glass Hour × Neon Rain',
    ]);
  });

  it('a failed export is logged and the CD is pressed all the same', async () => {
    answers.app_data_dir = rejects('could not resolve platform data dir');
    answers.export_audio = rejects('No crossfade generated');
    await makeJam();
    sent.length = 0;
    await click(buttonNamed('Press this CD'));
    await settle();
    expect(sent[1].args.path).toMatch(/^CV-CD-[0-9A-Z]{6}\.wav$/);
    expect(warn).toHaveBeenCalledWith('[jam] press CD export failed:', 'could not resolve platform data dir');
    expect(warn).toHaveBeenCalledWith('[jam] press CD export failed:', 'No crossfade generated');
    expect(buttonNamed('Pressed ✓')).toBeTruthy();
  });

  it('two clicks during one export press two CDs with their own serials', async () => {
    await makeJam();
    let finish;
    answers.export_audio = () => new Promise((resolve) => (finish = resolve));
    sent.length = 0;
    const press = buttonNamed('Press this CD');
    await click(press);
    await click(press);
    await settle();
    await act(async () => finish(null));
    await settle();
    const paths = sent.filter((s) => s.name === 'export_audio').map((s) => s.args.path);
    expect(paths).toHaveLength(2);
    expect(paths[0]).not.toBe(paths[1]);
  });
});

describe('jam helpers', () => {
  it('a CD serial is "CV-CD-" and six upper-case base-36 characters for any random draw', () => {
    for (const r of [0, 0.5, 1 / 36, 0.123456789, 0.9999999999]) expect(cdSerial(() => r)).toMatch(/^CV-CD-[0-9A-Z]{6}$/);
    expect(cdSerial(() => 0)).toBe('CV-CD-000000');
    expect(cdSerial(() => 0.9999999999)).toBe('CV-CD-ZZZZZZ');
  });

  it('puts the CD file in its folder with one separator', () => {
    expect(cdPath('/d/corvane', 'CV-CD-ABC123')).toBe('/d/corvane/CV-CD-ABC123.wav');
    expect(cdPath('/d/corvane/', 'CV-CD-ABC123')).toBe('/d/corvane/CV-CD-ABC123.wav');
    expect(cdPath('', 'CV-CD-ABC123')).toBe('CV-CD-ABC123.wav');
  });

  it('places the shared word on the strand within its ends', () => {
    expect(sharedWordFrac(0, 200)).toBe(0.14);
    expect(sharedWordFrac(250, 200)).toBe(0.86);
    expect(sharedWordFrac(100, 200)).toBe(0.5);
    expect(sharedWordFrac(0.5, 0)).toBe(0.5); // a length of 0 divides by 1
  });

  it('sends no shared-word lookup for songs without numeric ids', async () => {
    const { runJam } = await import('../../web/src/jam/jamRun.js');
    const demo = (id) => ({ id, title: id, path: `/m/${id}.wav`, durationSecs: 100 });
    await runJam(demo('d1'), demo('d2'), { params: { crossfadeSecs: 8 } }, () => {});
    expect(names()).not.toContain('get_shared_word');
    expect(names()).toContain('get_slot_dna');
  });

  it('export never rejects', async () => {
    answers.app_data_dir = () => 'rel';
    answers.export_audio = rejects('disk full');
    await expect(exportPressedCd('CV-CD-AAAAAA')).resolves.toBeUndefined();
    expect(sent.at(-1).args).toEqual({ path: 'rel/CV-CD-AAAAAA.wav' });
  });
});

describe('disc data', () => {
  const rowA = { title: 'A', bpm: 0, camelot: '' };
  const rowB = { title: 'B', bpm: 90, camelot: '3A' };

  it('the baseline is the same for the same titles and fills unknown tempo and key', () => {
    const dna = baselineDna(rowA, rowB);
    expect(dna).toEqual(baselineDna({ ...rowA }, { ...rowB, bpm: 1 }));
    expect([dna.bpm, dna.camelotA, dna.camelotB]).toEqual([120, '8B', '3A']);
    expect([dna.hashes.length, dna.waveform.length, dna.chroma.length]).toEqual([240, 64, 12]);
    expect(dna.hashes.every((h) => Number.isInteger(h) && h >= 0 && h < 2 ** 32)).toBe(true);
  });

  it('slot data interleave the fingerprints and average over A’s length', () => {
    const dna = dnaFromSlots(slotDna('a'), slotDna('b'), 'Glass Hour', 'Neon Rain');
    expect(dna.hashes).toEqual([1, 2, 3, 4, 6]);
    expect(dna.waveform).toEqual([0.4, 0.2]);
    expect(dna.chroma).toEqual(Array(12).fill(0.5));
    expect(dna.seed).toBe(baselineDna({ title: 'Glass Hour' }, { title: 'Neon Rain' }).seed);
    const long = dnaFromSlots({ hashes: Array(400).fill(1) }, { hashes: Array(400).fill(2) }, 'x', 'y');
    expect(long.hashes).toHaveLength(520);
  });
});
