// The song list, the jam's cassette options, the tab from the hash, the
// stored settings and the announcement pick.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { downloadTerm } from '../../web/src/imports/downloadTerm.js';
import { cassetteToOptions, togglePick } from '../../web/src/jam/cassetteOptions.js';
import { ANNOUNCEMENTS, pickAnnouncement } from '../../web/src/onboarding/announcements.js';
import {
  markOnboarded,
  markSeen,
  needsOnboarding,
  ONBOARDED_KEY,
  readSeen,
  SEEN_KEY,
} from '../../web/src/onboarding/storage.js';
import { demoSongs, loadSongs, toPageSong } from '../../web/src/songs/pageSong.js';
import { tabFromHash } from '../../web/src/ui/tabs.js';

afterEach(() => vi.restoreAllMocks());

describe('song list', () => {
  it('maps library rows, filling what is absent', () => {
    const rows = [
      { id: 7, title: 'Neon Rain', path: '/m/neon.wav', bpm: 124.4, key_name: 'A minor', camelot: '8A',
        energy: 'high', duration_secs: 201.5, source: 'watch_folder' },
      { title: null },
      {},
    ];
    expect(rows.map(toPageSong)).toEqual([
      { id: '7', title: 'Neon Rain', path: '/m/neon.wav', bpm: 124.4, keyName: 'A minor', camelot: '8A',
        energy: 'high', durationSecs: 201.5, analyzed: true },
      { id: '1', title: 'Untitled', path: '', bpm: 0, keyName: '', camelot: '', energy: '', durationSecs: 0,
        analyzed: true },
      { id: '2', title: 'Untitled', path: '', bpm: 0, keyName: '', camelot: '', energy: '', durationSecs: 0,
        analyzed: true },
    ]);
  });

  it('has three demo songs without files', () => {
    expect(demoSongs.map((s) => [s.id, s.bpm, s.keyName, s.camelot, s.energy, s.durationSecs, s.genre, s.path]))
      .toEqual([
        ['d1', 120, 'F# minor', '11A', 'high', 244, 'house', ''],
        ['d2', 155, 'G# minor', '1A', 'high', 312, 'trap', ''],
        ['d3', 100, 'C major', '8B', 'medium', 178, 'lofi', ''],
      ]);
  });

  it('loads library songs in the shell, the demo songs when empty, failing or in a browser', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const invoke = vi.fn();
    invoke.mockResolvedValueOnce([{ id: 1, title: 'One' }]);
    expect((await loadSongs({ inShell: true, invoke })).map((s) => s.title)).toEqual(['One']);
    expect(invoke).toHaveBeenCalledWith('library_list');
    invoke.mockResolvedValueOnce([]);
    expect(await loadSongs({ inShell: true, invoke })).toBe(demoSongs);
    invoke.mockRejectedValueOnce('Library error: disk I/O error');
    expect(await loadSongs({ inShell: true, invoke })).toBe(demoSongs);
    expect(warn).toHaveBeenCalledWith('[shell] library_list failed:', 'Library error: disk I/O error');
    expect(await loadSongs({ inShell: false, invoke })).toBe(demoSongs);
    expect(invoke).toHaveBeenCalledTimes(3);
  });
});

describe('tabs', () => {
  it.each([
    ['#jam', 'jam'], ['#discover', 'discover'], ['#vault', 'vault'], ['', 'vault'], ['#studio', 'vault'], ['#JAM', 'vault'],
  ])('the hash %j opens %s', (hash, tab) => {
    expect(tabFromHash(hash)).toBe(tab);
  });
});

