// The studio against a bridge that records every command, dialog and file
// write and answers from a table: the stem overrides and cuts a render
// sends, the exports' roads from dialog to message line, cancelled dialogs,
// failures with their prefixes, the loop region, and the pure rules beneath.
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { mount, unmount } from './support/mount.js';
import * as recording from './support/recordingBridge.js';

vi.mock('../../web/src/bridge.js', () => import('./support/recordingBridge.js'));

// A stand-in muxer: the codecs it can encode, and each output it made with
// its track's settings and every frame's timestamp and duration.  The
// encoded clip holds one byte per frame.
const muxer = vi.hoisted(() => ({ codecs: [], outputs: [] }));
vi.mock('mediabunny', () => ({
  canEncodeVideo: async (codec, options) => muxer.codecs.includes(codec) && options.width === 640 && options.height === 640,
  BufferTarget: class {
    buffer = null;
  },
  WebMOutputFormat: class {},
  CanvasSource: class {
    constructor(canvas, config) {
      Object.assign(this, { canvas, config, frames: [] });
    }
    async add(timestamp, duration) {
      this.frames.push([timestamp, duration]);
    }
  },
  Output: class {
    constructor({ format, target }) {
      Object.assign(this, { format, target, started: false });
      muxer.outputs.push(this);
    }
    addVideoTrack(source, options) {
      this.track = { source, options };
    }
    async start() {
      this.started = true;
    }
    async finalize() {
      this.target.buffer = new Uint8Array(this.track.source.frames.length).buffer;
    }
    async cancel() {}
  },
}));

const { StudioView } = await import('../../web/src/ui/StudioView.jsx');
const mix = await import('../../web/src/studio/studioMix.js');
const { discRecorder } = await import('../../web/src/studio/discVideo.js');
const { baselineDna } = await import('../../web/src/disc/discDna.js');

const { answers, sent } = recording;
globalThis.IS_REACT_ACT_ENVIRONMENT = true;

const DNA = baselineDna({ title: 'Glass Hour', bpm: 128, camelot: '11B' }, { title: 'Neon Rain', bpm: 124, camelot: '8A' });
const BASE = { duration_secs: 14, curve: 's-curve', dj_style: 'echo', beat_align: false };
const TITLES = ['Glass/Hour', 'Neon Rain'];
const FILE_BASE = 'Glass_Hour-x-Neon_Rain';
const rejects = (text) => () => Promise.reject(text);

let objectUrls;
let onClose;

beforeEach(() => {
  recording.resetBridge();
  Object.assign(answers, {
    stems_status: () => ({ available: true, bin: '/usr/bin/demucs' }),
    render_with_stems: () => ({ exit_time: 90 }),
    get_crossfade_audio: () => '/tmp/cv/preview.wav',
    read_file: () => new Uint8Array([82, 73, 70, 70]),
    save_dialog: ({ defaultPath }) => '/home/dj/Music/' + defaultPath,
    folder_dialog: () => '/home/dj/stems',
    // A folder without stem files.
    exists: () => false,
    export_audio: ({ path }) => 'Saved to ' + path,
    export_mp3: ({ path }) => 'Saved to ' + path,
    export_stems: () => 8,
    write_file: () => null,
  });
  objectUrls = 0;
  vi.spyOn(URL, 'createObjectURL').mockImplementation(() => `blob:shaped-${++objectUrls}`);
  vi.spyOn(URL, 'revokeObjectURL').mockImplementation(() => {});
  onClose = vi.fn();
});

