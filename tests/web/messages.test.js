// The plain-language messages for the back end's error texts.
import { describe, expect, it } from 'vitest';
import { mapJamError, mapPlaylistError } from '../../web/src/messages/errors.js';
import { T } from '../../web/src/texts.js';

const E = T.jamErrors;
const P = T.playlistErrors;

describe('mapJamError', () => {
  it.each([
    ['These are sample tracks — import your own songs to make a real jam.', E.sampleHeadline, E.sampleReason],
    // A missing file fails its analysis: it is told as missing all the same.
    ['Analysis error: failed to open file: No such file or directory', E.headline, E.missing],
    // A decoder's "not found" is about the format, not the file.
    ['Analysis error: decode error: Decoder not found', E.headline, E.unreadable],
    ['Analysis error: failed to open file: Permission denied', E.headline, E.unreadable],
    ['Analysis error: unsupported format or no audio tracks found', E.headline, E.unreadable],
    ['Analysis error: decode error: Invalid data found when processing input', E.headline, E.unreadable],
    ['Song A not analyzed', E.headline, E.unfinished],
    ['No crossfade generated yet', E.headline, E.unfinished],
    ['Crossfade error: song too short for a transition', E.headline, E.tooShort],
    ['Need at least 2 transition zones', E.headline, E.tooShort],
    ['Song 12 not in library', E.headline, E.missing],
    ['file not found: /music/x.wav', E.headline, E.missing],
    ["Invalid slot, use 'a' | 'b' | 'inspect'", E.headline, E.general],
    ['Thread error: worker panicked', E.headline, E.general],
  ])('%s', (text, headline, reason) => {
    expect(mapJamError(text)).toEqual({ headline, reason, detail: text });
  });

  it('names the song whose file is gone', () => {
    const text = 'Analysis error: failed to open file: No such file or directory';
    expect(mapJamError(text, 'Night Drive').reason).toBe(
      'Corvane couldn’t find the file of “Night Drive” — it may have been moved or deleted. Re-import it and try again.',
    );
    // Only the missing-file reason names it.
    expect(mapJamError('Analysis error: unsupported format or no audio tracks found', 'Night Drive').reason).toBe(
      E.unreadable,
    );
  });
});

describe('mapPlaylistError', () => {
  it.each([
    ['yt-dlp not found', P.noDownloader],
    ['yt-dlp failed: network is unreachable', P.noDownloader],
    ['spawn yt-dlp ENOENT', P.noDownloader],
    ['ERROR: [youtube] Unable to download webpage: timed out', P.offline],
    [
      'Playlist listing failed: ERROR: [generic] None: Unable to download webpage: <urlopen error [Errno 111] Connection refused>',
      P.offline,
    ],
    ['Playlist listing failed: ERROR: [generic] Unable to download webpage: HTTP Error 404: Not Found', P.general],
    [
      'Playlist listing failed: ERROR: [youtube:tab] This playlist is private; please report this issue on https://github.com/yt-dlp/yt-dlp/issues',
      P.private,
    ],
    ['Could not resolve host: www.youtube.com', P.offline],
    ['getaddrinfo failed', P.offline],
    ['HTTP Error 403: Forbidden', P.private],
    ['This playlist is private', P.private],
    ['Sign in to confirm your age', P.private],
    ['unexpected answer', P.general],
  ])('%s', (text, message) => {
    expect(mapPlaylistError(text)).toBe(message);
  });

  it('names this platform’s package tool, not another system’s', () => {
    expect(P.noDownloader).toContain('sudo apt install yt-dlp');
    expect(P.noDownloader).toContain('this computer');
    expect(P.noDownloader).not.toMatch(/brew|Mac/);
  });
});
