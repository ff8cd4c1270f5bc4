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
// The whole-file calls are recorded and answered as commands are, under the
// shell's names for them.
vi.mock('../../web/src/bridge.js', () => {
  const invoke = (name, ...rest) => {
    sent.push(rest.length === 0 ? { name } : { name, args: JSON.parse(JSON.stringify(rest[0])) });
    const answer = answers[name];
    return answer === undefined ? Promise.reject(`no answer for ${name}`) : Promise.resolve().then(() => answer(rest[0]));
  };
  return {
    inShell: () => true,
    softwareGl: () => false,
    invoke,
    exists: (path) => invoke('exists', { path }),
    readTextFile: (path) => invoke('read_text_file', { path }),
    writeTextFile: (path, contents) => invoke('write_text_file', { path, contents }),
    readFile: (path) => readFile(path),
    assetUrl: (path) => '/__local__' + path,
    playableAssetUrl: async (path) => '/__local__' + path,
  };
});

const { AppShell } = await import('../../web/src/ui/AppShell.jsx');
const { cdPath, cdSerial, exportPressedCd, sharedWordFrac } = await import('../../web/src/jam/jamRun.js');
const { baselineDna, dnaFromSlots } = await import('../../web/src/disc/discDna.js');

globalThis.IS_REACT_ACT_ENVIRONMENT = true;