afterEach(async () => {
  await unmount();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

// The studio is laid over the whole page, outside the app's own element.
const $ = (selector) => document.querySelector(`[data-overlay=studio] ${selector}`);
const $$ = (selector) => [...document.querySelectorAll(`[data-overlay=studio] ${selector}`)];
const settle = () => act(async () => new Promise((resolve) => setTimeout(resolve, 0)));
// Lets timers and promises run until `check` passes (at most 5 s), so that a
// slow, busy machine does not fail a test that a fixed wait would.
async function until(check) {
  const end = Date.now() + 5000;
  for (;;) {
    try {
      return check();
    } catch (err) {
      if (Date.now() > end) throw err;
    }
    await act(async () => new Promise((resolve) => setTimeout(resolve, 10)));
  }
}
const exported = () => until(() => expect(message().textContent).not.toMatch(/^Exporting/));
async function click(element) {
  expect(element, 'element to click').toBeTruthy();
  await act(async () => element.click());
}
const row = (stem) => $(`[data-stem=${stem}]`);
// The player has loaded enough of its source to play, as a web view says.
const canPlay = () => act(async () => $('audio').dispatchEvent(new Event('canplay')));
const toggle = (stem, which) => click(row(stem).querySelector(`[data-toggle=${which}]`));
const message = () => $('[data-studio=message]');
const since = (mark) => sent.slice(mark);

async function openStudio(props = {}) {
  await mount(<StudioView dna={DNA} baseOptions={BASE} sources={TITLES} initialAudioUrl="blob:jam" onClose={onClose} {...props} />);
  await settle();
}

// Sets a range or checkbox input the way a user's drag or click does.
async function setInput(input, value) {
  const proto = Object.getPrototypeOf(input);
  await act(async () => {
    if (input.type === 'checkbox') {
      input.click();
      return;
    }
    Object.getOwnPropertyDescriptor(proto, 'value').set.call(input, String(value));
    input.dispatchEvent(new Event('input', { bubbles: true }));
  });
}

describe('opening and closing', () => {
  it('asks for the stem separator; without one the setup box shows until a re-check finds it', async () => {
    answers.stems_status = () => ({ available: false, bin: 'demucs' });
    await openStudio();
    expect(sent).toEqual([{ name: 'stems_status' }]);
    expect($('[data-studio=setup]').textContent).toBe(
      'One-time setup to unlock the stem mixer' +
        'Stems split your song into drums · bass · vocals · melody using Demucs, a free tool that isn’t installed yet. ' +
        'In a terminal: install pipx with sudo apt install pipx, then run pipx install demucs. Then hit Re-check. ' +
        'Everything else — make a CD, export audio & video — works right now without it.' +
        'Re-check',
    );
    // Commands that Debian 12 takes as they are (its Python refuses a bare
    // pip install), each shown as one to copy.
    expect([...document.querySelectorAll('[data-studio=setup] code')].map((c) => c.textContent)).toEqual([
      'sudo apt install pipx',
      'pipx install demucs',
    ]);
    answers.stems_status = () => ({ available: true, bin: '/usr/bin/demucs' });
    await click($('[data-studio=setup] button'));
    await settle();
    expect(sent).toEqual([{ name: 'stems_status' }, { name: 'stems_status' }]);
    expect($('[data-studio=setup]')).toBeNull();
  });

  it('a failing status check counts as no separator', async () => {
    answers.stems_status = rejects('Command stems_status not found');
    await openStudio();
    expect($('[data-studio=setup]')).toBeTruthy();
  });

  it('shows the disc, the titles and the jam’s preview; "← Back to CD" closes it', async () => {
    await openStudio();
    expect($('.studio-title').textContent).toBe('Shape your jam');
    expect($('.studio-sources').textContent).toBe('Glass/Hour × Neon Rain');
    expect($('.flat-disc').style.width).toBe('300px');
    expect($('audio').getAttribute('src')).toBe('blob:jam');
    expect($('.studio-play').disabled).toBe(false);
    expect($$('.stem-name').map((n) => n.textContent)).toEqual(['Vocals', 'Drums', 'Bass', 'Melody']);
    expect($('.studio-heading').textContent).toBe('Stem mixer · real Demucs separation');
    expect($$('.export-btn').map((b) => [b.querySelector('.export-label').textContent, b.querySelector('.export-desc').textContent])).toEqual([
      ['Audio · WAV', 'Lossless stereo of the shaped mix'],
      ['Audio · MP3', 'Compressed (needs ffmpeg)'],
      ['CD · Image', 'The DNA disc as a PNG'],
      ['CD · Video', 'A spinning-disc clip (mp4/webm)'],
      ['Stems · 8× WAV', 'The separated drums/bass/vocals/melody'],
    ]);
    await click([...document.querySelectorAll('[data-overlay=studio] button')].find((b) => b.textContent === '← Back to CD'));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('without a preview the play button is disabled', async () => {
    await openStudio({ initialAudioUrl: undefined });
    expect($('.studio-play').disabled).toBe(true);
    expect($('audio').hasAttribute('src')).toBe(false);
  });
});

describe('the mixer', () => {
  it('shows level, pan, mute and solo per stem and marks changes pending', async () => {
    await openStudio();
    const vocals = row('vocals');
    expect([...vocals.querySelectorAll('.stem-value')].map((v) => v.textContent)).toEqual(['100%', 'C']);
    expect(vocals.querySelector('.stem-pan').title).toBe('Pan L↔R');
    expect($('.studio-note').textContent).toBe('Mute/solo/level/pan each stem · re-roll for a new cut');
    await setInput(vocals.querySelector('.stem-level'), '1.35');
    await setInput(vocals.querySelector('.stem-pan'), '-0.3');
    expect([...vocals.querySelectorAll('.stem-value')].map((v) => v.textContent)).toEqual(['135%', 'L30']);
    await toggle('vocals', 'mute');
    expect(vocals.classList.contains('muted')).toBe(true);
    expect(vocals.querySelector('[data-toggle=mute]').classList.contains('on')).toBe(true);
    expect(vocals.querySelector('[data-toggle=solo]').classList.contains('on')).toBe(false);
    expect($('.studio-note').textContent).toBe('Changes pending — re-blend');
  });

  it('Apply renders the first cut with the base options and the overrides, then plays the new preview', async () => {
    await openStudio();
    const play = vi.spyOn(HTMLMediaElement.prototype, 'play').mockResolvedValue(undefined);
    await toggle('drums', 'solo');
    await setInput(row('drums').querySelector('.stem-level'), '0.8');
    await setInput(row('bass').querySelector('.stem-pan'), '0.5');
    let finish;
    answers.render_with_stems = () => new Promise((resolve) => (finish = resolve));
    const apply = $('[data-studio=apply]');
    expect(apply.textContent).toBe('Apply stems');
    await click(apply);
    expect(apply.textContent).toBe('Working…');
    expect(apply.disabled).toBe(true);
    expect($('[data-studio=reroll]').disabled).toBe(true);
    expect($('.studio-note').textContent).toBe('Separating stems… (~30s first time)');
    await act(async () => finish({ exit_time: 90 }));
    await settle();
    expect(since(1)).toEqual([
      {
        name: 'render_with_stems',
        args: {
          options: {
            duration_secs: 8,
            curve: 'equal-power',
            dj_style: 'echo',
            beat_align: false,
            stem_overrides: {
              enabled: true,
              vocals: { gain: 0, pan: 0 },
              drums: { gain: 0.8, pan: 0 },
              bass: { gain: 0, pan: 0.5 },
              other: { gain: 0, pan: 0 },
            },
          },
        },
      },
      { name: 'get_crossfade_audio' },
    ]);
    expect($('audio').getAttribute('src')).toBe('blob:shaped-1');
    expect(apply.textContent).toBe('Re-blend');
    expect(apply.disabled).toBe(true);
    expect($('.studio-note').textContent).toBe('Mute/solo/level/pan each stem · re-roll for a new cut');
    expect(play).not.toHaveBeenCalled();
    await canPlay();
    expect(play).toHaveBeenCalledTimes(1);

    // The next change re-enables it, and the render is now a re-blend.
    await toggle('drums', 'mute');
    expect(apply.disabled).toBe(false);
    answers.render_with_stems = () => new Promise((resolve) => (finish = resolve));
    await click(apply);
    expect($('.studio-note').textContent).toBe('Re-blending…');
    await act(async () => finish({}));
    await settle();
    // A soloed stem that is also muted is silent too.
    expect(sent.filter((s) => s.name === 'render_with_stems')[1].args.options.stem_overrides.drums).toEqual({ gain: 0, pan: 0 });
    // The studio's own previous preview is let go; the jam's is the deck's.
    expect(URL.revokeObjectURL.mock.calls).toEqual([['blob:shaped-1']]);
  });

  it('plays a render’s preview once it is on the player, and a preview at the same URL after loading it afresh', async () => {
    const events = [];
    vi.spyOn(HTMLMediaElement.prototype, 'play').mockImplementation(function play() {
      events.push(['play', this.getAttribute('src')]);
      return Promise.resolve();
    });
    vi.spyOn(HTMLMediaElement.prototype, 'load').mockImplementation(function load() {
      events.push(['load', this.getAttribute('src')]);
    });
    await openStudio();
    await click($('[data-studio=apply]'));
    await settle();
    // Not before the player can play the new preview.
    expect(events).toEqual([]);
    await canPlay();
    expect(events).toEqual([['play', 'blob:shaped-1']]);

    // Where the file cannot be read the preview is the same file's asset
    // URL every time: the player must fetch it again to hear the new mix.
    delete answers.read_file;
    for (let i = 0; i < 2; i += 1) {
      await click($('[data-studio=reroll]'));
      await settle();
      await canPlay();
    }
    // A later canplay (after a seek, say) plays nothing by itself.
    await canPlay();
    expect(events).toEqual([
      ['play', 'blob:shaped-1'],
      ['play', '/__local__/tmp/cv/preview.wav'],
      ['load', '/__local__/tmp/cv/preview.wav'],
      ['play', '/__local__/tmp/cv/preview.wav'],
    ]);
  });

  it('Re-roll steps through the five cuts and wraps to the first', async () => {
    await openStudio();
    for (let i = 0; i < 5; i += 1) {
      await click($('[data-studio=reroll]'));
      await settle();
    }
    const cuts = sent
      .filter((s) => s.name === 'render_with_stems')
      .map(({ args: { options } }) => [options.duration_secs, options.curve]);
    expect(cuts).toEqual([
      [4, 'linear'],
      [12, 's-curve'],
      [6, 'equal-power'],
      [16, 's-curve'],
      [8, 'equal-power'],
    ]);
  });

  it('shows the re-roll label while it renders', async () => {
    await openStudio();
    answers.render_with_stems = () => new Promise(() => {});
    await click($('[data-studio=reroll]'));
    expect($('.studio-note').textContent).toBe('Re-rolling the cut…');
  });

  it('a failed render reaches the message line as an error and leaves the view usable', async () => {
    await openStudio();
    answers.render_with_stems = rejects('Stem mixing needs the original audio files — re-import the songs and try again.');
    await click($('[data-studio=apply]'));
    await settle();
    expect(message().textContent).toBe(
      'Couldn’t re-blend: Stem mixing needs the original audio files — re-import the songs and try again.',
    );
    expect(message().classList.contains('error')).toBe(true);
    expect(sent.map((s) => s.name)).not.toContain('get_crossfade_audio');
    expect($('audio').getAttribute('src')).toBe('blob:jam');
    expect($('[data-studio=apply]').textContent).toBe('Apply stems');
    expect($('[data-studio=apply]').disabled).toBe(false);
  });
});

describe('the loop region', () => {
  it('jumps back to the loop start at the loop end, only while on', async () => {
    await openStudio();
    const audio = $('audio');
    Object.defineProperty(audio, 'duration', { configurable: true, get: () => 200 });
    let position = 150;
    Object.defineProperty(audio, 'currentTime', { configurable: true, get: () => position, set: (v) => (position = v) });
    await setInput($('.loop-start'), '0.25');
    await setInput($('.loop-end'), '0.7');
    expect($('.arrange-region').style.left).toBe('25%');
    expect($('.arrange-region').style.width).toBe('45%');
    await act(async () => audio.dispatchEvent(new Event('timeupdate')));
    expect(position).toBe(150); // the loop is off
    await setInput($('.loop-toggle input'), true);
    await act(async () => audio.dispatchEvent(new Event('timeupdate')));
    expect(position).toBe(50);
    await act(async () => audio.dispatchEvent(new Event('timeupdate')));
    expect(position).toBe(50);
  });

  it('keeps start and end at least 0.05 apart', async () => {
    await openStudio();
    await setInput($('.loop-end'), '0.4');
    await setInput($('.loop-start'), '0.9');
    expect(Number($('.loop-start').value)).toBe(0.35);
    await setInput($('.loop-end'), '0.1');
    expect(Number($('.loop-end').value)).toBe(0.4);
    expect([...$$('.arrange-mark')].map((m) => [m.textContent, m.style.left])).toEqual([
      ['Intro', '0%'],
      ['Loop', '33.3333%'],
      ['Drop', '66.6667%'],
    ]);
  });
});

const exportButton = (kind) => $(`[data-export=${kind}]`);
const exportAndSettle = async (kind) => {
  await click(exportButton(kind));
  await settle();
};

// The WebM video, `bytes` long, went to the file the dialog offered, and
// the message says where.
const expectWebmWritten = (bytes) => {
  const path = `/home/dj/Music/${FILE_BASE}-cd.webm`;
  expect(since(1)).toEqual([
    { name: 'save_dialog', args: { defaultPath: `${FILE_BASE}-cd.webm`, filter: { name: 'WEBM', extensions: ['webm'] } } },
    { name: 'write_file', args: { path, bytes } },
  ]);
  expect(message().textContent).toBe(`CD video (webm) → ${path}`);
};

describe('exports', () => {
  it('WAV: the save dialog proposes the base name, the back end writes it, the message names the path', async () => {
    await openStudio();
    let choose;
    answers.save_dialog = () => new Promise((resolve) => (choose = resolve));
    const mark = sent.length;
    await click(exportButton('wav'));
    expect(message().textContent).toBe('Exporting WAV…');
    expect($$('.export-btn').every((b) => b.disabled)).toBe(true);
    await act(async () => choose('/home/dj/Music/mix.wav'));
    await settle();
    expect(since(mark)).toEqual([
      { name: 'save_dialog', args: { defaultPath: `${FILE_BASE}.wav`, filter: { name: 'WAV', extensions: ['wav'] } } },
      { name: 'export_audio', args: { path: '/home/dj/Music/mix.wav' } },
    ]);
    expect(message().textContent).toBe('WAV → /home/dj/Music/mix.wav');
    expect(message().classList.contains('error')).toBe(false);
    expect($$('.export-btn').some((b) => b.disabled)).toBe(false);
  });

  it('MP3: a failure reaches the message line with its prefix', async () => {
    answers.export_mp3 = rejects('ffmpeg not found — install it, or export WAV instead');
    await openStudio();
    await exportAndSettle('mp3');
    expect(since(1)).toEqual([
      { name: 'save_dialog', args: { defaultPath: `${FILE_BASE}.mp3`, filter: { name: 'MP3', extensions: ['mp3'] } } },
      { name: 'export_mp3', args: { path: `/home/dj/Music/${FILE_BASE}.mp3` } },
    ]);
    expect(message().textContent).toBe('MP3 export failed: ffmpeg not found — install it, or export WAV instead');
    expect(message().classList.contains('error')).toBe(true);
  });

  it('a cancelled dialog sends nothing more and leaves the last message as it was', async () => {
    answers.export_mp3 = rejects('No mix generated yet');
    await openStudio();
    await exportAndSettle('mp3');
    answers.save_dialog = () => null;
    answers.folder_dialog = () => null;
    await click($('[data-studio=apply]'));
    await settle();
    const before = message().textContent;
    const mark = sent.length;
    for (const kind of ['wav', 'png', 'stems']) {
      await exportAndSettle(kind);
    }
    expect(since(mark).map((s) => s.name)).toEqual(['save_dialog', 'save_dialog', 'folder_dialog']);
    expect(message().textContent).toBe(before);
    expect($$('.export-btn').some((b) => b.disabled)).toBe(false);
  });

  it('PNG: the painted label is written to the chosen path', async () => {
    vi.spyOn(HTMLCanvasElement.prototype, 'toBlob').mockImplementation(function (done, type) {
      done(new Blob([new Uint8Array(5)], { type }));
    });
    await openStudio();
    await exportAndSettle('png');
    const path = `/home/dj/Music/${FILE_BASE}-cd.png`;
    expect(since(1)).toEqual([
      { name: 'save_dialog', args: { defaultPath: `${FILE_BASE}-cd.png`, filter: { name: 'PNG', extensions: ['png'] } } },
      { name: 'write_file', args: { path, bytes: 5 } },
    ]);
    expect(HTMLCanvasElement.prototype.toBlob.mock.calls[0][1]).toBe('image/png');
    expect(message().textContent).toBe(`CD image → ${path}`);
  });

  it('PNG: a refused write is an image export failure', async () => {
    vi.spyOn(HTMLCanvasElement.prototype, 'toBlob').mockImplementation((done) => done(new Blob(['x'])));
    answers.write_file = rejects('forbidden path: /etc/cd.png');
    await openStudio();
    await exportAndSettle('png');
    expect(message().textContent).toBe('Image export failed: forbidden path: /etc/cd.png');
  });

  // Exports that cannot start fail at once, with no dialog asked for.
  it.each([
    [
      'video without a media recorder fails before any dialog',
      'mp4',
      () => vi.stubGlobal('MediaRecorder', undefined),
      'Video export failed: recording not supported here',
    ],
    [
      'video where the recorder cannot start fails before any dialog too',
      'mp4',
      () => {
        vi.stubGlobal(
          'MediaRecorder',
          class {
            static isTypeSupported = () => false;
            // As WebKitGTK without a recording back end: made, but refusing to start.
            start() {
              throw new DOMException('The MediaRecorder is unsupported on this platform', 'NotSupportedError');
            }
          },
        );
        fakeContext();
      },
      'Video export failed: recording not supported here',
    ],
    [
      'stems before any render: asks for a render first and opens no dialog',
      'stems',
      () => {},
      'Re-blend once first so the stems are separated.',
    ],
  ])('%s', async (_title, kind, arrange, text) => {
    arrange();
    await openStudio();
    await exportAndSettle(kind);
    expect(since(1)).toEqual([]);
    expect(message().textContent).toBe(text);
    expect(message().classList.contains('error')).toBe(true);
  });

  it('stems after a render: the folder dialog, then the back end copies them there', async () => {
    await openStudio();
    await click($('[data-studio=apply]'));
    await settle();
    const mark = sent.length;
    await exportAndSettle('stems');
    expect(since(mark).filter((c) => c.name !== 'exists')).toEqual([
      { name: 'folder_dialog' },
      { name: 'export_stems', args: { dir: '/home/dj/stems' } },
    ]);
    expect(message().textContent).toBe('8 stem files → /home/dj/stems');

    answers.export_stems = rejects('demucs: demucs is not installed');
    await exportAndSettle('stems');
    expect(message().textContent).toBe('Stem export failed: demucs: demucs is not installed');
  });

  it('stems into a folder with earlier stem files ask before replacing them; No leaves them', async () => {
    await openStudio();
    await click($('[data-studio=apply]'));
    await settle();
    const earlier = ['/home/dj/stems/A-drums.wav', '/home/dj/stems/B-melody.wav'];
    answers.exists = ({ path }) => earlier.includes(path);
    for (const [yes, last] of [
      [false, 'ask_dialog'],
      [true, 'export_stems'],
    ]) {
      answers.ask_dialog = () => yes;
      const mark = sent.length;
      await exportAndSettle('stems');
      const asked = since(mark);
      // All eight names are looked for in the chosen folder.
      expect(asked.filter((c) => c.name === 'exists').map((c) => c.args.path)).toEqual(
        mix.STEM_FILE_NAMES.map((name) => `/home/dj/stems/${name}`),
      );
      expect(asked.find((c) => c.name === 'ask_dialog').args).toEqual({
        title: 'Replace stem files?',
        message:
          'This folder already holds stem files of an earlier export (A-drums.wav, B-melody.wav). Do you want to replace them?',
        kind: 'warning',
      });
      expect(asked.at(-1).name).toBe(last);
      expect(message().textContent).toBe(yes ? '8 stem files → /home/dj/stems' : '');
    }
    expect(mix.STEM_FILE_NAMES).toEqual([
      'A-drums.wav', 'A-bass.wav', 'A-vocals.wav', 'A-melody.wav',
      'B-drums.wav', 'B-bass.wav', 'B-vocals.wav', 'B-melody.wav',
    ]);
  });

  it.each([
    ['wav', 'export_audio'],
    ['mp3', 'export_mp3'],
  ])('%s: an export started during a render writes the mix that render makes', async (kind, command) => {
    await openStudio();
    let finish;
    answers.render_with_stems = () => new Promise((resolve) => (finish = resolve));
    await click($('[data-studio=apply]'));
    const mark = sent.length;
    await exportAndSettle(kind);
    // The file is chosen at once; the back end is asked to write only after the render.
    expect(since(mark).map((c) => c.name)).toEqual(['save_dialog']);
    expect(message().textContent).toBe(`Exporting ${kind.toUpperCase()}…`);
    await act(async () => finish({ exit_time: 90 }));
    await settle();
    expect(since(mark - 1).map((c) => c.name)).toEqual(['render_with_stems', 'save_dialog', 'get_crossfade_audio', command]);
    expect(message().textContent).toBe(`${kind.toUpperCase()} → /home/dj/Music/${FILE_BASE}.${kind}`);
  });

  it('stems asked for during the first render wait for it, then go to the chosen folder', async () => {
    await openStudio();
    let finish;
    answers.render_with_stems = () => new Promise((resolve) => (finish = resolve));
    await click($('[data-studio=apply]'));
    const mark = sent.length;
    await exportAndSettle('stems');
    expect(since(mark)).toEqual([]);
    await act(async () => finish({ exit_time: 90 }));
    await settle();
    expect(since(mark).map((c) => c.name).filter((n) => n !== 'exists')).toEqual([
      'get_crossfade_audio',
      'folder_dialog',
      'export_stems',
    ]);
    expect(message().textContent).toBe('8 stem files → /home/dj/stems');
  });

  it('an export during a render that fails writes the mix from before', async () => {
    await openStudio();
    let fail;
    answers.render_with_stems = () => new Promise((_, reject) => (fail = reject));
    await click($('[data-studio=apply]'));
    await exportAndSettle('wav');
    await act(async () => fail('Song B not analyzed'));
    await settle();
    expect(sent.at(-1)).toEqual({ name: 'export_audio', args: { path: `/home/dj/Music/${FILE_BASE}.wav` } });
    expect(message().textContent).toBe(`WAV → /home/dj/Music/${FILE_BASE}.wav`);
  });

  it('an export and a render may run at once; the one that ends last holds the message line', async () => {
    await openStudio();
    let save;
    answers.save_dialog = () => new Promise((resolve) => (save = resolve));
    answers.render_with_stems = rejects('Song B not analyzed');
    await click(exportButton('wav'));
    expect($('[data-studio=apply]').disabled).toBe(false);
    await click($('[data-studio=apply]'));
    await settle();
    expect(message().textContent).toBe('Exporting WAV…');
    await act(async () => save('/m/x.wav'));
    await settle();
    expect(message().textContent).toBe('WAV → /m/x.wav');
  });
});

// A stand-in recorder: supports the listed types, hands out one empty and
// one real chunk of `bytes` bytes when stopped (only the empty one for 0),
// beginning with `head` (bytes of a container) when given.
function fakeRecorder(supported, bytes = 7, head = []) {
  return class {
    static isTypeSupported = (t) => supported.includes(t);
    static made = [];
    constructor(stream, options) {
      this.stream = stream;
      this.options = options;
      this.constructor.made.push(this);
    }
    start() {
      this.state = 'recording';
    }
    stop() {
      this.ondataavailable?.({ data: new Blob([]) });
      if (bytes > 0) {
        const chunk = new Uint8Array(bytes);
        chunk.set(head);
        this.ondataavailable?.({ data: new Blob([chunk]) });
      }
      this.onstop?.();
    }
  };
}

// Animation frames at the given times, run one after another.
function framesAt(times) {
  const queue = [...times];
  vi.stubGlobal('requestAnimationFrame', (callback) => {
    const at = queue.shift();
    if (at !== undefined) setTimeout(() => callback(at), 0);
    return 1;
  });
}

function fakeContext() {
  const calls = [];
  const stub = { addColorStop: () => {}, width: 10 };
  const ctx = new Proxy(
    {},
    {
      get: (_, name) => (...args) => {
        calls.push([name, ...args]);
        return stub;
      },
    },
  );
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(ctx);
  vi.spyOn(HTMLCanvasElement.prototype, 'captureStream').mockReturnValue({ fake: 'stream' });
  return calls;
}

describe('the disc video', () => {
  it('records WebM where MP4 is not supported and writes the chunks to the chosen file', async () => {
    const Recorder = fakeRecorder(['video/webm;codecs=vp9', 'video/webm']);
    vi.stubGlobal('MediaRecorder', Recorder);
    fakeContext();
    framesAt([1000, 2000, 3500, 5001]);
    await openStudio();
    await click(exportButton('mp4'));
    await exported();
    expectWebmWritten(7);
    expect(Recorder.made[0].options).toEqual({ mimeType: 'video/webm;codecs=vp9' });
  });

  it.each([
    ['the recorder makes MP4', () => vi.stubGlobal('MediaRecorder', fakeRecorder(['video/mp4'])), 'Exporting MP4 video…'],
    ['only the encoder makes WebM', () => {
      vi.stubGlobal('MediaRecorder', undefined);
      vi.stubGlobal('VideoEncoder', class {});
      muxer.codecs = ['vp9'];
    }, 'Exporting WebM video…'],
  ])('while the dialog is open the message names the container it writes: %s', async (_, setUp, text) => {
    setUp();
    fakeContext();
    let choose;
    answers.save_dialog = () => new Promise((resolve) => (choose = resolve));
    await openStudio();
    await click(exportButton('mp4'));
    await until(() => expect(choose).toBeTypeOf('function'));
    expect(message().textContent).toBe(text);
    await act(async () => choose(null));
    await settle();
    expect(message().textContent).toBe('');
  });

  // As a web view whose recorder takes an MP4 type yet writes WebM.
  it.each([
    ['WebM', [0x1a, 0x45, 0xdf, 0xa3], 'webm'],
    ['MP4', [0, 0, 0, 0x20, 0x66, 0x74, 0x79, 0x70], 'mp4'],
  ])('the dialog, the message and the file name follow the container the recorder writes: %s', async (_, head, ext) => {
    vi.stubGlobal('MediaRecorder', fakeRecorder(['video/mp4;codecs=avc1', 'video/webm'], 16, head));
    fakeContext();
    framesAt([1000, 5001]);
    let choose;
    answers.save_dialog = (args) => new Promise((resolve) => (choose = () => resolve('/home/dj/Music/' + args.defaultPath)));
    await openStudio();
    await click(exportButton('mp4'));
    await until(() => expect(choose).toBeTypeOf('function'));
    expect(message().textContent).toBe(ext === 'webm' ? 'Exporting WebM video…' : 'Exporting MP4 video…');
    await act(async () => choose());
    await exported();
    const path = `/home/dj/Music/${FILE_BASE}-cd.${ext}`;
    expect(since(1)[0]).toEqual({
      name: 'save_dialog',
      args: { defaultPath: `${FILE_BASE}-cd.${ext}`, filter: { name: ext.toUpperCase(), extensions: [ext] } },
    });
    expect(message().textContent).toBe(`CD video (${ext}) → ${path}`);
  });

  it('a recorder that records nothing fails the export and writes no file', async () => {
    // As WebKitGTK with the H.264 encoder but no element its encoder wrapper needs.
    vi.stubGlobal('MediaRecorder', fakeRecorder(['video/mp4;codecs=avc1'], 0));
    fakeContext();
    framesAt([1000, 5001]);
    await openStudio();
    await click(exportButton('mp4'));
    await exported();
    expect(since(1).map((call) => call.name)).toEqual(['save_dialog']);
    expect(message().textContent).toBe('Video export failed: recording not supported here');
    expect(message().classList.contains('error')).toBe(true);
  });

  it('turns the label once in 5 s on a 640 square and stops after 4 s', async () => {
    vi.stubGlobal('MediaRecorder', fakeRecorder([]));
    const calls = fakeContext();
    framesAt([100, 1350, 4100, 4200]);
    const label = document.createElement('canvas');
    const blob = await (await discRecorder(null)).record(label);
    expect(blob.type).toBe('video/webm');
    expect(blob.size).toBe(7);
    const rotations = calls.filter(([name]) => name === 'rotate').map(([, angle]) => angle);
    expect(rotations).toEqual([0, (1250 / 5000) * 2 * Math.PI]);
    expect(calls.filter(([name]) => name === 'drawImage').map((c) => c.slice(2))).toEqual([
      [0, 0, 640, 640],
      [0, 0, 640, 640],
    ]);
  });
});

describe('the disc video without a working recorder', () => {
  beforeEach(() => {
    muxer.codecs = ['vp9', 'vp8'];
    muxer.outputs.length = 0;
    vi.stubGlobal('VideoEncoder', class {});
  });

  it('encodes 4 s of the turning label at 30 frames a second into WebM and writes it', async () => {
    vi.stubGlobal('MediaRecorder', undefined);
    const calls = fakeContext();
    await openStudio();
    await click(exportButton('mp4'));
    await exported();
    expectWebmWritten(120);
    const [output] = muxer.outputs;
    const { source, options } = output.track;
    expect(options).toEqual({ frameRate: 30 });
    expect(source.config.codec).toBe('vp9');
    expect([source.canvas.width, source.canvas.height]).toEqual([640, 640]);
    expect(source.frames).toHaveLength(120);
    expect(source.frames[1]).toEqual([1 / 30, 1 / 30]);
    expect(source.frames[119][0]).toBeCloseTo(119 / 30, 12);
    // Frame i is the label turned by i/30 s of a 5 s turn, as the recorder draws it.
    // (The label's own painting turns the context too, before the frames.)
    const rotations = calls.filter(([name]) => name === 'rotate').map(([, angle]) => angle).slice(-120);
    expect(rotations[0]).toBe(0);
    expect(rotations[30]).toBeCloseTo((1000 / 5000) * 2 * Math.PI, 12);
    expect(rotations[119]).toBeCloseTo((119 / 30 / 5) * 2 * Math.PI, 12);
  });

  it('falls back to VP8, and to the encoder when the recorder cannot start', async () => {
    muxer.codecs = ['vp8'];
    vi.stubGlobal(
      'MediaRecorder',
      class {
        static isTypeSupported = () => true;
        start() {
          throw new Error('NotSupportedError');
        }
      },
    );
    fakeContext();
    await openStudio();
    await click(exportButton('mp4'));
    await exported();
    expect(muxer.outputs[0].track.source.config.codec).toBe('vp8');
    expect(message().textContent).toBe(`CD video (webm) → /home/dj/Music/${FILE_BASE}-cd.webm`);
  });

  it('an encoder of neither codec ends with "recording not supported here" before any dialog', async () => {
    muxer.codecs = ['avc'];
    vi.stubGlobal('MediaRecorder', undefined);
    await openStudio();
    await click(exportButton('mp4'));
    await exported();
    expect(since(1)).toEqual([]);
    expect(message().textContent).toBe('Video export failed: recording not supported here');
  });
});

describe('studio rules', () => {
  const ch = (change = {}) => ({ level: 1, muted: false, solo: false, pan: 0, ...change });
  const gains = (channels) => {
    const payload = mix.stemOverrides({ vocals: ch(), drums: ch(), bass: ch(), other: ch(), ...channels });
    return ['vocals', 'drums', 'bass', 'other'].map((s) => payload[s].gain);
  };

  it.each([
    ['nothing set', {}, [1, 1, 1, 1]],
    ['levels', { vocals: ch({ level: 1.5 }), other: ch({ level: 0.25 }) }, [1.5, 1, 1, 0.25]],
    ['a muted stem', { bass: ch({ muted: true, level: 0.7 }) }, [1, 1, 0, 1]],
    ['drums soloed', { drums: ch({ solo: true, level: 1.2 }) }, [0, 1.2, 0, 0]],
    ['two soloed', { drums: ch({ solo: true }), vocals: ch({ solo: true, level: 0.5 }) }, [0.5, 1, 0, 0]],
    ['soloed and muted', { drums: ch({ solo: true, muted: true }) }, [0, 0, 0, 0]],
  ])('gains with %s', (_, channels, expected) => {
    expect(gains(channels)).toEqual(expected);
  });

  it('sends only gain and pan, with the overrides enabled', () => {
    const payload = mix.stemOverrides({ ...mix.initialChannels(), other: ch({ pan: -0.4 }) });
    expect(payload).toEqual({
      enabled: true,
      vocals: { gain: 1, pan: 0 },
      drums: { gain: 1, pan: 0 },
      bass: { gain: 1, pan: 0 },
      other: { gain: 1, pan: -0.4 },
    });
  });

  it('re-rolls from the fifth cut back to the first', () => {
    expect([0, 1, 2, 3, 4].map(mix.nextCutIndex)).toEqual([1, 2, 3, 4, 0]);
    expect(mix.studioCuts[mix.nextCutIndex(4)]).toEqual({ duration_secs: 8, curve: 'equal-power' });
  });

  it.each([
    ['Glass/Hour', 'Neon Rain', 'Glass_Hour-x-Neon_Rain'],
    ['AC / DC', 'a_b-c', 'AC_DC-x-a_b-c'],
    ['Café del Mar', '¿Qué?', 'Caf_del_Mar-x-_Qu_'],
    ['x'.repeat(50), 'y'.repeat(20), 'x'.repeat(50) + '-x-' + 'y'.repeat(7)],
  ])('file-name base of %j and %j', (a, b, expected) => {
    expect(mix.exportBase(a, b)).toBe(expected);
    expect(mix.exportBase(a, b).length).toBeLessThanOrEqual(60);
  });

  it.each([
    // [start asked, end, start kept]
    [0.5, 1, 0.5],
    [0.97, 1, 0.95],
    [0.5, 0.52, 0.47],
    [0.3, 0.35, 0.3],
    [0.04, 0.05, 0],
  ])('loop start %f with end %f stays %f', (value, end, kept) => {
    expect(mix.clampLoopStart(value, end)).toBe(kept);
  });

  it.each([
    // [end asked, start, end kept]
    [0.6, 0, 0.6],
    [0.1, 0.3, 0.35],
    [0.32, 0.3, 0.35],
    [1, 0.96, 1],
  ])('loop end %f with start %f stays %f', (value, start, kept) => {
    expect(mix.clampLoopEnd(value, start)).toBe(kept);
  });

  it('loops only when on and the duration is known', () => {
    const loop = { on: true, start: 0.2, end: 0.6 };
    expect(mix.loopJump(120, 200, loop)).toBe(40);
    expect(mix.loopJump(119, 200, loop)).toBeNull();
    expect(mix.loopJump(150, 200, { ...loop, on: false })).toBeNull();
    expect(mix.loopJump(150, Number.NaN, loop)).toBeNull();
    expect(mix.loopJump(150, Infinity, loop)).toBeNull();
  });

  it.each([
    [['video/mp4;codecs=avc1', 'video/mp4', 'video/webm'], 'video/mp4;codecs=avc1', 'mp4'],
    [['video/mp4', 'video/webm'], 'video/mp4', 'mp4'],
    [['video/webm;codecs=vp9', 'video/webm'], 'video/webm;codecs=vp9', 'webm'],
    [['video/webm'], 'video/webm', 'webm'],
    [[], null, 'webm'],
  ])('recorder supporting %j records %s as %s', (supported, type, extension) => {
    expect(mix.videoRecording((t) => supported.includes(t))).toEqual({ type, extension });
  });

  it.each([
    [0, 'C'],
    [-0, 'C'],
    [-1, 'L100'],
    [-0.30000000000000004, 'L30'],
    [0.5, 'R50'],
    [1, 'R100'],
  ])('pan %f reads %s', (pan, label) => {
    expect(mix.panLabel(pan)).toBe(label);
  });

  it('levels read as whole percentages and "Saved to " answers as their path', () => {
    expect([0, 0.05, 1, 1.35, 1.5].map(mix.levelLabel)).toEqual(['0%', '5%', '100%', '135%', '150%']);
    expect(mix.savedPath('Saved to /m/a.wav')).toBe('/m/a.wav');
    expect(mix.savedPath('/m/a.wav')).toBe('/m/a.wav');
  });
});
