// Every command wrapper against a bridge that records what would reach the
// shell: the command's name and the argument object as JSON (keys left
// undefined never reach it), or no argument object at all.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const sent = [];
let answer = () => Promise.resolve('answer');
vi.mock('../../web/src/bridge.js', () => ({
  invoke: (name, ...rest) => {
    sent.push(rest.length === 0 ? { name } : { name, args: JSON.parse(JSON.stringify(rest[0])) });
    return answer(name);
  },
  readFile: vi.fn(),
  assetUrl: (path) => '/__local__' + path,
  playableAssetUrl: async (path) => '/__local__' + path,
}));

const api = await import('../../web/src/api/commands.js');
const bridge = await import('../../web/src/bridge.js');

beforeEach(() => {
  sent.length = 0;
  answer = () => Promise.resolve('answer');
  api.libraryListBust();
});

const NONE = Symbol('no argument object');
const stems = { vocals: { gain: 0.5, delayFrac: 0.1, durationScale: 1.2, muted: false, pan: -1 } };

// [wrapper, arguments, command, argument object sent (or NONE)]
const CASES = [
  ['analyzeSong', ['/m/a.wav', 'a'], 'analyze_song', { path: '/m/a.wav', slot: 'a' }],
  ['generateCrossfade', [], 'generate_crossfade', { options: {} }],
  ['generateCrossfade', [{ duration_secs: 8 }], 'generate_crossfade', { options: { duration_secs: 8 } }],
  ['generateCrossfadeWithProfile', ['p1'], 'generate_crossfade_with_profile', { profileId: 'p1', options: {} }],
  [
    'generateCrossfadeWithProfile',
    ['p1', { durationSecs: 6, curve: 'linear', djStyle: 'drop', beatAlign: true, preferredExitTime: 30,
      preferredEntryTime: 2, stemOverrides: { enabled: true, ...stems } }],
    'generate_crossfade_with_profile',
    { profileId: 'p1', options: { duration_secs: 6, curve: 'linear', dj_style: 'drop', beat_align: true,
      preferred_exit_time: 30, preferred_entry_time: 2,
      stem_overrides: { enabled: true, vocals: { gain: 0.5, delay_frac: 0.1, duration_scale: 1.2, muted: false } } } },
  ],
  ['renderWithStems', [{ stem_overrides: { enabled: true } }], 'render_with_stems',
    { options: { stem_overrides: { enabled: true } } }],
  ['getCrossfadeAudio', [], 'get_crossfade_audio', NONE],
  ['exportAudio', ['/o.wav'], 'export_audio', { path: '/o.wav' }],
  ['exportMp3', ['/o.mp3'], 'export_mp3', { path: '/o.mp3' }],
  ['exportStems', ['/stems'], 'export_stems', { dir: '/stems' }],
  ['stemsStatus', [], 'stems_status', NONE],
  ['getSlotDna', ['b'], 'get_slot_dna', { slot: 'b' }],
  ['getSharedWord', [1, 2, 30.5], 'get_shared_word', { songIdA: 1, songIdB: 2, nearSecs: 30.5 }],
  ['extractWordClip', ['a', 12], 'extract_word_clip', { slot: 'a', startSecs: 12, durationSecs: 0.5 }],
  ['extractWordClip', ['a', 12, 2], 'extract_word_clip', { slot: 'a', startSecs: 12, durationSecs: 2 }],
  ['getPhraseBoundaries', ['a'], 'get_phrase_boundaries', { slot: 'a' }],
  ['getSections', ['inspect'], 'get_sections', { slot: 'inspect' }],
  ['transcribeDrumsForSlot', ['a'], 'transcribe_drums_for_slot', { slot: 'a', stepsPerBar: 16 }],
  ['transcribeDrumsForSlot', ['a', 32], 'transcribe_drums_for_slot', { slot: 'a', stepsPerBar: 32 }],
  ['libraryBuildSectionIndex', [], 'library_build_section_index', { force: false }],
  ['libraryBuildSectionIndex', [true], 'library_build_section_index', { force: true }],
  ['matchSectionsLibrary', ['a', 2], 'match_sections_library', { slot: 'a', sectionIndex: 2, maxResults: 10 }],
  ['matchSectionsLibrary', ['a', 2, 4], 'match_sections_library', { slot: 'a', sectionIndex: 2, maxResults: 4 }],
  ['listDjProfiles', [], 'list_dj_profiles', NONE],
  ['deleteDjProfile', ['mine'], 'delete_dj_profile', { profileId: 'mine' }],
  [
    'learnDjProfileFromMix',
    ['/mix.wav', [{ timeSecs: 62.5, trackLabel: 'B' }], 'mine', 'My style'],
    'learn_dj_profile_from_mix',
    { mixPath: '/mix.wav', markers: [{ time_secs: 62.5, track_label: 'B' }], profileId: 'mine', profileName: 'My style' },
  ],
  ['buildSetlistSequence', [[1, 2]], 'build_setlist_sequence', { songIds: [1, 2], profileId: null, maxOptionsPerPair: 3 }],
  ['buildSetlistSequence', [[1, 2], { profileId: null, maxOptionsPerPair: 5 }], 'build_setlist_sequence',
    { songIds: [1, 2], profileId: null, maxOptionsPerPair: 5 }],
  ['buildSetlistSequence', [[1], { profileId: 'p' }], 'build_setlist_sequence',
    { songIds: [1], profileId: 'p', maxOptionsPerPair: 3 }],
  [
    'renderSetlistToWav',
    [[1, 2, 3], [{ exitTimeSecs: 90, entryTimeSecs: 4, fadeSecs: 8 }, { exitTimeSecs: 80, entryTimeSecs: 0, fadeSecs: 6,
      curve: 'linear' }], '/set.wav'],
    'render_setlist_to_wav',
    { songIds: [1, 2, 3], picks: [{ exit_time_secs: 90, entry_time_secs: 4, fade_secs: 8, curve: null },
      { exit_time_secs: 80, entry_time_secs: 0, fade_secs: 6, curve: 'linear' }], outPath: '/set.wav' },
  ],
  ['analyzeLyrics', ['a'], 'analyze_lyrics', { slot: 'a', songId: null }],
  ['analyzeLyrics', ['a', 7], 'analyze_lyrics', { slot: 'a', songId: 7 }],
  ['genWordCandidates', [7, 'love', 31.2], 'gen_word_candidates',
    { songId: 7, word: 'love', rawTimeSecs: 31.2, preSecs: 0.3, postSecs: 0.5 }],
  ['genWordCandidates', [7, 'love', 31.2, { preSecs: 0.1, postSecs: 1 }], 'gen_word_candidates',
    { songId: 7, word: 'love', rawTimeSecs: 31.2, preSecs: 0.1, postSecs: 1 }],
  [
    'logWordPreference',
    [{ songId: 7, word: 'love', rawTimeSecs: 31.2, chosenKind: 'onset', chosenTimeSecs: 31.1, allKinds: ['raw', 'onset'],
      allTimes: [31.2, 31.1] }],
    'log_word_preference',
    { choice: { song_id: 7, word: 'love', raw_time_secs: 31.2, chosen_kind: 'onset', chosen_time_secs: 31.1,
      all_kinds: ['raw', 'onset'], all_times: [31.2, 31.1] } },
  ],
  ['libraryAdd', ['a', 'Song', '/s.wav', 'drop'], 'library_add', { slot: 'a', title: 'Song', path: '/s.wav', source: 'drop' }],
  ['libraryList', [], 'library_list', NONE],
  ['getSongLyrics', [3], 'get_song_lyrics', { songId: 3 }],
  ['findWordMatches', [3], 'find_word_matches', { songId: 3 }],
  ['findSongsWithRhymeMatches', [3], 'find_songs_with_rhyme_matches', { songId: 3 }],
  ['findRhymeMatches', ['fire'], 'find_rhyme_matches', { word: 'fire', excludeSongId: null }],
  ['findRhymeMatches', ['fire', 3], 'find_rhyme_matches', { word: 'fire', excludeSongId: 3 }],
  ['libraryPruneMissing', [], 'library_prune_missing', NONE],
  ['saveProducerTag', [[0, 0.5, -0.5], 44100], 'save_producer_tag', { samples: [0, 0.5, -0.5], sampleRate: 44100 }],
  ['generatePad', ['C', 'minor', 8, 'warm'], 'generate_pad', { rootNote: 'C', chordType: 'minor', durationSecs: 8, timbre: 'warm' }],
  ['searchSongs', ['daft punk'], 'search_songs', { query: 'daft punk', maxResults: 5 }],
  ['searchSongs', ['daft punk', 2], 'search_songs', { query: 'daft punk', maxResults: 2 }],
  ['resolvePlaylist', ['https://youtube.com/p'], 'resolve_playlist', { url: 'https://youtube.com/p' }],
  ['downloadSong', ['ytsearch1:x'], 'download_song', { url: 'ytsearch1:x' }],
  ['quickImport', ['/d/a.mp3'], 'quick_import', { path: '/d/a.mp3' }],
  ['importSampleToLibrary', ['/d/hit.wav'], 'import_sample_to_library', { path: '/d/hit.wav' }],
  ['searchPhrases', ['hold on'], 'search_phrases', { phrase: 'hold on', limit: 20 }],
  ['searchPhrases', ['hold on', 3], 'search_phrases', { phrase: 'hold on', limit: 3 }],
  ['mcpInstallToClaudeDesktop', [], 'mcp_install_to_claude_desktop', NONE],
  ['whisperModelStatus', [], 'whisper_model_status', NONE],
  ['whisperModelStatusStudio', [], 'whisper_model_status_studio', NONE],
  ['whisperModelDownload', [], 'whisper_model_download', NONE],
  ['whisperModelDownloadStudio', [], 'whisper_model_download_studio', NONE],
  ['sessionNew', ['/s.json', { title: 'Night' }], 'session_new',
    { path: '/s.json', title: 'Night', bpm: null, bars: null, sampleRate: null }],
  ['sessionNew', ['/s.json', { title: 'Night', bpm: 124, bars: 16, sampleRate: 48000 }], 'session_new',
    { path: '/s.json', title: 'Night', bpm: 124, bars: 16, sampleRate: 48000 }],
  ['sessionValidate', ['/s.json'], 'session_validate', { sessionPath: '/s.json' }],
  ['sessionAddTrack', ['/s.json', 'Vox'], 'session_add_track', { path: '/s.json', name: 'Vox' }],
  ['sessionInsertPhrase', ['/s.json', { trackId: 't1', text: 'hold on', atSecs: 4 }], 'session_insert_phrase',
    { path: '/s.json', trackId: 't1', text: 'hold on', atSecs: 4, preferSongId: null }],
  ['sessionInsertPhrase', ['/s.json', { trackId: 't1', text: 'hold on', atSecs: 4, preferSongId: 9 }],
    'session_insert_phrase', { path: '/s.json', trackId: 't1', text: 'hold on', atSecs: 4, preferSongId: 9 }],
  [
    'sessionInsertSection',
    ['/s.json', { trackId: 't1', songId: 9, sourceStartSecs: 10, sourceEndSecs: 20, atSessionSecs: 0 }],
    'session_insert_section',
    { path: '/s.json', trackId: 't1', songId: 9, sourceStartSecs: 10, sourceEndSecs: 20, atSessionSecs: 0 },
  ],
  ['sessionMoveBlock', ['/s.json', 'b1', 2.5], 'session_move_block', { path: '/s.json', blockId: 'b1', newStartSecs: 2.5 }],
  ['sessionDeleteBlock', ['/s.json', 'b1'], 'session_delete_block', { path: '/s.json', blockId: 'b1' }],
  ['sessionSetBlockGain', ['/s.json', 'b1', 0.8], 'session_set_block_gain', { path: '/s.json', blockId: 'b1', gain: 0.8 }],
  ['sessionSetBlockFades', ['/s.json', 'b1', 0.1, 0.2], 'session_set_block_fades',
    { path: '/s.json', blockId: 'b1', fadeInSecs: 0.1, fadeOutSecs: 0.2 }],
  ['sessionSetSnapSubdivision', ['/s.json', 8], 'session_set_snap_subdivision', { path: '/s.json', subdivision: 8 }],
  ['sessionAddEffect', ['/s.json', { scope: 'master', kind: 'reverb', params: { mix: 0.2 } }], 'session_add_effect',
    { path: '/s.json', target: { scope: 'master', id: null }, kind: 'reverb', params: { mix: 0.2 } }],
  ['sessionAddEffect', ['/s.json', { scope: 'track', scopeId: 't1', kind: 'delay', params: {} }], 'session_add_effect',
    { path: '/s.json', target: { scope: 'track', id: 't1' }, kind: 'delay', params: {} }],
  ['sessionRender', ['/s.json', '/s.wav'], 'session_render', { sessionPath: '/s.json', outPath: '/s.wav' }],
];

