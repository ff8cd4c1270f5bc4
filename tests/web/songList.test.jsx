// The song list follows the library: it is read again while it is on
// screen, when the window gains focus, and after each song a playlist
// import adds; an answer overtaken by a later one is dropped.
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { mount, unmount } from './support/mount.js';
import * as recording from './support/recordingBridge.js';

vi.mock('../../web/src/bridge.js', () => import('./support/recordingBridge.js'));

const { AppShell } = await import('../../web/src/ui/AppShell.jsx');
const { SONG_LIST_REFRESH_MS } = await import('../../web/src/songs/useSongList.js');

globalThis.IS_REACT_ACT_ENVIRONMENT = true;

const { answers, sent } = recording;
const row = (id, title) => ({ id, title, path: `/m/${id}.wav`, bpm: 120, key_name: 'A minor', camelot: '8A' });
let library;
let container;

beforeEach(() => {
  recording.resetBridge();
  localStorage.setItem('corvane.onboarded', '1');
  window.location.hash = '#jam';
  library = [row(1, 'Old Song')];
  answers.library_list = () => library.map((r) => ({ ...r }));
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval'] });
});

afterEach(async () => {
  await unmount();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const advance = (ms) => act(async () => vi.advanceTimersByTimeAsync(ms));
const titles = () => [...container.querySelectorAll('.song-title')].map((t) => t.textContent);
const lists = () => sent.filter((s) => s.name === 'library_list').length;
const buttonNamed = (text) => [...container.querySelectorAll('button')].find((b) => b.textContent.trim() === text);

async function render() {
  container = await mount(<AppShell />);
  await advance(0);
}

describe('the song list', () => {
  it('shows a song the watch folder adds while the list is on screen, and keeps unchanged rows', async () => {
    await render();
    expect(titles()).toEqual(['Old Song']);
    const before = container.querySelector('[data-song="1"]');
    await advance(SONG_LIST_REFRESH_MS);
    // Nothing new: the same rows stay.
    expect(container.querySelector('[data-song="1"]')).toBe(before);

    library.push(row(2, 'Midnight Signal'));
    await advance(SONG_LIST_REFRESH_MS);
    expect(titles()).toEqual(['Old Song', 'Midnight Signal']);
    expect(container.querySelector('[data-song="1"]')).toBe(before);
  });

  it('is not read on a timer where it is not shown, nor while the page is hidden', async () => {
    await render();
    await act(async () => buttonNamed('Vault').click());
    const onVault = lists();
    await advance(SONG_LIST_REFRESH_MS * 3);
    expect(lists()).toBe(onVault);

    await act(async () => buttonNamed('Jam').click());
    const onJam = lists();
    const hidden = vi.spyOn(document, 'visibilityState', 'get').mockReturnValue('hidden');
    await advance(SONG_LIST_REFRESH_MS * 3);
    expect(lists()).toBe(onJam);
    hidden.mockRestore();
    await advance(SONG_LIST_REFRESH_MS);
    expect(lists()).toBe(onJam + 1);
  });

  it('is read again when the window gains focus, on any tab', async () => {
    await render();
    await act(async () => buttonNamed('Vault').click());
    const before = lists();
    library.push(row(2, 'From The File Manager'));
    await act(async () => window.dispatchEvent(new Event('focus')));
    await advance(0);
    expect(lists()).toBe(before + 1);
    await act(async () => buttonNamed('Jam').click());
    await advance(0);
    expect(titles()).toContain('From The File Manager');
  });

  it('is first read once the first screen is up where GL is drawn by the CPU', async () => {
    recording.setSoftwareGl(true);
    vi.spyOn(document, 'readyState', 'get').mockReturnValue('loading');
    const frames = [];
    vi.spyOn(window, 'requestAnimationFrame').mockImplementation((cb) => frames.push(cb));
    const frame = () => act(async () => frames.splice(0).forEach((cb) => cb(0)));
    await render();
    expect(lists()).toBe(0);
    expect(titles()).toEqual([]);
    await act(async () => window.dispatchEvent(new Event('load')));
    await frame();
    expect(lists()).toBe(0);
    await frame();
    await advance(0);
    expect(lists()).toBe(1);
    expect(titles()).toEqual(['Old Song']);
  });

  it('drops an answer that a later request overtook', async () => {
    await render();
    const answersInFlight = [];
    answers.library_list = () => new Promise((resolve) => answersInFlight.push(resolve));
    await act(async () => window.dispatchEvent(new Event('focus')));
    await act(async () => window.dispatchEvent(new Event('focus')));
    expect(answersInFlight).toHaveLength(2);
    await act(async () => answersInFlight[1]([row(1, 'Old Song'), row(3, 'Newest')]));
    await act(async () => answersInFlight[0]([row(1, 'Old Song')]));
    await advance(0);
    expect(titles()).toEqual(['Old Song', 'Newest']);
  });

  it('shows each song of a playlist import as soon as it is downloaded', async () => {
    answers.resolve_playlist = () => [
      { title: 'First', url: 'https://www.youtube.com/watch?v=1' },
      { title: 'Second', url: 'https://www.youtube.com/watch?v=2' },
    ];
    const downloads = [];
    answers.download_song = () => new Promise((resolve) => downloads.push(resolve));
    await render();
    const input = container.querySelector('.playlist input');
    const setValue = Object.getOwnPropertyDescriptor(window.HTMLInputElement.prototype, 'value').set;
    await act(async () => {
      setValue.call(input, 'https://www.youtube.com/playlist?list=PL1');
      input.dispatchEvent(new Event('input', { bubbles: true }));
    });
    await act(async () =>
      container.querySelector('.playlist form').dispatchEvent(new Event('submit', { bubbles: true, cancelable: true })),
    );
    await advance(0);
    library.push(row(4, 'First'));
    await act(async () => downloads[0]({ path: '/i/first.mp3', title: 'First', source: 'youtube' }));
    await advance(0);
    // The second is still downloading; the first is listed already.
    expect(downloads).toHaveLength(2);
    expect(titles()).toEqual(['Old Song', 'First']);
  });
});
