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

// Stops `audio` and drops its source and everything its player held.  An
// element without a source holds nothing and is left alone.
export function releaseMedia(audio) {
  if (!audio?.hasAttribute('src')) return;
  audio.pause();
  audio.removeAttribute('src');
  audio.load();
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
