// Letting go of a player: at once when its element fetches nothing, else
// only once its fetch has stopped or stalled (a player torn down while data
// streams through it can hang this web view's page), and never over a
// source set on the element since.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { RELEASE_QUIET_MS, releaseMedia, useReleasedMedia } from '../../web/src/ui/releasedMedia.js';
import { mount, unmount } from './support/mount.js';

globalThis.IS_REACT_ACT_ENVIRONMENT = true;

// HTMLMediaElement's networkState values.
const [NETWORK_EMPTY, NETWORK_IDLE, NETWORK_LOADING, NETWORK_NO_SOURCE] = [0, 1, 2, 3];

afterEach(async () => {
  await unmount();
  vi.restoreAllMocks();
});

// An element with a source whose fetch state the test sets; counts the
// loads it is asked for.
function player(networkState, src = 'blob:take-1') {
  const audio = document.createElement('audio');
  audio.setAttribute('src', src);
  const state = { networkState, loads: 0, pauses: 0 };
  Object.defineProperty(audio, 'networkState', { get: () => state.networkState });
  audio.load = () => (state.loads += 1);
  audio.pause = () => (state.pauses += 1);
  return [audio, state];
}

// Whether `promise` has settled, once pending callbacks have run.
async function settled(promise) {
  let done = false;
  promise.then(() => (done = true));
  await Promise.resolve();
  await Promise.resolve();
  return done;
}

describe('releaseMedia', () => {
  it.each([
    ['never loaded', NETWORK_EMPTY],
    ['idle', NETWORK_IDLE],
    ['without a usable source', NETWORK_NO_SOURCE],
  ])('a player %s is let go at once', async (_, networkState) => {
    const [audio, state] = player(networkState);
    const released = releaseMedia(audio);
    expect(state).toMatchObject({ pauses: 1, loads: 1 });
    expect(audio.hasAttribute('src')).toBe(false);
    expect(await settled(released)).toBe(true);
  });

  it('an element without a source is left alone', async () => {
    const [audio, state] = player(NETWORK_LOADING);
    audio.removeAttribute('src');
    expect(await settled(releaseMedia(audio))).toBe(true);
    expect(state).toMatchObject({ pauses: 0, loads: 0 });
    expect(await settled(releaseMedia(null))).toBe(true);
  });

  it.each([
    ['"suspend", its fetch done', 'suspend', NETWORK_IDLE],
    ['"progress", its fetch done', 'progress', NETWORK_IDLE],
    ['"stalled", still fetching', 'stalled', NETWORK_LOADING],
    ['"error"', 'error', NETWORK_LOADING],
  ])('a player still fetching is paused now and let go on %s', async (_, type, networkState) => {
    const [audio, state] = player(NETWORK_LOADING);
    const released = releaseMedia(audio);
    expect(state).toMatchObject({ pauses: 1, loads: 0 });

    // Data still coming in, or the element starting over on the same
    // source, change nothing.
    for (const busy of ['progress', 'abort', 'emptied']) audio.dispatchEvent(new Event(busy));
    expect(state.loads).toBe(0);
    expect(audio.getAttribute('src')).toBe('blob:take-1');
    expect(await settled(released)).toBe(false);

    state.networkState = networkState;
    audio.dispatchEvent(new Event(type));
    expect(state.loads).toBe(1);
    expect(audio.hasAttribute('src')).toBe(false);
    expect(await settled(released)).toBe(true);

    // Let go once: later events find nothing to do.
    audio.setAttribute('src', 'blob:take-2');
    state.networkState = NETWORK_IDLE;
    audio.dispatchEvent(new Event('suspend'));
    expect(state.loads).toBe(1);
    expect(audio.getAttribute('src')).toBe('blob:take-2');
  });

  it('a player still fetching is let go once no data came for the quiet time, however long data kept coming', async () => {
    vi.useFakeTimers();
    try {
      const [audio, state] = player(NETWORK_LOADING);
      const released = releaseMedia(audio);
      for (let i = 0; i < 5; ++i) {
        vi.advanceTimersByTime(RELEASE_QUIET_MS - 1);
        audio.dispatchEvent(new Event('progress'));
      }
      vi.advanceTimersByTime(RELEASE_QUIET_MS - 1);
      expect(state.loads).toBe(0);
      expect(audio.getAttribute('src')).toBe('blob:take-1');
      vi.advanceTimersByTime(1);
      expect(state.loads).toBe(1);
      expect(audio.hasAttribute('src')).toBe(false);
      expect(await settled(released)).toBe(true);
      // Nothing is left waiting.
      expect(vi.getTimerCount()).toBe(0);
    } finally {
      vi.useRealTimers();
    }
  });

  it('a source set while the old one still fetches stays on the element', async () => {
    const [audio, state] = player(NETWORK_LOADING);
    const released = releaseMedia(audio);
    audio.setAttribute('src', 'blob:take-2');
    audio.dispatchEvent(new Event('emptied'));
    expect(await settled(released)).toBe(true);
    state.networkState = NETWORK_IDLE;
    audio.dispatchEvent(new Event('suspend'));
    expect(state.loads).toBe(0);
    expect(audio.getAttribute('src')).toBe('blob:take-2');
  });
});

describe('useReleasedMedia', () => {
  function Player() {
    const [, ref] = useReleasedMedia();
    return <audio ref={ref} src="blob:deck" />;
  }

  it('an element that leaves the page mid-fetch keeps its source until the fetch stops', async () => {
    let networkState = NETWORK_LOADING;
    vi.spyOn(HTMLMediaElement.prototype, 'networkState', 'get').mockImplementation(() => networkState);
    const load = vi.spyOn(HTMLMediaElement.prototype, 'load').mockImplementation(() => {});
    vi.spyOn(HTMLMediaElement.prototype, 'pause').mockImplementation(() => {});
    const container = await mount(<Player />);
    const audio = container.querySelector('audio');
    await unmount();
    expect(audio.isConnected).toBe(false);
    expect(audio.getAttribute('src')).toBe('blob:deck');
    expect(load).not.toHaveBeenCalled();

    networkState = NETWORK_IDLE;
    audio.dispatchEvent(new Event('suspend'));
    expect(audio.hasAttribute('src')).toBe(false);
    expect(load.mock.contexts).toEqual([audio]);
  });
});
