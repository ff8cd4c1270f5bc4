// The command wrappers: one asynchronous function per back-end command the
// page may send, fixing the command's name and the keys of its argument
// object.  Top-level keys are camelCase, fields of nested records snake_case
// as the back end's records name them.  Each resolves with the command's
// JSON answer and rejects with its error text unchanged; none catches.
// Arguments left out take the defaults below; where the default is null an
// explicit null counts as left out too.
import { invoke, playableAssetUrl, readFile } from '../bridge.js';

const orNull = (value) => value ?? null;

// Slots and analysis.
export const analyzeSong = (path, slot) => invoke('analyze_song', { path, slot });
export const getSlotDna = (slot) => invoke('get_slot_dna', { slot });
export const getPhraseBoundaries = (slot) => invoke('get_phrase_boundaries', { slot });
export const getSections = (slot) => invoke('get_sections', { slot });
export const extractWordClip = (slot, startSecs, durationSecs = 0.5) =>
  invoke('extract_word_clip', { slot, startSecs, durationSecs });
export const transcribeDrumsForSlot = (slot, stepsPerBar = 16) =>
  invoke('transcribe_drums_for_slot', { slot, stepsPerBar });

// Crossfades, previews and exports.
export const generateCrossfade = (options = {}) => invoke('generate_crossfade', { options });

function stemEnvelope(stem) {
  return { gain: stem.gain, delay_frac: stem.delayFrac, duration_scale: stem.durationScale, muted: stem.muted };
}

function stemOverrides(overrides) {
  const payload = { enabled: overrides.enabled };
  for (const name of ['vocals', 'drums', 'bass', 'other']) {
    if (overrides[name] !== undefined) payload[name] = stemEnvelope(overrides[name]);
  }
  return payload;
}

export function generateCrossfadeWithProfile(profileId, opts = {}) {
  const options = {
    duration_secs: opts.durationSecs,
    curve: opts.curve,
    dj_style: opts.djStyle,
    beat_align: opts.beatAlign,
    preferred_exit_time: opts.preferredExitTime,
    preferred_entry_time: opts.preferredEntryTime,
  };
  if (opts.stemOverrides !== undefined) options.stem_overrides = stemOverrides(opts.stemOverrides);
  return invoke('generate_crossfade_with_profile', { profileId, options });
}

export const renderWithStems = (options) => invoke('render_with_stems', { options });
export const getCrossfadeAudio = () => invoke('get_crossfade_audio');
export const exportAudio = (path) => invoke('export_audio', { path });
export const exportMp3 = (path) => invoke('export_mp3', { path });
export const exportStems = (dir) => invoke('export_stems', { dir });
export const stemsStatus = () => invoke('stems_status');

// Section matching, DJ style profiles and set lists.
export const libraryBuildSectionIndex = (force = false) => invoke('library_build_section_index', { force });
export const matchSectionsLibrary = (slot, sectionIndex, maxResults = 10) =>
  invoke('match_sections_library', { slot, sectionIndex, maxResults });
export const listDjProfiles = () => invoke('list_dj_profiles');
export const deleteDjProfile = (profileId) => invoke('delete_dj_profile', { profileId });
export const learnDjProfileFromMix = (mixPath, markers, profileId, profileName) =>
  invoke('learn_dj_profile_from_mix', {
    mixPath,
    markers: markers.map((m) => ({ time_secs: m.timeSecs, track_label: m.trackLabel })),
    profileId,
    profileName,
  });
export const buildSetlistSequence = (songIds, opts = {}) =>
  invoke('build_setlist_sequence', {
    songIds,
    profileId: orNull(opts.profileId),
    maxOptionsPerPair: opts.maxOptionsPerPair === undefined ? 3 : opts.maxOptionsPerPair,
  });
export const renderSetlistToWav = (songIds, picks, outPath) =>
  invoke('render_setlist_to_wav', {
    songIds,
    picks: picks.map((p) => ({
      exit_time_secs: p.exitTimeSecs,
      entry_time_secs: p.entryTimeSecs,
      fade_secs: p.fadeSecs,
      curve: orNull(p.curve),
    })),
    outPath,
  });

// Lyrics and words.
export const analyzeLyrics = (slot, songId) => invoke('analyze_lyrics', { slot, songId: orNull(songId) });
export const genWordCandidates = (songId, word, rawTimeSecs, opts = {}) =>
  invoke('gen_word_candidates', {
    songId,
    word,
    rawTimeSecs,
    preSecs: opts.preSecs === undefined ? 0.3 : opts.preSecs,
    postSecs: opts.postSecs === undefined ? 0.5 : opts.postSecs,
  });
export const logWordPreference = (choice) =>
  invoke('log_word_preference', {
    choice: {
      song_id: choice.songId,
      word: choice.word,
      raw_time_secs: choice.rawTimeSecs,
      chosen_kind: choice.chosenKind,
      chosen_time_secs: choice.chosenTimeSecs,
      all_kinds: choice.allKinds,
      all_times: choice.allTimes,
    },
  });

// The song library.
export const libraryAdd = (slot, title, path, source) => invoke('library_add', { slot, title, path, source });
export const getSongLyrics = (songId) => invoke('get_song_lyrics', { songId });
export const findWordMatches = (songId) => invoke('find_word_matches', { songId });
export const findSongsWithRhymeMatches = (songId) => invoke('find_songs_with_rhyme_matches', { songId });
export const findRhymeMatches = (word, excludeSongId) =>
  invoke('find_rhyme_matches', { word, excludeSongId: orNull(excludeSongId) });