describe('jam', () => {
  it.each([
    ['drift-like', { crossfadeSecs: 14, curve: 's_curve', beatAlign: false, djStyle: 'long_breakdown' },
      { duration_secs: 14, curve: 's-curve', dj_style: 'echo', beat_align: false }],
    ['inferno-like', { crossfadeSecs: 3, curve: 'linear', beatAlign: true, djStyle: 'slam_cut' },
      { duration_secs: 3, curve: 'linear', dj_style: 'drop', beat_align: true }],
    ['smooth', { crossfadeSecs: 8, curve: 'equal_power', beatAlign: true, djStyle: 'smooth_blend' },
      { duration_secs: 8, curve: 'equal-power', dj_style: 'smooth', beat_align: true }],
    ['no style, odd curve', { crossfadeSecs: 6, curve: 'cosine', beatAlign: true },
      { duration_secs: 6, curve: 'equal-power', beat_align: true }],
  ])('a %s cassette sends its four options', (_, params, options) => {
    expect(cassetteToOptions({ params: { ...params, bpmTolerance: 0.4, genreBias: ['x'] } })).toEqual(options);
  });

  it.each([
    [[], 'a', ['a']],
    [['a'], 'b', ['a', 'b']],
    [['a', 'b'], 'c', ['b', 'c']],
    [['a', 'b'], 'a', ['b']],
  ])('picks %j after clicking %s are %j', (picks, id, after) => {
    expect(togglePick(picks, id)).toEqual(after);
  });

  it.each([
    [{ url: 'https://www.youtube.com/watch?v=1', title: 'A' }, 'https://www.youtube.com/watch?v=1'],
    [{ url: 'https://youtu.be/1', title: 'A' }, 'https://youtu.be/1'],
    [{ url: 'https://SoundCloud.com/x/y', title: 'A' }, 'https://SoundCloud.com/x/y'],
    // An entry's own address is downloaded whatever the site.
    [{ url: 'https://music.youtube.com/watch?v=1', title: 'A' }, 'https://music.youtube.com/watch?v=1'],
    [{ url: 'https://m.youtube.com/watch?v=1', title: 'A' }, 'https://m.youtube.com/watch?v=1'],
    [{ url: 'https://api.soundcloud.com/tracks/42', title: 'A' }, 'https://api.soundcloud.com/tracks/42'],
    [{ url: 'https://artist.bandcamp.com/track/a', title: 'A' }, 'https://artist.bandcamp.com/track/a'],
    [{ url: 'http://vimeo.com/1', title: 'A' }, 'http://vimeo.com/1'],
    // Catalogue-only lists and entries without an address: the title search.
    [{ url: 'https://open.spotify.com/track/1', title: 'Song B' }, 'ytsearch1:Song B'],
    [{ url: 'https://music.apple.com/us/song/x/1', title: 'Song C' }, 'ytsearch1:Song C'],
    [{ url: 'NA', title: 'No Address' }, 'ytsearch1:No Address'],
    [{ url: '', title: 'Empty' }, 'ytsearch1:Empty'],
    [{ url: 'file:///etc/passwd', title: 'Local' }, 'ytsearch1:Local'],
    [{ title: 'No Link' }, 'ytsearch1:No Link'],
    // With the artist the listing names, so that one title by two artists
    // fetches two songs; "NA" is the downloader's word for none.
    [{ url: 'https://open.spotify.com/track/1', title: 'Hold On', channel: 'Artist One' }, 'ytsearch1:Artist One – Hold On'],
    [{ url: 'NA', title: 'Hold On', channel: ' Artist Two ' }, 'ytsearch1:Artist Two – Hold On'],
    [{ url: 'NA', title: 'Hold On', channel: 'NA' }, 'ytsearch1:Hold On'],
    [{ title: 'Hold On', channel: '' }, 'ytsearch1:Hold On'],
    [{ title: 'Hold On', channel: null }, 'ytsearch1:Hold On'],
    [{ url: 'https://youtu.be/1', title: 'Hold On', channel: 'Artist One' }, 'https://youtu.be/1'],
  ])('a playlist entry %j downloads %s', (entry, term) => {
    expect(downloadTerm(entry)).toBe(term);
  });
});

describe('stored settings', () => {
  beforeEach(() => localStorage.clear());

  it('shows the welcome card until it is dismissed', () => {
    expect(needsOnboarding()).toBe(true);
    markOnboarded();
    expect(localStorage.getItem(ONBOARDED_KEY)).toBe('1');
    expect(needsOnboarding()).toBe(false);
  });

  it('a storage that cannot be read hides the card and counts every announcement unseen', () => {
    vi.spyOn(window, 'localStorage', 'get').mockImplementation(() => {
      throw new Error('SecurityError: storage denied');
    });
    expect(needsOnboarding()).toBe(false);
    expect(readSeen()).toEqual([]);
  });

  it('keeps the ids seen before when one more is stored', () => {
    localStorage.setItem(SEEN_KEY, JSON.stringify(['older']));
    markSeen('origin-v1');
    markSeen('origin-v1');
    expect(JSON.parse(localStorage.getItem(SEEN_KEY))).toEqual(['older', 'origin-v1']);
  });

  it.each([['not json'], ['{"a":1}'], ['"origin-v1"']])('an invalid seen set %s counts as empty', (stored) => {
    localStorage.setItem(SEEN_KEY, stored);
    expect(readSeen()).toEqual([]);
  });
});

describe('announcements', () => {
  const a = (id, enabled) => ({ id, enabled });

  it('picks the first enabled one not seen; only an explicit false disables', () => {
    expect(pickAnnouncement([a('x', false), a('y', undefined), a('z', true)], [])?.id).toBe('y');
    expect(pickAnnouncement([a('x', true), a('y', true)], ['x'])?.id).toBe('y');
    expect(pickAnnouncement([a('x', true)], ['x'])).toBeUndefined();
  });

  it('holds the Origin announcement with its sample disc', () => {
    const [origin] = ANNOUNCEMENTS;
    expect(origin).toMatchObject({ id: 'origin-v1', eyebrow: 'New in Corvane', headline: 'Origin',
      cta: { label: 'Explore Origin' }, accent: '#b026ff', enabled: true });
    const dna = origin.hero.dna;
    expect([dna.bpm, dna.camelotA, dna.camelotB, dna.hashes.length, dna.waveform.length, dna.chroma.length, dna.chroma[0]])
      .toEqual([157, '8B', '8B', 120, 48, 12, 1]);
    expect(Math.min(...dna.hashes)).toBeGreaterThanOrEqual(1_000_000);
    expect(Math.max(...dna.hashes)).toBeLessThan(199_000_000);
    expect(Math.min(...dna.waveform)).toBeGreaterThanOrEqual(0.11);
    expect(Math.max(...dna.waveform)).toBeLessThanOrEqual(0.46);
  });
});
