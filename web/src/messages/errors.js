// Plain-language messages for the back end's short technical error texts,
// found by key words in the lower-cased text.
import { T } from '../texts.js';

const has = (text, words) => words.some((w) => text.includes(w));

const MISSING = 'missing';

// The first rule that matches gives the reason.  A file that is gone fails
// its analysis ("Analysis error: failed to open file: No such file or
// directory"), so the words only a missing file or song gives are looked
// for before the analysis rule; "not found" waits behind it, since a
// decoder says that too ("Decoder not found").
const JAM_REASONS = [
  [['no such file', 'not in library'], MISSING],
  [['analysis error', 'decode', 'unsupported', 'format'], T.jamErrors.unreadable],
  [['not analyzed', 'no crossfade generated'], T.jamErrors.unfinished],
  [['too short', 'need at least'], T.jamErrors.tooShort],
  [['not found'], MISSING],
];

// A failed jam as a `JamError` {headline, reason, detail}; `detail` is the
// text as given.  `song`, the title of the track the failure is about (when
// known), is named in the reason for a missing file.
export function mapJamError(text, song = null) {
  const detail = String(text);
  const lower = detail.toLowerCase();
  if (lower.includes('sample track')) {
    return { headline: T.jamErrors.sampleHeadline, reason: T.jamErrors.sampleReason, detail };
  }
  const match = JAM_REASONS.find(([words]) => has(lower, words));
  let reason = match ? match[1] : T.jamErrors.general;
  if (reason === MISSING) reason = song ? T.jamErrors.missingSong(song) : T.jamErrors.missing;
  return { headline: T.jamErrors.headline, reason, detail };
}

const NO_DOWNLOADER = [['enoent', 'not found', 'no such file', 'spawn', 'yt-dlp', 'command'], T.playlistErrors.noDownloader];
// The rules of a listing the downloader ran, and of any other failure.
const LISTING_MESSAGES = [
  [['network', 'timed out', 'timeout', 'connection', 'resolve host', 'getaddrinfo'], T.playlistErrors.offline],
  [['private', 'unavailable', 'sign in', '403', 'login'], T.playlistErrors.private],
];
const PLAYLIST_MESSAGES = [NO_DOWNLOADER, ...LISTING_MESSAGES];

// The back end's prefix of a listing that the downloader ran and failed;
// what follows is the downloader's own last error line.
const LISTING_FAILED = 'playlist listing failed';

// The message for a failed playlist import.  A listing the downloader ran
// cannot mean that the downloader is missing, though its line may say "not
// found" (a page's HTTP 404) or name the downloader's own web address.
export function mapPlaylistError(text) {
  const lower = String(text).toLowerCase();
  const rules = lower.startsWith(LISTING_FAILED) ? LISTING_MESSAGES : PLAYLIST_MESSAGES;
  const match = rules.find(([words]) => has(lower, words));
  return match ? match[1] : T.playlistErrors.general;
}
