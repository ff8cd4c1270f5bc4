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

// What an element fires when its fetch may have stopped, or its source was
// changed by someone else.
const FETCH_EVENTS = ['suspend', 'progress', 'error', 'abort', 'emptied'];

// Stops `audio` and drops its source and everything its player held.  An
// element without a source holds nothing and is left alone.  This web
// view's player must not be torn down while it still fetches: the fetching
// thread holds a lock the teardown waits for while it waits on the page's
// thread, and the page hangs for good.  So a player still fetching is
// paused now and let go once its fetch stops; if a new source is set on
// the element before that, the element is left with it.  Answers a promise
// that settles once the source is dropped or replaced.
export function releaseMedia(audio) {
  if (!audio?.hasAttribute('src')) return Promise.resolve();
  audio.pause();
  const src = audio.getAttribute('src');
  return new Promise((resolve) => {
    const settle = () => {
      const replaced = audio.getAttribute('src') !== src;
      if (!replaced && audio.networkState === NETWORK_LOADING) return false;
      for (const type of FETCH_EVENTS) audio.removeEventListener(type, settle);
      if (!replaced) {
        audio.removeAttribute('src');
        audio.load();
      }
      resolve();
      return true;
    };
    if (settle()) return;
    for (const type of FETCH_EVENTS) audio.addEventListener(type, settle);
  });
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