const ROWS = [
  { id: 11, title: 'Neon Rain', path: '/m/neon.wav', bpm: 124, key_name: 'A minor', camelot: '8A', duration_secs: 200 },
  { id: 12, title: 'Glass Hour', path: '/m/glass.wav', bpm: 128.4, key_name: 'C major', camelot: '11B', duration_secs: 180 },
  { id: 13, title: 'Copper Sky', path: '/m/copper.wav', bpm: 100, key_name: 'E major', camelot: '12B', duration_secs: 150 },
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
    // No pressed CDs kept from an earlier run.
    exists: () => false,
    write_text_file: () => null,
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

// Puts the whole page on a new container and lets its start settle.
async function mountShell() {
  container = document.createElement('div');
  document.body.appendChild(container);
  root = createRoot(container);
  await act(async () => root.render(<AppShell />));
  await settle();
}

async function renderShell() {
  await mountShell();
  // What the start sends (the song list, the kept CDs) is no jam's.
  sent.length = 0;
}

// From step 1: picks the songs `ids` in order, loads `cassette` and makes the jam.
async function pickAndMake(ids, cassette) {
  for (const id of ids) await click($(`[data-song="${id}"]`));
  await click(buttonNamed('Load a vibe →'));
  await click($(`[data-cassette=${cassette}]`));
  await click(buttonNamed('Make the jam →'));
  await settle();
}

// Opens the jam, picks Glass Hour then Neon Rain, loads `cassette` and makes the jam.
async function makeJam(cassette = 'drift') {
  await renderShell();
  await pickAndMake(['12', '11'], cassette);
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

  it('sends both analyses before either answers, and renders once both have', async () => {
    const open = {};
    answers.analyze_song = ({ slot }) => new Promise((resolve) => (open[slot] = resolve));
    await makeJam();
    expect(jamCalls().map((c) => c.args.slot)).toEqual(['a', 'b']);
    await act(async () => open.b({}));
    await settle();
    expect(names()).not.toContain('generate_crossfade');
    await act(async () => open.a({}));
    await settle();
    expect(names()).toContain('generate_crossfade');
    expect($('.origin-deck')).toBeTruthy();
  });

  it('when both analyses fail, song A’s error is shown, even when B’s came first', async () => {
    const fail = {};
    answers.analyze_song = ({ slot }) => new Promise((_, reject) => (fail[slot] = reject));
    await makeJam();
    await act(async () => fail.b('Analysis error: failed to open file: No such file or directory'));
    await settle();
    expect($('.busy-panel')).toBeTruthy();
    await act(async () => fail.a('Analysis error: unsupported format'));
    await settle();
    expect($('.error-panel pre').textContent).toBe('Analysis error: unsupported format');
    expect(names()).not.toContain('generate_crossfade');
  });

  it('a failed analysis of song A waits for B’s to end before the next jam may send', async () => {
    let finishB;
    answers.analyze_song = ({ slot }) =>
      slot === 'a' ? Promise.reject('Analysis error: unsupported format') : new Promise((resolve) => (finishB = resolve));
    await makeJam();
    // The run is not over while B's analysis may still fill slot "b".
    expect($('.busy-panel')).toBeTruthy();
    await act(async () => finishB({}));
    await settle();
    expect($('.error-panel pre').textContent).toBe('Analysis error: unsupported format');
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

describe('the wizard', () => {
  it('"Back" on step 2 returns to step 1 with both picks kept', async () => {
    await renderShell();
    await click($('[data-song="12"]'));
    await click($('[data-song="11"]'));
    await click(buttonNamed('Load a vibe →'));
    expect($('[data-screen=jam]').dataset.step).toBe('2');
    await click(buttonNamed('Back'));
    expect($('[data-screen=jam]').dataset.step).toBe('1');
    expect([...container.querySelectorAll('.song.picked .song-title')].map((t) => t.textContent)).toEqual([
      'Neon Rain',
      'Glass Hour',
    ]);
    expect([...container.querySelectorAll('.song.picked .song-pick')].map((t) => t.textContent)).toEqual(['2', '1']);
    expect(buttonNamed('Load a vibe →').disabled).toBe(false);
    // Back on step 1 still leaves for the Vault.
    await click(buttonNamed('Back'));
    expect($('[data-screen=vault]')).toBeTruthy();
  });
});

describe('picks that follow the song list', () => {
  const NOTE = 'A track you picked is no longer in your Library — pick two tracks to go on.';
  const pickedTitles = () => [...container.querySelectorAll('.song.picked .song-title')].map((t) => t.textContent);
  // The library answers `rows` from now on, and the page hears of it.
  async function libraryBecomes(rows) {
    answers.library_list = () => rows;
    await act(async () => window.dispatchEvent(new Event('corvane:library-changed')));
    await settle();
  }
  const [NEON, GLASS, COPPER] = ROWS;

  it('a song imported again under a new id stays picked; one that left the list is dropped and step 1 says why', async () => {
    await renderShell();
    await click($('[data-song="12"]'));
    await click($('[data-song="11"]'));
    await libraryBecomes([{ ...GLASS, id: 22 }, COPPER]);
    expect(pickedTitles()).toEqual(['Glass Hour']);
    expect($('[data-song="22"] .song-pick').textContent).toBe('1');
    expect(buttonNamed('Load a vibe →').disabled).toBe(true);
    expect($('.step-note').textContent).toBe(NOTE);
    // Picking again goes on, and the note goes.
    await click($('[data-song="13"]'));
    expect(buttonNamed('Load a vibe →').disabled).toBe(false);
    expect($('.step-note')).toBeNull();
    await click(buttonNamed('Load a vibe →'));
    await click($('[data-cassette=luna]'));
    await click(buttonNamed('Make the jam →'));
    await settle();
    expect(jamCalls().filter((c) => c.name === 'analyze_song').map((c) => c.args.path)).toEqual([
      '/m/glass.wav',
      '/m/copper.wav',
    ]);
  });

  it('sample songs replaced by a real import leave no pick behind', async () => {
    answers.library_list = () => [];
    await renderShell();
    await click($('[data-song="d1"]'));
    await click($('[data-song="d2"]'));
    await libraryBecomes(ROWS);
    expect(pickedTitles()).toEqual([]);
    expect(buttonNamed('Load a vibe →').disabled).toBe(true);
    expect($('.step-note').textContent).toBe(NOTE);
  });

  it('on step 2 a pick that leaves the list disables "Make the jam →" and says why', async () => {
    await renderShell();
    await click($('[data-song="12"]'));
    await click($('[data-song="11"]'));
    await click(buttonNamed('Load a vibe →'));
    await click($('[data-cassette=luna]'));
    await libraryBecomes([GLASS, COPPER]);
    expect(buttonNamed('Make the jam →').disabled).toBe(true);
    expect($('.step-note').textContent).toBe(NOTE);
  });

  it('after a failed jam whose song left the list, "Try again →" is disabled and says why', async () => {
    answers.analyze_song = ({ path }) =>
      path === NEON.path ? Promise.reject('Analysis error: failed to open file: No such file or directory') : {};
    await makeJam();
    expect($('.error-panel')).toBeTruthy();
    await libraryBecomes([GLASS, COPPER]);
    expect(buttonNamed('Try again →').disabled).toBe(true);
    expect($('.step-note').textContent).toBe(NOTE);
    sent.length = 0;
    await click(buttonNamed('Try again →'));
    expect(jamCalls()).toEqual([]);
    await click(buttonNamed('Pick different songs'));
    expect(pickedTitles()).toEqual(['Glass Hour']);
  });
});

describe('leaving a jam while it is made', () => {
  it('"Back" goes to step 2 with the picks and cassette; the jam’s late answers change nothing', async () => {
    let finish;
    answers.generate_crossfade = () => new Promise((resolve) => (finish = resolve));
    await makeJam('luna');
    expect($('.busy-panel')).toBeTruthy();
    await click(buttonNamed('Back'));
    expect($('[data-screen=jam]').dataset.step).toBe('2');
    expect($('[data-cassette=luna].sel')).toBeTruthy();
    await act(async () => finish({ exit_time: 95.5 }));
    await settle();
    expect($('[data-screen=jam]').dataset.step).toBe('2');
    expect(names().filter((n) => n === 'get_crossfade_audio')).toEqual([]);

    // The next jam runs whole.
    answers.generate_crossfade = () => ({ exit_time: 95.5 });
    await click(buttonNamed('Make the jam →'));
    await settle();
    expect($('h1').textContent).toBe('Your jam is ready.');
    expect($('.origin-deck audio').getAttribute('src')).toBe('blob:preview');
  });
});

// A back end with slots: each analysis fills its slot with the song, the
// slot data, crossfade and preview answer from what the slots hold, so a
// run's answers show which songs they were made of.
function slotBackEnd() {
  const slots = {};
  const rowOf = (path) => ROWS.find((r) => r.path === path);
  const backEnd = {
    exported: [],
    analyze_song: ({ path, slot }) => {
      slots[slot] = rowOf(path);
      return {};
    },
    generate_crossfade: () => {
      backEnd.mix = `${slots.a.title}+${slots.b.title}`;
      return { exit_time: slots.a.id };
    },
    get_crossfade_audio: () => `/tmp/cv/${backEnd.mix}.wav`,
    get_slot_dna: ({ slot }) => ({ bpm: slots[slot].bpm, camelot: slots[slot].camelot, hashes: [1], waveform: [0.5], chroma: Array(12).fill(1) }),
    get_shared_word: ({ songIdA }) => ({ word: `word-${songIdA}`, time_a: 10, time_b: 10 }),
    export_audio: () => {
      backEnd.exported.push(backEnd.mix);
      return null;
    },
  };
  return backEnd;
}

// Makes the first answer of `name` wait; answers a function that lets it
// go, resolving or rejecting with `error`.
function holdFirst(name) {
  let release;
  const real = name === 'read_file' ? readFile : answers[name];
  let first = true;
  const held = (args) => {
    if (!first) return real(args);
    first = false;
    return new Promise((resolve, reject) => {
      release = (error) => (error === undefined ? resolve(real(args)) : reject(error));
    });
  };
  if (name === 'read_file') readFile = held;
  else answers[name] = held;
  return (error) => act(async () => release(error));
}

describe('one jam at a time', () => {
  let backEnd;
  let urls;
  beforeEach(() => {
    backEnd = slotBackEnd();
    Object.assign(answers, backEnd);
    // Each preview's object URL names the file it was read from.
    let lastRead = null;
    readFile = (path) => {
      lastRead = path;
      return Promise.resolve(new Uint8Array([82, 73, 70, 70]));
    };
    urls = { made: [], released: [] };
    URL.createObjectURL.mockImplementation(() => {
      const url = `blob:${lastRead}`;
      urls.made.push(url);
      return url;
    });
    vi.spyOn(URL, 'revokeObjectURL').mockImplementation((url) => urls.released.push(url));
  });

  const deck = () => ({
    heading: $('h1').textContent,
    title: $('.deck-title')?.textContent,
    cells: [...container.querySelectorAll('.dna-value')].map((v) => v.textContent),
    audio: $('.origin-deck audio')?.getAttribute('src'),
    word: $('.strand-word')?.textContent,
    error: $('.error-panel') !== null,
  });
  const JAM_2 = {
    heading: 'Your jam is ready.',
    title: 'Copper Sky × Neon Rain',
    cells: ['100 BPM', '12B → 8A', 'Copper Sky', 'Neon Rain'],
    audio: 'blob:/tmp/cv/Copper Sky+Neon Rain.wav',
    word: '“word-13”',
    error: false,
  };
  const JAM_2_COMMANDS = [
    ['analyze_song', '/m/copper.wav'],
    ['analyze_song', '/m/neon.wav'],
    ['generate_crossfade'],
    ['get_crossfade_audio'],
    ['get_slot_dna'],
    ['get_slot_dna'],
    ['get_shared_word'],
  ];
  const callsFrom = (mark) => sent.slice(mark).filter((s) => s.name !== 'library_list').map((s) => [s.name, ...(s.args?.path ? [s.args.path] : [])]);

  // [step of jam 1 that is slow, how it ends]
  const CASES = [
    ['analyze_song', 'success'],
    ['analyze_song', 'failure'],
    ['generate_crossfade', 'success'],
    ['generate_crossfade', 'failure'],
    ['get_crossfade_audio', 'success'],
    ['get_crossfade_audio', 'failure'],
    ['read_file', 'success'],
    ['get_slot_dna', 'success'],
    ['get_slot_dna', 'failure'],
    ['get_shared_word', 'success'],
    ['get_shared_word', 'failure'],
  ];
  it.each(CASES)('jam 1 slow at %s, ending in %s late, changes nothing of jam 2', async (name, ending) => {
    const release = holdFirst(name);
    await makeJam('drift');
    expect($('.busy-panel')).toBeTruthy();

    // A second jam while the first waits for the back end.
    await click($('[data-tab=jam]'));
    await pickAndMake(['13', '11'], 'luna');
    const mark = sent.length;
    expect($('.busy-panel')).toBeTruthy();
    // It waits for the first run's step to end before it sends anything.
    expect(callsFrom(mark)).toEqual([]);

    await release(ending === 'failure' ? `${name} failed late` : undefined);
    await settle();
    await settle();
    // The first run sent nothing more; the second ran whole, on its own slots.
    expect(callsFrom(mark)).toEqual(JAM_2_COMMANDS);
    expect(deck()).toEqual(JAM_2);
    // Any preview the first run made is let go.
    expect(urls.released).toEqual(urls.made.filter((u) => u !== JAM_2.audio));

    // The CD holds jam 2's mix.
    await click(buttonNamed('Press this CD'));
    await settle();
    expect(backEnd.exported).toEqual(['Copper Sky+Neon Rain']);
  });

  it('a jam started anew while one runs stays at step 1 when the old one answers', async () => {
    const release = holdFirst('generate_crossfade');
    await makeJam('drift');
    await click($('[data-tab=jam]'));
    await release();
    await settle();
    expect($('[data-screen=jam]').dataset.step).toBe('1');
    expect(container.querySelectorAll('.song.picked')).toHaveLength(0);
    expect(names().filter((n) => n === 'get_crossfade_audio')).toEqual([]);
    // The fusion check of the abandoned run does not run either.
    expect(document.querySelector('[data-overlay=fusion]')).toBeNull();
    expect(urls.made).toEqual([]);
  });

  it('a sample-song jam made while a real one runs keeps its message', async () => {
    const release = holdFirst('analyze_song');
    await makeJam('drift');
    answers.library_list = () => [];
    await click($('[data-tab=jam]'));
    await settle();
    await pickAndMake(['d1', 'd2'], 'luna');
    await release('Analysis error: late');
    await settle();
    expect($('h1').textContent).toBe('Import your songs first');
    // The real jam's two analyses went out at once; nothing after them.
    expect(names().filter((n) => n === 'analyze_song')).toHaveLength(2);
  });
});

describe('preview URLs', () => {
  let released;
  beforeEach(() => {
    let made = 0;
    URL.createObjectURL.mockImplementation(() => `blob:preview-${++made}`);
    released = [];
    vi.spyOn(URL, 'revokeObjectURL').mockImplementation((url) => released.push(url));
  });

  it('the deck’s preview is released when the next jam replaces it', async () => {
    await makeJam();
    expect($('.origin-deck audio').getAttribute('src')).toBe('blob:preview-1');
    for (const n of [2, 3]) {
      await click(buttonNamed('Make another'));
      await pickAndMake(['12', '11'], 'drift');
      expect($('.origin-deck audio').getAttribute('src')).toBe(`blob:preview-${n}`);
    }
    expect(released).toEqual(['blob:preview-1', 'blob:preview-2']);
  });

  it('a player that leaves the page lets go of its source at once: the deck’s and the studio’s', async () => {
    const load = vi.spyOn(HTMLMediaElement.prototype, 'load').mockImplementation(() => {});
    answers.stems_status = () => ({ available: false });
    await makeJam();
    await click(buttonNamed('Shape it →'));
    await settle();
    const studio = document.querySelector('[data-overlay=studio] audio');
    const back = [...document.querySelectorAll('[data-overlay=studio] button')].find((b) => b.textContent === '← Back to CD');
    await click(back);
    expect(studio.getAttribute('src')).toBeNull();
    expect(load.mock.contexts).toContain(studio);

    const deck = $('.origin-deck audio');
    expect(deck.getAttribute('src')).toBe('blob:preview-1');
    await click(buttonNamed('Make another'));
    expect(deck.isConnected).toBe(false);
    expect(deck.getAttribute('src')).toBeNull();
    expect(load.mock.contexts).toContain(deck);
  });

  it('an asset URL is never revoked', async () => {
    readFile = () => Promise.reject('forbidden path');
    await makeJam();
    await click(buttonNamed('Make another'));
    expect(released).toEqual([]);
  });

  it('while the studio holds the jam’s preview it stays; closing the studio releases a replaced one', async () => {
    answers.stems_status = () => ({ available: false });
    await makeJam();
    await click(buttonNamed('Shape it →'));
    await settle();
    const studioAudio = () => document.querySelector('[data-overlay=studio] audio').getAttribute('src');
    expect(studioAudio()).toBe('blob:preview-1');
    // A new jam begins behind the studio (the hash changes to jam).
    await act(async () => {
      window.location.hash = '#vault';
      window.dispatchEvent(new HashChangeEvent('hashchange'));
      window.location.hash = '#jam';
      window.dispatchEvent(new HashChangeEvent('hashchange'));
    });
    await settle();
    expect(studioAudio()).toBe('blob:preview-1');
    expect(released).toEqual([]);
    const back = [...document.querySelectorAll('[data-overlay=studio] button')].find((b) => b.textContent === '← Back to CD');
    await click(back);
    expect(released).toEqual(['blob:preview-1']);
  });
});

describe('the deck', () => {
  it('starts a preview that is still loading once the player can play it', async () => {
    await makeJam();
    const audio = $('.origin-deck audio');
    const play = vi.spyOn(audio, 'play').mockResolvedValue(undefined);
    await click($('.play-btn'));
    expect(play).not.toHaveBeenCalled();
    expect($('.play-btn').getAttribute('aria-label')).toBe('Pause');
    audio.dispatchEvent(new Event('canplay'));
    expect(play).toHaveBeenCalledTimes(1);
    // Paused before it could play, it stays paused.
    vi.spyOn(audio, 'pause').mockImplementation(() => {});
    await click($('.play-btn'));
    await click($('.play-btn'));
    await click($('.play-btn'));
    expect($('.play-btn').getAttribute('aria-label')).toBe('Play');
    audio.dispatchEvent(new Event('canplay'));
    expect(play).toHaveBeenCalledTimes(1);
  });

  it('plays and pauses the preview, turning the arm and driving the glow', async () => {
    await makeJam();
    const deck = $('.origin-deck');
    const audio = $('.origin-deck audio');
    const play = vi.spyOn(audio, 'play').mockRejectedValue('NotAllowedError');
    const pause = vi.spyOn(audio, 'pause').mockImplementation(() => {});
    Object.defineProperty(audio, 'readyState', { value: 4 });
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

describe('the deck’s player', () => {
  // Collects the audio elements the page makes from now on, in order.
  function audioMade() {
    const made = [];
    const create = document.createElement.bind(document);
    vi.spyOn(document, 'createElement').mockImplementation((tag, options) => {
      const element = create(tag, options);
      if (tag === 'audio') made.push(element);
      return element;
    });
    return made;
  }
  // The slot data held back until `open()` is called: the jam stays busy.
  function holdSlotData() {
    let open;
    const gate = new Promise((resolve) => (open = resolve));
    answers.get_slot_dna = ({ slot }) => gate.then(() => slotDna(slot));
    return () => act(async () => open());
  }

  it('is made as the preview arrives, loading it while the jam ends, and is the one the deck plays', async () => {
    const open = holdSlotData();
    await renderShell();
    const made = audioMade();
    await pickAndMake(['12', '11'], 'drift');
    expect($('.busy-panel')).toBeTruthy();
    expect($('.origin-deck')).toBeNull();
    expect(made.map((a) => [a.getAttribute('src'), a.preload, a.crossOrigin])).toEqual([['blob:preview', 'metadata', 'anonymous']]);
    await open();
    await settle();
    expect($('.origin-deck audio')).toBe(made[0]);
    expect(made).toHaveLength(1);
  });

  it('is let go when the jam is left before the deck shows, and the next jam gets one of its own', async () => {
    vi.spyOn(HTMLMediaElement.prototype, 'load').mockImplementation(() => {});
    const open = holdSlotData();
    await renderShell();
    const made = audioMade();
    await pickAndMake(['12', '11'], 'drift');
    expect(made).toHaveLength(1);
    await click(buttonNamed('Back'));
    expect(made[0].getAttribute('src')).toBeNull();
    await open();
    answers.get_slot_dna = ({ slot }) => slotDna(slot);
    URL.createObjectURL.mockReturnValue('blob:preview-2');
    await click(buttonNamed('Make the jam →'));
    await settle();
    expect($('.origin-deck audio')).toBe(made[1]);
    expect(made[1].getAttribute('src')).toBe('blob:preview-2');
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

describe('the studio as a layer', () => {
  const studio = () => document.querySelector('[data-overlay=studio]');
  const escape = () =>
    act(async () => document.activeElement.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })));

  it('leaves the page behind it inert, closes on Escape and gives focus back to "Shape it →"', async () => {
    answers.stems_status = () => ({ available: true, bin: 'demucs' });
    await makeJam();
    const shape = buttonNamed('Shape it →');
    shape.focus();
    await click(shape);
    await settle();
    // Focus is on the studio's first control; the tabs and the deck are out of reach.
    expect(document.activeElement.textContent).toBe('← Back to CD');
    expect(container.closest('[inert]')).toBe(container);
    expect(studio().closest('[inert]')).toBeNull();

    await escape();
    expect(studio()).toBeNull();
    expect(container.hasAttribute('inert')).toBe(false);
    expect(document.activeElement).toBe(buttonNamed('Shape it →'));
  });
});

describe('the deck under the studio', () => {
  it('opening the studio pauses the deck, and closing it leaves the deck paused', async () => {
    answers.stems_status = () => ({ available: false });
    await makeJam();
    const audio = $('.origin-deck audio');
    let playing = false;
    vi.spyOn(audio, 'play').mockImplementation(async () => {
      playing = true;
    });
    vi.spyOn(audio, 'pause').mockImplementation(() => {
      playing = false;
    });
    Object.defineProperty(audio, 'readyState', { value: 4 });
    await click($('.play-btn'));
    expect(playing).toBe(true);
    await click(buttonNamed('Shape it →'));
    await settle();
    expect(playing).toBe(false);
    expect($('.play-btn').getAttribute('aria-label')).toBe('Play');
    expect($('.platter').style.getPropertyValue('--arm')).toBe('26deg');
    const back = [...document.querySelectorAll('[data-overlay=studio] button')].find((b) => b.textContent === '← Back to CD');
    await click(back);
    await settle();
    expect(playing).toBe(false);
    expect($('.play-btn').getAttribute('aria-label')).toBe('Play');
    // It plays again when asked.
    await click($('.play-btn'));
    expect(playing).toBe(true);
  });
});

describe('a failing jam', () => {
  // [command that fails, its error, mapped reason, commands sent after the first analysis]
  const CASES = [
    ['analyze_song', 'Analysis error: could not decode /m/glass.wav', 'One of these tracks couldn’t be read', ['analyze_song']],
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

  it('a song whose file is gone is named in the moved-or-deleted message', async () => {
    const gone = 'Analysis error: failed to open file: No such file or directory';
    answers.analyze_song = ({ path }) => (path === '/m/neon.wav' ? Promise.reject(gone) : {});
    await makeJam();
    expect($('.error-panel p').textContent).toBe(
      'Corvane couldn’t find the file of “Neon Rain” — it may have been moved or deleted. Re-import it and try again.',
    );
    expect($('.error-panel pre').textContent).toBe(gone);

    // A later failure that is no song's names none.
    answers.analyze_song = () => ({});
    answers.generate_crossfade = rejects('Song 12 not in library');
    await click(buttonNamed('Try again →'));
    await settle();
    expect($('.error-panel p').textContent).toBe(
      'Corvane couldn’t find one of these track files — it may have been moved or deleted. Re-import it and try again.',
    );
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
    await renderShell();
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
  const FOLDER = '/home/dj/.local/share/corvane';
  const written = () => sent.filter((s) => s.name === 'write_text_file').map((s) => s.args);
  // Makes the jam and presses its CD once; `sent` then holds the press's commands only.
  const pressAfterJam = async () => {
    await makeJam();
    sent.length = 0;
    await click(buttonNamed('Press this CD'));
    await settle();
  };

  it('exports the crossfade to the data folder, adds the CD, keeps it in the index and shows the serial', async () => {
    await pressAfterJam();
    expect(names()).toEqual(['app_data_dir', 'export_audio', 'write_text_file']);
    expect(sent[0]).toEqual({ name: 'app_data_dir' });
    const path = sent[1].args.path;
    expect(path).toMatch(/^\/home\/dj\/\.local\/share\/corvane\/CV-CD-[0-9A-Z]{6}\.wav$/);
    const serial = path.slice(path.lastIndexOf('/') + 1, -'.wav'.length);
    expect($('.deck-serial').textContent).toBe(serial);
    expect($('h1').textContent).toBe('CD pressed.');
    expect(buttonNamed('Pressed ✓').disabled).toBe(true);
    expect($('.deck-message')).toBeNull();
    // The index beside the CD files lists it.
    expect(written()).toHaveLength(1);
    expect(written()[0].path).toBe(`${FOLDER}/pressed-cds.json`);
    const { cds } = JSON.parse(written()[0].contents);
    expect(cds).toEqual([
      {
        id: serial,
        serial,
        title: 'Glass Hour × Neon Rain',
        songIds: ['12', '11'],
        cassetteId: 'drift',
        cover: 'assets/cassettes/blue.png',
        templateId: 'neon-disc',
        createdAtIso: expect.stringMatching(/^\d{4}-\d\d-\d\dT/),
      },
    ]);

    await click(buttonNamed('Back to Vault'));
    expect($('[data-screen=vault]')).toBeTruthy();
    expect([...container.querySelectorAll('.cd-tile .tile-name')].map((n) => n.textContent)).toEqual([
      'Glass Hour × Neon Rain',
    ]);
  });

  it('a failed export says why on the deck and presses no CD; pressing again can succeed', async () => {
    answers.export_audio = rejects('Export error: No space left on device');
    await pressAfterJam();
    expect(warn).toHaveBeenCalledWith('[jam] press CD export failed:', 'Export error: No space left on device');
    expect($('.deck-message.error').textContent).toBe('Couldn’t press this CD: Export error: No space left on device');
    expect($('h1').textContent).toBe('Your jam is ready.');
    expect($('.deck-serial')).toBeNull();
    expect(buttonNamed('Press this CD').disabled).toBe(false);
    expect(buttonNamed('Back to Vault')).toBeUndefined();
    expect(written()).toEqual([]);

    answers.export_audio = () => null;
    await click(buttonNamed('Press this CD'));
    await settle();
    expect($('.deck-message')).toBeNull();
    expect($('h1').textContent).toBe('CD pressed.');
    await click(buttonNamed('Back to Vault'));
    expect(container.querySelectorAll('.cd-tile')).toHaveLength(1);
  });

  // A CD outside the data folder would be gone at the next start: no file
  // goes to the working folder, and the deck says why.
  it.each([
    ['a failed lookup of the data folder', rejects('could not resolve platform data dir'), 'could not resolve platform data dir'],
    ['no data folder', () => '', 'the data folder could not be found'],
  ])('%s presses no CD and says why', async (_, answer, reason) => {
    answers.app_data_dir = answer;
    await pressAfterJam();
    expect(names()).toEqual(['app_data_dir']);
    expect(warn).toHaveBeenCalledWith('[jam] press CD export failed:', reason);
    expect($('.deck-message.error').textContent).toBe(`Couldn’t press this CD: ${reason}`);
    expect($('h1').textContent).toBe('Your jam is ready.');
    expect(buttonNamed('Press this CD').disabled).toBe(false);
  });

  it('a CD whose index cannot be written is not pressed: the deck says it could not be kept and why', async () => {
    answers.write_text_file = rejects('write error: No space left on device');
    await pressAfterJam();
    expect(names()).toEqual(['app_data_dir', 'export_audio', 'write_text_file']);
    expect($('.deck-message.error').textContent).toBe('Couldn’t keep this CD: write error: No space left on device');
    expect($('h1').textContent).toBe('Your jam is ready.');
    expect($('.deck-serial')).toBeNull();
    expect(buttonNamed('Press this CD').disabled).toBe(false);
    await click($('[data-tab=vault]'));
    expect(container.querySelectorAll('.cd-tile')).toHaveLength(0);
  });

  it('of two presses at once whose first cannot be kept, the index lists only the second', async () => {
    await makeJam();
    let fail;
    answers.write_text_file = () => new Promise((_, reject) => (fail = reject));
    sent.length = 0;
    const press = buttonNamed('Press this CD');
    await click(press);
    await click(press);
    await settle();
    answers.write_text_file = () => null;
    await act(async () => fail('write error: disk full'));
    await settle();
    const lists = written().map((w) => JSON.parse(w.contents).cds.length);
    expect(lists).toEqual([1, 1]);
    expect($('h1').textContent).toBe('CD pressed.');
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

describe('pressed CDs kept from an earlier run', () => {
  const FOLDER = '/home/dj/.local/share/corvane';
  const INDEX = `${FOLDER}/pressed-cds.json`;
  const cd = (serial, title) => ({
    id: serial,
    serial,
    title,
    songIds: ['11', '12'],
    cassetteId: 'luna',
    cover: 'assets/cassettes/purple.png',
    templateId: 'neon-disc',
    createdAtIso: '2026-01-02T03:04:05.000Z',
  });
  const tiles = () =>
    [...container.querySelectorAll('.cd-tile')].map((t) => [t.querySelector('.tile-name').textContent, t.dataset.cd]);
  const written = () => sent.filter((s) => s.name === 'write_text_file').map((s) => s.args);

  // Starts the page on an index of `listed` whose files are `onDisk`.
  async function startWith(listed, onDisk) {
    answers.exists = ({ path }) => path === INDEX || onDisk.some((serial) => path === `${FOLDER}/${serial}.wav`);
    answers.read_text_file = () => JSON.stringify({ cds: listed });
    window.location.hash = '#vault';
    await mountShell();
  }

  it('come back into the Vault in pressing order, and the index is not written again', async () => {
    await startWith([cd('CV-CD-AAAAAA', 'One × Two'), cd('CV-CD-BBBBBB', 'Three × Four')], ['CV-CD-AAAAAA', 'CV-CD-BBBBBB']);
    expect(tiles()).toEqual([
      ['One × Two', 'CV-CD-AAAAAA'],
      ['Three × Four', 'CV-CD-BBBBBB'],
    ]);
    expect(written()).toEqual([]);
  });

  it('a CD whose file is gone, or an entry that is no CD of ours, is dropped and the index written without it', async () => {
    const traversal = { ...cd('CV-CD-AAAAAA', 'Sneaky'), id: '../../x', serial: '../../x' };
    await startWith(
      [cd('CV-CD-AAAAAA', 'Kept'), cd('CV-CD-GONE00', 'Deleted'), traversal, 'junk', cd('CV-CD-CCCCCC', 'Also kept')],
      ['CV-CD-AAAAAA', 'CV-CD-CCCCCC'],
    );
    expect(tiles()).toEqual([
      ['Kept', 'CV-CD-AAAAAA'],
      ['Also kept', 'CV-CD-CCCCCC'],
    ]);
    // No file of the unknown entry was looked for.
    expect(sent.some((s) => s.name === 'exists' && s.args.path.includes('..'))).toBe(false);
    expect(written()).toHaveLength(1);
    expect(JSON.parse(written()[0].contents).cds.map((c) => c.serial)).toEqual(['CV-CD-AAAAAA', 'CV-CD-CCCCCC']);
  });

  it('an index that is no list of CDs is kept aside, the Vault says so, and new CDs start a new list', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date('2026-12-17T21:30:05.123Z'));
    for (const text of ['{"cds": [', '{"discs": []}']) {
      sent.length = 0;
      answers.exists = () => true;
      answers.read_text_file = () => text;
      window.location.hash = '#vault';
      await mountShell();
      const aside = `${FOLDER}/pressed-cds.unreadable-2026-12-17T21-30-05-123Z.json`;
      expect(written()).toEqual([{ path: aside, contents: text }]);
      expect($('[data-vault=notice]').textContent).toMatch(
        /^Your list of pressed CDs couldn’t be read \(.+\)\. It was kept as pressed-cds\.unreadable-2026-12-17T21-30-05-123Z\.json; new CDs start a new list\.$/,
      );
      expect($('.empty-note').textContent).toBe('No CDs yet — make a jam and press one. It’s yours to keep + share.');
      await act(async () => root.unmount());
      container.remove();
    }
    expect(warn).toHaveBeenCalledWith('[vault] pressed CDs unreadable:', expect.any(SyntaxError));
    root = undefined;
    container = undefined;
    vi.useRealTimers();
  });

  it('an index whose text cannot be read, or not be kept aside, is left as it is and no CD is written over it', async () => {
    for (const [read, write] of [
      [rejects('read error: Input/output error'), () => null],
      [() => '{"cds": [', rejects('write error: Read-only file system')],
    ]) {
      answers.exists = ({ path }) => path === INDEX;
      answers.read_text_file = read;
      answers.write_text_file = write;
      window.location.hash = '#vault';
      await renderShell();
      expect($('[data-vault=notice]').textContent).toMatch(
        /^Your list of pressed CDs couldn’t be read \(.+\)\. It was left as it is, and no new CD can be kept until it can be read\.$/,
      );
      await click($('[data-tab=jam]'));
      await pickAndMake(['12', '11'], 'drift');
      sent.length = 0;
      await click(buttonNamed('Press this CD'));
      await settle();
      expect(written()).toEqual([]);
      expect($('.deck-message.error').textContent).toMatch(
        /^Couldn’t keep this CD: the list of pressed CDs couldn’t be read \(.+\) and was left as it is, so no CD can be added to it$/,
      );
      expect($('h1').textContent).toBe('Your jam is ready.');
      await act(async () => root.unmount());
      container.remove();
      root = undefined;
      container = undefined;
    }
  });

  it('a CD pressed now is listed after the kept ones', async () => {
    await startWith([cd('CV-CD-AAAAAA', 'Old × Jam')], ['CV-CD-AAAAAA']);
    await click($('[data-tab=jam]'));
    await pickAndMake(['12', '11'], 'drift');
    await click(buttonNamed('Press this CD'));
    await settle();
    expect(JSON.parse(written().at(-1).contents).cds.map((c) => c.title)).toEqual(['Old × Jam', 'Glass Hour × Neon Rain']);
  });

  it('a click on a CD plays its file; a second click stops it and lets its audio go', async () => {
    const released = [];
    vi.spyOn(URL, 'revokeObjectURL').mockImplementation((url) => released.push(url));
    const play = vi.spyOn(HTMLMediaElement.prototype, 'play').mockResolvedValue(undefined);
    vi.spyOn(HTMLMediaElement.prototype, 'pause').mockImplementation(() => {});
    const load = vi.spyOn(HTMLMediaElement.prototype, 'load').mockImplementation(() => {});
    const reads = [];
    readFile = (path) => {
      reads.push(path);
      return Promise.resolve(new Uint8Array([82, 73, 70, 70]));
    };
    URL.createObjectURL.mockReturnValue('blob:cd');
    await startWith([cd('CV-CD-AAAAAA', 'One × Two')], ['CV-CD-AAAAAA']);
    const tile = $('[data-cd=CV-CD-AAAAAA]');
    await click(tile);
    await settle();
    expect(reads).toEqual([`${FOLDER}/CV-CD-AAAAAA.wav`]);
    const audio = container.querySelector('audio');
    expect(audio.getAttribute('src')).toBe('blob:cd');
    // Started by the player's "canplay", which this test's DOM fires at once.
    expect(play).toHaveBeenCalledTimes(1);
    expect(tile.classList.contains('playing')).toBe(true);
    expect(tile.getAttribute('aria-pressed')).toBe('true');
    // The player held no source before, so it was not reloaded: this web
    // view's player was seen to fail a source set just after such a load.
    expect(load).not.toHaveBeenCalled();

    await click(tile);
    expect(tile.classList.contains('playing')).toBe(false);
    expect(audio.getAttribute('src')).toBeNull();
    expect(load.mock.contexts).toEqual([audio]);
    expect(released).toEqual(['blob:cd']);
  });

  it('a CD whose file is gone says so, naming the CD, and its tile does not play', async () => {
    readFile = () => Promise.reject('read error: No such file or directory');
    await startWith([cd('CV-CD-AAAAAA', 'One × Two')], ['CV-CD-AAAAAA']);
    // Deleted while the program runs.
    answers.exists = () => false;
    const tile = $('[data-cd=CV-CD-AAAAAA]');
    await click(tile);
    await settle();
    expect(tile.classList.contains('playing')).toBe(false);
    expect(tile.getAttribute('aria-pressed')).toBe('false');
    expect($('[data-vault=player]').textContent).toBe(
      'Corvane couldn’t find the file of “One × Two” — it may have been moved or deleted.',
    );
    expect(container.querySelector('audio').hasAttribute('src')).toBe(false);
  });

  it('a CD the player fails stops and says so', async () => {
    vi.spyOn(HTMLMediaElement.prototype, 'play').mockResolvedValue(undefined);
    vi.spyOn(HTMLMediaElement.prototype, 'pause').mockImplementation(() => {});
    vi.spyOn(HTMLMediaElement.prototype, 'load').mockImplementation(() => {});
    URL.createObjectURL.mockReturnValue('blob:cd');
    await startWith([cd('CV-CD-AAAAAA', 'One × Two')], ['CV-CD-AAAAAA']);
    const tile = $('[data-cd=CV-CD-AAAAAA]');
    await click(tile);
    await settle();
    expect(tile.classList.contains('playing')).toBe(true);
    await act(async () => container.querySelector('audio').dispatchEvent(new Event('error')));
    expect(tile.classList.contains('playing')).toBe(false);
    expect($('[data-vault=player]').textContent).toBe('Couldn’t play “One × Two”.');
  });

  it('leaving the Vault stops the CD that plays and lets its audio go', async () => {
    const released = [];
    vi.spyOn(URL, 'revokeObjectURL').mockImplementation((url) => released.push(url));
    vi.spyOn(HTMLMediaElement.prototype, 'pause').mockImplementation(() => {});
    vi.spyOn(HTMLMediaElement.prototype, 'load').mockImplementation(() => {});
    URL.createObjectURL.mockReturnValue('blob:cd');
    await startWith([cd('CV-CD-AAAAAA', 'One × Two')], ['CV-CD-AAAAAA']);
    await click($('[data-cd=CV-CD-AAAAAA]'));
    await settle();
    await click($('[data-tab=discover]'));
    expect(released).toEqual(['blob:cd']);
  });

  it('a CD clicked while the one before still fetches plays at once on a new player; the old one is let go once its fetch stops', async () => {
    // NETWORK_LOADING, then NETWORK_IDLE.
    let networkState = 2;
    vi.spyOn(HTMLMediaElement.prototype, 'networkState', 'get').mockImplementation(() => networkState);
    const play = vi.spyOn(HTMLMediaElement.prototype, 'play').mockResolvedValue(undefined);
    vi.spyOn(HTMLMediaElement.prototype, 'pause').mockImplementation(() => {});
    const load = vi.spyOn(HTMLMediaElement.prototype, 'load').mockImplementation(() => {});
    URL.createObjectURL.mockReturnValueOnce('blob:cd-1').mockReturnValueOnce('blob:cd-2');
    await startWith([cd('CV-CD-AAAAAA', 'One × Two'), cd('CV-CD-BBBBBB', 'Three × Four')], ['CV-CD-AAAAAA', 'CV-CD-BBBBBB']);
    await click($('[data-cd=CV-CD-AAAAAA]'));
    await settle();
    const first = container.querySelector('audio');
    expect(first.getAttribute('src')).toBe('blob:cd-1');

    await click($('[data-cd=CV-CD-BBBBBB]'));
    await settle();
    const second = container.querySelector('audio');
    expect(second).not.toBe(first);
    expect(second.getAttribute('src')).toBe('blob:cd-2');
    expect(play.mock.contexts).toEqual([first, second]);
    expect($('[data-cd=CV-CD-BBBBBB]').classList.contains('playing')).toBe(true);
    // The first player, still fetching, keeps its source until it stops.
    expect(load).not.toHaveBeenCalled();
    expect(first.getAttribute('src')).toBe('blob:cd-1');

    networkState = 1;
    await act(async () => first.dispatchEvent(new Event('suspend')));
    await settle();
    expect(load.mock.contexts).toEqual([first]);
    expect(first.getAttribute('src')).toBeNull();
    expect(second.getAttribute('src')).toBe('blob:cd-2');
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

  it('the export rejects with the back end’s text', async () => {
    answers.app_data_dir = () => 'rel';
    answers.export_audio = rejects('Export error: disk full');
    await expect(exportPressedCd('CV-CD-AAAAAA')).rejects.toBe('Export error: disk full');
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
