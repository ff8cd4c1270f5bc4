// Letting go of a media element's player when the element goes.  A player
// lives as long as its element, and an element taken off the page lives
// until it is collected, which a page making jam after jam reaches seldom:
// each one kept its decoder and the audio it had buffered.  Dropping the
// source and loading again frees them at once.
import { useCallback, useRef } from 'react';

// Starts `audio`; a refusal to play (no user gesture, no sound device) is
// no failure here.
export function tryPlay(audio) {
  try {
    audio?.play()?.catch(() => {});
  } catch {
    // Refused outright.
  }
}

// HTMLMediaElement.NETWORK_LOADING: the element is fetching its source.
const NETWORK_LOADING = 2;

// How long a player still fetching must go without new data before it is
// taken to be at rest: longer than the 3 s after which an element without
// new data reports "stalled".
export const RELEASE_QUIET_MS = 4000;

// What an element fires when data arrives, its fetch stops or stalls, or
// its source was changed by someone else.
const FETCH_EVENTS = ['progress', 'suspend', 'stalled', 'error', 'abort', 'emptied'];

// The releases that wait for their element's fetch to stop, by element:
// the source each one lets go of and the promise it answered.
const releasing = new WeakMap();

// Stops `audio` and drops its source and everything its player held.  An
// element without a source holds nothing and is left alone.  This web
// view's player must not be torn down while data streams through it: the
// streaming thread can hold a lock the teardown waits for while it waits
// on the page's thread, and the page hangs for good.  A paused player
// fills its buffers and then waits, so one still fetching is paused now
// and let go once its fetch stops or stalls ("suspend", "stalled", an
// error, or RELEASE_QUIET_MS without "progress"); if a new source is set
// on the element before that, the element is left with it.  Answers a
// promise that settles once the source is dropped or replaced; letting go
// of the same element and source again while that waits answers the same
// promise.
export function releaseMedia(audio) {
  if (!audio?.hasAttribute('src')) return Promise.resolve();
  audio.pause();
  const src = audio.getAttribute('src');
  const drop = () => {
    if (audio.getAttribute('src') !== src) return;
    audio.removeAttribute('src');
    audio.load();
  };
  if (audio.networkState !== NETWORK_LOADING) {
    drop();
    return Promise.resolve();
  }
  const waiting = releasing.get(audio);
  if (waiting?.src === src) return waiting.done;
  const done = new Promise((resolve) => {
    let quiet = null;
    const finish = () => {
      clearTimeout(quiet);
      for (const type of FETCH_EVENTS) audio.removeEventListener(type, onEvent);
      if (releasing.get(audio)?.done === done) releasing.delete(audio);
      drop();
      resolve();
    };
    const waitForQuiet = () => {
      clearTimeout(quiet);
      quiet = setTimeout(finish, RELEASE_QUIET_MS);
    };
    const onEvent = (event) => {
      const atRest = audio.networkState !== NETWORK_LOADING || event.type === 'stalled' || event.type === 'error';
      if (atRest || audio.getAttribute('src') !== src) finish();
      else if (event.type === 'progress') waitForQuiet();
    };
    for (const type of FETCH_EVENTS) audio.addEventListener(type, onEvent);
    waitForQuiet();
  });
  releasing.set(audio, { src, done });
  return done;
}

// A ref for an <audio> element whose player is let go when the element
// leaves the page.  Answers [element, ref]: `element.current` is the
// element while it is on the page; `ref` goes on the element.
export function useReleasedMedia() {
  const element = useRef(null);
  const ref = useCallback((audio) => {
    element.current = audio;
    return () => {
      element.current = null;
      releaseMedia(audio);
    };
  }, []);
  return [element, ref];
}
