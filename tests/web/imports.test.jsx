// Songs brought in by dropping files on the window and by a playlist link,
// against the recording bridge: the commands sent and when, the overlay and
// the toast, the library-changed event, the progress and the messages.
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { mount, unmount } from './support/mount.js';
import * as recording from './support/recordingBridge.js';

vi.mock('../../web/src/bridge.js', () => import('./support/recordingBridge.js'));

const { PageRoot } = await import('../../web/src/ui/PageRoot.jsx');
const api = await import('../../web/src/api/commands.js');
const { T } = await import('../../web/src/texts.js');

globalThis.IS_REACT_ACT_ENVIRONMENT = true;

const { answers, sent, fireDrop, names } = recording;
const LIBRARY_CHANGED = 'corvane:library-changed';
const ROWS = [{ id: 3, title: 'Old Song', path: '/m/old.wav', bpm: 120, key_name: 'A minor', camelot: '8A' }];

let container;
let warn;
let libraryChanged;
const countLibraryChanged = () => (libraryChanged += 1);

beforeEach(() => {
  recording.resetBridge();
  localStorage.setItem('corvane.onboarded', '1');
  localStorage.setItem('cv_seen_announcements', JSON.stringify(['origin-v1']));
  window.location.hash = '#jam';
  Object.assign(answers, { library_prune_missing: () => null, library_list: () => ROWS });
  libraryChanged = 0;
  window.addEventListener(LIBRARY_CHANGED, countLibraryChanged);
  warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(async () => {
  await unmount();
  window.removeEventListener(LIBRARY_CHANGED, countLibraryChanged);
  vi.useRealTimers();
  vi.restoreAllMocks();
});

async function renderPage() {
  container = await mount(<PageRoot />);
  await settle();
}

// Lets every answer that is ready reach the page.
const settle = () => act(async () => new Promise((resolve) => setTimeout(resolve, 0)));
const $ = (selector) => container.querySelector(selector);
const toast = () => $('.toast')?.textContent ?? null;
const count = (name) => sent.filter((s) => s.name === name).length;
const drop = (type, paths) => act(async () => fireDrop(type, paths));

// An answer the test gives when it likes.
function pending() {
  const calls = [];
  const answer = () => new Promise((resolve, reject) => calls.push({ resolve, reject }));
  return { answer, calls };
}

// The page on fake timeouts, every import pending until the test answers
// it; advance(ms) moves the clock on and lets the page follow.
async function renderPageOnAClock() {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  const imports = pending();
  answers.quick_import = imports.answer;
  const advance = (ms) => act(async () => vi.advanceTimersByTimeAsync(ms));
  container = await mount(<PageRoot />);
  await advance(0);
  return { imports, advance };
}

describe('dropping files', () => {
  it('shows the overlay while a drag is over the window; enter alone shows nothing', async () => {
    await renderPage();
    await drop('enter');
    expect($('[data-overlay=drop]')).toBeNull();
    await drop('over');
    expect($('[data-overlay=drop]').textContent).toBe('Drop to import');
    await drop('leave');
    expect($('[data-overlay=drop]')).toBeNull();
    await drop('over');
    await drop('drop', []);
    expect($('[data-overlay=drop]')).toBeNull();
    expect(count('quick_import')).toBe(0);
  });

  it('three files start three imports at once and send the library-changed event per success', async () => {
    const imports = pending();
    answers.quick_import = imports.answer;
    await renderPage();
    // A cached song list that a success must drop.
    await api.libraryList();
    const listsBefore = count('library_list');

    await drop('over');
    await drop('drop', ['/home/dj/Music/one.wav', '/home/dj/Music/two.mp3', '/home/dj/Music/three.flac']);
    expect($('[data-overlay=drop]')).toBeNull();
    expect(sent.filter((s) => s.name === 'quick_import')).toEqual([
      { name: 'quick_import', args: { path: '/home/dj/Music/one.wav' } },
      { name: 'quick_import', args: { path: '/home/dj/Music/two.mp3' } },
      { name: 'quick_import', args: { path: '/home/dj/Music/three.flac' } },
    ]);
    expect(imports.calls).toHaveLength(3);
    expect(toast()).toBe('Analyzing three.flac…');

    // They finish in any order; each success replaces the line before.
    await act(async () => imports.calls[1].resolve({ song_id: 8, title: 'two', bpm: 127.96, key: 'F# minor', duration_secs: 30 }));
    await settle();
    expect(toast()).toBe('Added “two” — 128.0 BPM · F# minor');
    expect(libraryChanged).toBe(1);
    expect(count('library_list')).toBe(listsBefore + 1);
    // The cache is gone: the wrapper asks the back end again.
    await api.libraryList();
    expect(count('library_list')).toBe(listsBefore + 2);

    await act(async () => imports.calls[0].reject('analyze: unsupported format or no audio tracks found'));
    await settle();
    expect(toast()).toBe('Import failed: analyze: unsupported format or no audio tracks found');
    expect(libraryChanged).toBe(1);

    // A failure stays up over a later success.
    await act(async () => imports.calls[2].resolve({ song_id: 9, title: 'three', bpm: 90, key: 'C major', duration_secs: 20 }));
    await settle();
    expect(toast()).toBe('Import failed: analyze: unsupported format or no audio tracks found');
    expect(libraryChanged).toBe(2);
    expect(count('library_list')).toBe(listsBefore + 3);
  });

  it('a file that cannot be analysed shows the back end’s text and reloads nothing', async () => {
    answers.quick_import = () => Promise.reject('analyze: failed to open file: No such file or directory');
    await renderPage();
    const listsBefore = count('library_list');
    await drop('drop', ['/home/dj/gone.wav']);
    await settle();
    expect(toast()).toBe('Import failed: analyze: failed to open file: No such file or directory');
    expect(libraryChanged).toBe(0);
    expect(count('library_list')).toBe(listsBefore);
  });

  it('a failure in a drop of many files stays for its 6,000 ms; failures that overlap show together', async () => {
    const { imports, advance } = await renderPageOnAClock();
    const paths = Array.from({ length: 13 }, (_, i) => `/m/song-${i}.wav`);
    await drop('drop', paths);
    const added = (i) => ({ title: `song ${i}`, bpm: 120, key: 'A minor' });

    // In one tick: a success, the failure, another success.
    await act(async () => {
      imports.calls[0].resolve(added(0));
      imports.calls[5].reject('analyze: unsupported format or no audio tracks found');
      imports.calls[6].resolve(added(6));
    });
    await advance(0);
    const failure = 'Import failed: analyze: unsupported format or no audio tracks found';
    expect(toast()).toBe(failure);
    await advance(3_000);
    await act(async () => imports.calls[7].reject('analyze: failed to open file'));
    await advance(0);
    expect([...$('.toast').querySelectorAll('.toast-line')].map((l) => l.textContent)).toEqual([
      failure,
      'Import failed: analyze: failed to open file',
    ]);
    // Each failure goes 6,000 ms after its own import ended.
    await advance(3_000);
    expect(toast()).toBe('Import failed: analyze: failed to open file');
    for (const i of [1, 2, 3, 4, 8, 9, 10, 11]) imports.calls[i].resolve(added(i));
    await advance(0);
    expect(toast()).toBe('Import failed: analyze: failed to open file');
    await advance(3_000);
    // Then the latest progress shows again until its own time is up.
    expect(toast()).toBe('Added “song 11” — 120.0 BPM · A minor');
    await advance(3_000);
    expect(toast()).toBeNull();
  });

  it('clears the toast 6,000 ms after the import ends', async () => {
    const { imports, advance } = await renderPageOnAClock();

    await drop('drop', ['/m/Late Night.wav']);
    // The analysis may take longer than the toast lasts; the toast waits.
    await advance(10_000);
    expect(toast()).toBe('Analyzing Late Night.wav…');
    await act(async () => imports.calls[0].resolve({ title: 'Late Night', bpm: 124, key: 'A minor' }));
    await advance(0);
    expect(toast()).toBe('Added “Late Night” — 124.0 BPM · A minor');
    await advance(5_999);
    expect(toast()).not.toBeNull();
    await advance(1);
    expect(toast()).toBeNull();
  });

  it('unsubscribes when the page goes; a refused subscription is logged', async () => {
    await renderPage();
    expect(recording.dropListenerCount()).toBe(1);
    await unmount();
    expect(recording.dropListenerCount()).toBe(0);

    recording.refuseDropSubscription('Not running inside the Corvane shell');
    await renderPage();
    expect(warn).toHaveBeenCalledWith('onDragDropEvent:', 'Not running inside the Corvane shell');
  });
});

describe('importing a playlist', () => {
  const input = () => $('.playlist input');
  const button = () => $('.playlist button');

  async function typeLink(text) {
    const setValue = Object.getOwnPropertyDescriptor(window.HTMLInputElement.prototype, 'value').set;
    await act(async () => {
      setValue.call(input(), text);
      input().dispatchEvent(new Event('input', { bubbles: true }));
    });
  }
  async function submit() {
    await act(async () => $('.playlist form').dispatchEvent(new Event('submit', { bubbles: true, cancelable: true })));
    await settle();
  }
  const progressText = () => $('.playlist .progress .meta')?.textContent ?? null;
  const barWidth = () => $('.playlist .progress-bar div').style.width;
  const message = () => $('.playlist .panel-note')?.textContent ?? null;
  const downloads = () => sent.filter((s) => s.name === 'download_song').map((s) => s.args.url);

  it('downloads one entry at a time from its own address, searching for those without one, then reloads', async () => {
    answers.resolve_playlist = () => [
      { title: 'First Light', url: 'https://music.youtube.com/watch?v=a1' },
      { title: 'Second Wind', url: 'https://open.spotify.com/track/b2' },
      { title: 'Third Eye' },
      { title: 'Fourth Wall', url: 'https://api.soundcloud.com/tracks/4' },
    ];
    const dl = pending();
    answers.download_song = dl.answer;
    await renderPage();
    await typeLink('  https://www.youtube.com/playlist?list=PL1  ');
    expect(button().disabled).toBe(false);
    await submit();

    expect(sent.find((s) => s.name === 'resolve_playlist').args).toEqual({ url: 'https://www.youtube.com/playlist?list=PL1' });
    expect(button().textContent).toBe('Importing…');
    expect(button().disabled).toBe(true);
    expect(input().disabled).toBe(true);
    expect(progressText()).toBe('importing 0 of 4');
    expect(barWidth()).toBe('0%');

    const expected = ['https://music.youtube.com/watch?v=a1', 'ytsearch1:Second Wind', 'ytsearch1:Third Eye',
      'https://api.soundcloud.com/tracks/4'];
    for (let i = 0; i < 4; i += 1) {
      // The next download waits for the one before.
      expect(downloads()).toEqual(expected.slice(0, i + 1));
      if (i === 1) dl.calls[i].reject('yt-dlp failed: ERROR: Video unavailable\n');
      else dl.calls[i].resolve({ path: '/i/x.mp3', title: 'x', duration_secs: null, source: 'url' });
      await settle();
      if (i < 3) expect(progressText()).toBe(`importing ${i + 1} of 4`);
    }
    expect(barWidth()).toBe('100%');
    expect(warn).toHaveBeenCalledWith('[jam] track failed:', 'Second Wind', 'yt-dlp failed: ERROR: Video unavailable\n');
    expect(message()).toBe('Imported 3 of 4 tracks into your Library.');
    expect(names().at(-1)).toBe('library_list');
    expect(button().textContent).toBe('Import');
    expect(input().disabled).toBe(false);
  });

  it('every entry failing ends with the could-not-download message and still reloads', async () => {
    answers.resolve_playlist = () => [{ title: 'A', url: 'https://youtu.be/a' }, { title: 'B', url: '' }, { title: 'C' }];
    answers.download_song = () => Promise.reject('yt-dlp failed: ERROR: not available in your country\n');
    await renderPage();
    await typeLink('https://soundcloud.com/dj/sets/night');
    await submit();
    expect(downloads()).toEqual(['https://youtu.be/a', 'ytsearch1:B', 'ytsearch1:C']);
    expect(progressText()).toBe('importing 3 of 3');
    expect(barWidth()).toBe('100%');
    expect(message()).toBe(
      'Couldn’t download any of those tracks — they may be unavailable in your region. Try a different playlist.',
    );
    expect(names().slice(-2)).toEqual(['download_song', 'library_list']);
    expect(button().textContent).toBe('Import');
  });

  it('a link of blanks sends nothing', async () => {
    await renderPage();
    const before = sent.length;
    await typeLink('   \t ');
    expect(button().disabled).toBe(true);
    await submit();
    expect(sent.length).toBe(before);
    expect(message()).toBeNull();
  });

  it.each([
    ['the downloader is missing', () => Promise.reject('yt-dlp not found. Install it: brew install yt-dlp'),
      T.playlistErrors.noDownloader],
    ['the listing’s worker fails', () => Promise.reject('Thread error: task was cancelled'),
      'Couldn’t import that playlist. Make sure it’s a public YouTube or SoundCloud playlist link, then try again.'],
    ['the playlist is empty', () => [], 'Couldn’t read that playlist. Try a YouTube or SoundCloud playlist link.'],
  ])('when %s the message says so and nothing is downloaded', async (_, resolve, text) => {
    answers.resolve_playlist = resolve;
    await renderPage();
    const lists = count('library_list');
    await typeLink('https://www.youtube.com/playlist?list=PL2');
    await submit();
    expect(message()).toBe(text);
    expect(count('download_song')).toBe(0);
    expect(count('library_list')).toBe(lists);
    expect($('.playlist .progress')).toBeNull();
    expect(button().textContent).toBe('Import');
    expect(input().disabled).toBe(false);
  });
});