describe('command wrappers', () => {
  it.each(CASES)('%s(%j) sends %s', async (wrapper, args, command, expected) => {
    await expect(api[wrapper](...args)).resolves.toBe('answer');
    expect(sent).toEqual([expected === NONE ? { name: command } : { name: command, args: expected }]);
  });

  it('has one wrapper for each of the 57 commands the page may send', () => {
    const wrapped = new Set(CASES.map(([wrapper]) => wrapper));
    const exported = Object.entries(api)
      .filter(([, value]) => typeof value === 'function')
      .map(([name]) => name)
      .filter((name) => !['libraryListBust', 'playableUrlFromWav'].includes(name));
    expect(new Set(exported)).toEqual(wrapped);
    expect(wrapped.size).toBe(57);
    expect(new Set(CASES.map(([, , command]) => command)).size).toBe(57);
  });

  it('passes the error text through unchanged', async () => {
    answer = () => Promise.reject('Song A not analyzed');
    await expect(api.getSections('a')).rejects.toBe('Song A not analyzed');
    await expect(api.libraryList()).rejects.toBe('Song A not analyzed');
  });
});

describe('libraryList cache', () => {
  afterEach(() => vi.useRealTimers());

  it('answers from the cache for 10 s after the call was sent, then asks again', async () => {
    vi.useFakeTimers();
    vi.setSystemTime(0);
    answer = () => Promise.resolve([{ id: 1 }]);
    await api.libraryList();
    vi.setSystemTime(9_999);
    await expect(api.libraryList()).resolves.toEqual([{ id: 1 }]);
    expect(sent).toHaveLength(1);
    vi.setSystemTime(10_000);
    await api.libraryList();
    expect(sent).toHaveLength(2);
  });

  it('counts the age from the time the call was sent, not answered', async () => {
    vi.useFakeTimers();
    vi.setSystemTime(0);
    let release;
    answer = () => new Promise((r) => (release = r));
    const first = api.libraryList();
    vi.setSystemTime(10_000);
    release([]);
    await first;
    answer = () => Promise.resolve([]);
    await api.libraryList();
    expect(sent).toHaveLength(2);
  });

  it('sends each call made while the first is awaited, and always when forced or busted', async () => {
    const waiting = [];
    answer = () => new Promise((r) => waiting.push(r));
    const calls = [api.libraryList(), api.libraryList()];
    expect(sent).toHaveLength(2);
    waiting.forEach((r) => r([]));
    await Promise.all(calls);
    answer = () => Promise.resolve([]);
    await api.libraryList();
    expect(sent).toHaveLength(2);
    await api.libraryList(true);
    expect(sent).toHaveLength(3);
    api.libraryListBust();
    await api.libraryList();
    expect(sent).toHaveLength(4);
  });

  it('keeps no failed answer', async () => {
    answer = () => Promise.reject('Library error: locked');
    await expect(api.libraryList()).rejects.toBe('Library error: locked');
    answer = () => Promise.resolve([]);
    await api.libraryList();
    expect(sent).toHaveLength(2);
  });
});

describe('playableUrlFromWav', () => {
  it('makes an object URL of the file read through the shell', async () => {
    bridge.readFile.mockResolvedValueOnce(new Uint8Array([82, 73, 70, 70]));
    const url = await api.playableUrlFromWav('/t/preview.wav');
    expect(url.startsWith('blob:')).toBe(true);
  });

  it('falls back to the asset URL when the read fails, without rejecting', async () => {
    bridge.readFile.mockRejectedValueOnce('forbidden path: /x/preview.wav');
    await expect(api.playableUrlFromWav('/x/preview.wav')).resolves.toBe('/__local__/x/preview.wav');
  });
});
