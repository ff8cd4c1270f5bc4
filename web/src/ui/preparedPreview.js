// The deck's player made as soon as the jam's preview is, before the deck
// shows.  This web view's media player takes a few hundred milliseconds
// from a new source to being able to play it; begun with the preview, that
// time passes while the jam's last steps run and the deck is drawn instead
// of after the click on play.
import { useLayoutEffect, useState } from 'react';
import { PREVIEW_PRELOAD } from '../api/commands.js';
import { releaseMedia } from './releasedMedia.js';

// A new audio element loading `url` as the deck's player does (cross-origin
// "anonymous", so the level meter may read it; preloading the metadata).
export function previewElement(url) {
  const audio = document.createElement('audio');
  audio.crossOrigin = 'anonymous';
  audio.preload = PREVIEW_PRELOAD;
  audio.src = url;
  return audio;
}

// The element made for `url` (null for none, and until it is made), which
// a deck may take over.  It is made once per URL, as soon as the URL is on
// the page (before the page is next drawn, which on a busy machine comes
// late), and let go when the URL changes or the caller leaves the page,
// taken over or not.
export function usePreparedPreview(url) {
  const [prepared, setPrepared] = useState(null);
  useLayoutEffect(() => {
    if (!url) return undefined;
    const audio = previewElement(url);
    setPrepared(audio);
    return () => {
      setPrepared(null);
      releaseMedia(audio);
    };
  }, [url]);
  return prepared !== null && prepared.getAttribute('src') === url ? prepared : null;
}