export const getSharedWord = (songIdA, songIdB, nearSecs) =>
  invoke('get_shared_word', { songIdA, songIdB, nearSecs });
export const libraryPruneMissing = () => invoke('library_prune_missing');
export const saveProducerTag = (samples, sampleRate) => invoke('save_producer_tag', { samples, sampleRate });
export const generatePad = (rootNote, chordType, durationSecs, timbre) =>
  invoke('generate_pad', { rootNote, chordType, durationSecs, timbre });

// How long a `library_list` answer is reused, in milliseconds.
export const LIBRARY_LIST_TTL_MS = 10_000;
let listCache = null; // {sentAt, answer}

// The library's songs, answered from the cache when `force` is false and the
// cached answer was sent for less than LIBRARY_LIST_TTL_MS ago; otherwise the
// command is sent and its answer cached with the time it was sent.  Calls
// made while an answer is awaited each send the command.
export async function libraryList(force = false) {
  if (!force && listCache && Date.now() - listCache.sentAt < LIBRARY_LIST_TTL_MS) return listCache.answer;
  const sentAt = Date.now();
  const answer = await invoke('library_list');
  listCache = { sentAt, answer };
  return answer;
}

// Forgets the cached song list: the next libraryList sends the command.
export function libraryListBust() {
  listCache = null;
}

// Imports and online services.
export const searchSongs = (query, maxResults = 5) => invoke('search_songs', { query, maxResults });
export const resolvePlaylist = (url) => invoke('resolve_playlist', { url });
export const downloadSong = (url) => invoke('download_song', { url });
export const quickImport = (path) => invoke('quick_import', { path });
export const importSampleToLibrary = (path) => invoke('import_sample_to_library', { path });
export const searchPhrases = (phrase, limit = 20) => invoke('search_phrases', { phrase, limit });
export const mcpInstallToClaudeDesktop = () => invoke('mcp_install_to_claude_desktop');
export const whisperModelStatus = () => invoke('whisper_model_status');
export const whisperModelStatusStudio = () => invoke('whisper_model_status_studio');
export const whisperModelDownload = () => invoke('whisper_model_download');
export const whisperModelDownloadStudio = () => invoke('whisper_model_download_studio');

// The lyric session editor; every command names its session file.
export const sessionNew = (path, opts = {}) =>
  invoke('session_new', {
    path,
    title: opts.title,
    bpm: orNull(opts.bpm),
    bars: orNull(opts.bars),
    sampleRate: orNull(opts.sampleRate),
  });
export const sessionValidate = (sessionPath) => invoke('session_validate', { sessionPath });
export const sessionAddTrack = (path, name) => invoke('session_add_track', { path, name });
export const sessionInsertPhrase = (path, opts) =>
  invoke('session_insert_phrase', {
    path,
    trackId: opts.trackId,
    text: opts.text,
    atSecs: opts.atSecs,
    preferSongId: orNull(opts.preferSongId),
  });
export const sessionInsertSection = (path, opts) =>
  invoke('session_insert_section', {
    path,
    trackId: opts.trackId,
    songId: opts.songId,
    sourceStartSecs: opts.sourceStartSecs,
    sourceEndSecs: opts.sourceEndSecs,
    atSessionSecs: opts.atSessionSecs,
  });
export const sessionMoveBlock = (path, blockId, newStartSecs) =>
  invoke('session_move_block', { path, blockId, newStartSecs });
export const sessionDeleteBlock = (path, blockId) => invoke('session_delete_block', { path, blockId });
export const sessionSetBlockGain = (path, blockId, gain) => invoke('session_set_block_gain', { path, blockId, gain });
export const sessionSetBlockFades = (path, blockId, fadeInSecs, fadeOutSecs) =>
  invoke('session_set_block_fades', { path, blockId, fadeInSecs, fadeOutSecs });
export const sessionSetSnapSubdivision = (path, subdivision) =>
  invoke('session_set_snap_subdivision', { path, subdivision });
export const sessionAddEffect = (path, opts) =>
  invoke('session_add_effect', {
    path,
    target: { scope: opts.scope, id: orNull(opts.scopeId) },
    kind: opts.kind,
    params: opts.params,
  });
export const sessionRender = (sessionPath, outPath) => invoke('session_render', { sessionPath, outPath });

// A URL the page can play a WAV file from: an object URL of the file's bytes
// read through the shell, or, when that read fails, the file as its asset
// URL serves it (the read's error is handed to `onReadFailed` first, when
// given).  Never rejects on a failed read.
export async function playableUrlFromWav(path, onReadFailed) {
  try {
    const bytes = await readFile(path);
    return URL.createObjectURL(new Blob([bytes], { type: 'audio/wav' }));
  } catch (err) {
    onReadFailed?.(err);
    return playableAssetUrl(path, 'audio/wav');
  }
}

// How a player of playableUrlFromWav's URLs preloads: metadata only.
// Asked to preload a whole blob, this web view's media player buffers it
// through a temporary file and, on a busy machine, was seen to sniff the
// type from the wrong bytes and fail the source (media error 4); loading
// the metadata first and the rest as it plays does not take that road.
export const PREVIEW_PRELOAD = 'metadata';
