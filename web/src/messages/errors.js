// Plain-language messages for the back end's short technical error texts,
// found by key words in the lower-cased text.
import { T } from '../texts.js';

const has = (text, words) => words.some((w) => text.includes(w));

const JAM_REASONS = [
  [['analysis error', 'decode', 'unsupported', 'format'], T.jamErrors.unreadable],
  [['not analyzed', 'no crossfade generated'], T.jamErrors.unfinished],
  [['too short', 'need at least'], T.jamErrors.tooShort],
  [['not in library', 'not found', 'no such file'], T.jamErrors.missing],
];

// A failed jam as {headline, reason, detail}; `detail` is the text as given.
export function mapJamError(text) {
  const detail = String(text);
  const lower = detail.toLowerCase();
  if (lower.includes('sample track')) {
    return { headline: T.jamErrors.sampleHeadline, reason: T.jamErrors.sampleReason, detail };
  }
  const match = JAM_REASONS.find(([words]) => has(lower, words));
  return { headline: T.jamErrors.headline, reason: match ? match[1] : T.jamErrors.general, detail };
}

const PLAYLIST_MESSAGES = [
  [['enoent', 'not found', 'no such file', 'spawn', 'yt-dlp', 'command'], T.playlistErrors.noDownloader],
  [['network', 'timed out', 'timeout', 'connection', 'resolve host', 'getaddrinfo'], T.playlistErrors.offline],
  [['private', 'unavailable', 'sign in', '403', 'login'], T.playlistErrors.private],
];

// The message for a failed playlist import.
export function mapPlaylistError(text) {
  const lower = String(text).toLowerCase();
  const match = PLAYLIST_MESSAGES.find(([words]) => has(lower, words));
  return match ? match[1] : T.playlistErrors.general;
}
