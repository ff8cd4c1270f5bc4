// Every text the page shows, as the product words it.  Typographic quotes,
// dashes and ellipses are part of the wording; keep them.
export const T = {
  brand: { corv: 'Corv', ane: 'ane' },
  tabs: { vault: 'Vault', jam: 'Jam', discover: 'Discover' },
  level: (level, xp) => `LV ${level} · ${xp.toLocaleString()} XP`,
  untitled: 'Untitled',

  vault: {
    headingBefore: 'Your ',
    headingAfter: '.',
    showMeHow: 'First disc? Show me how',
    makeJam: '+ Make a Jam',
    ledeBefore: 'Everything you own. Cassettes are the ',
    ledeLoad: 'vibes you load',
    ledeMiddle: '; CDs are the ',
    ledePressed: 'jams you pressed',
    ledeAfter: '.',
    cassettes: 'Your cassettes',
    getMore: '+ Get more',
    cds: 'Your pressed CDs',
    noCds: 'No CDs yet — make a jam and press one. It’s yours to keep + share.',
  },
  owned: 'Owned',

  discover: {
    eyebrow: '✦ Fusion discovery',
    headingBefore: 'Blend genres. ',
    headingUnlock: 'Unlock',
    headingAfter: ' the rare ones.',
    textBefore: 'Jam two different genres and Corvane mints a brand-new ',
    textFusion: 'Fusion cassette',
    textMiddle: ' into your ',
    textAfter: '. The more you mix, the more you collect.',
    fusionJam: 'Make a fusion jam →',
    featured: 'Featured drops',
    newThisWeek: 'New this week',
    byGenre: 'Browse by genre',
    all: 'All cassettes',
  },

  fusion: {
    eyebrow: '✦ Fusion discovered ✦',
    times: '×',
    textBefore: 'You jammed two genres for the first time. A new ',
    textMiddle: ' cassette just dropped into your ',
    textAfter: '.',
    addTo: 'Add to ',
  },

  jam: {
    step1Before: 'Pick ',
    step1Mark: 'two tracks',
    step1After: '.',
    step1Sub: 'Step 1 of 3 · the two tracks for your jam',
    empty: 'Your Library is empty — import a playlist above, or drop an audio file anywhere.',
    bpmKey: ' BPM · ',
    notPicked: '+',
    back: 'Back',
    loadVibe: 'Load a vibe →',
    step2Before: 'Load a ',
    step2Mark: 'cassette',
    step2After: '.',
    step2Sub: 'Step 2 of 3 · the cassette is the vibe — it sets how your two tracks blend',
    genreSep: ' · ',
    makeJam: 'Make the jam →',
    busyHeading: 'Jamming',
    busyMark: '…',
    readyBefore: 'Your ',
    readyMark: 'jam',
    readyAfter: ' is ready.',
    step3Sub: 'Step 3 of 3 · made with ',
    busy: 'Making your jam — analyzing + blending your two tracks…',
    details: 'Details',
    pickDifferent: 'Pick different songs',
    tryAgain: 'Try again →',
    makeAnother: 'Make another',
    sampleTracks: 'These are sample tracks — import your own songs to make a real jam.',
    pressedBefore: 'CD ',
    pressedMark: 'pressed',
    pressedAfter: '.',
    backTo: 'Back to ',
    trackA: 'Track A',
    trackB: 'Track B',
    cdTitle: (titleA, titleB) => `${titleA} × ${titleB}`,
  },

  deck: {
    play: '▶',
    pause: '❚❚',
    playLabel: 'Play',
    pauseLabel: 'Pause',
    eyebrow: 'Now spinning',
    times: '×',
    dna: 'DNA',
    chevron: '›',
    tempo: 'Tempo',
    bpm: ' BPM',
    keyPath: 'Key path',
    keyArrow: ' → ',
    sourceA: 'Source A',
    sourceB: 'Source B',
    quoted: (word) => `“${word}”`,
    sharedLyric: 'shared lyric →',
    press: 'Press this CD',
    pressed: 'Pressed ✓',
    shape: 'Shape it →',
  },

  playlist: {
    heading: 'Import a whole playlist',
    placeholder: 'Paste a Spotify / YouTube / SoundCloud playlist link',
    import: 'Import',
    importing: 'Importing…',
    unreadable: 'Couldn’t read that playlist. Try a YouTube or SoundCloud playlist link.',
    noneDownloaded:
      'Couldn’t download any of those tracks — they may be unavailable in your region. Try a different playlist.',
    imported: (done, total) => `Imported ${done} of ${total} tracks into your Library.`,
    progress: (done, total) => `importing ${done} of ${total}`,
  },

  drop: {
    overlay: 'Drop to import',
    analyzing: (name) => `Analyzing ${name}…`,
    added: (title, bpm, key) => `Added “${title}” — ${bpm.toFixed(1)} BPM · ${key}`,
    failed: (error) => `Import failed: ${error}`,
  },

  jamErrors: {
    sampleHeadline: 'Import your songs first',
    sampleReason:
      'These are sample tracks that show how Corvane works — they can’t be mixed. Paste a playlist link on the Vault tab to add your own songs, then pick two of those.',
    headline: 'Couldn’t make that jam',
    unreadable:
      'One of these tracks couldn’t be read — it may be a format Corvane can’t open, or the file is incomplete. Pick a different song and try again.',
    unfinished: 'The blend didn’t finish — the tracks weren’t fully analyzed yet. Give it a moment and try again.',
    tooShort: 'One of these tracks is too short to find a clean transition. Pick a fuller-length song and try again.',
    missing:
      'Corvane couldn’t find one of these track files — it may have been moved or deleted. Re-import it and try again.',
    general: 'Something went wrong making this jam. Try again — if it keeps failing, pick two different tracks.',
  },

  playlistErrors: {
    // This platform's package tool and wording stand where the original
    // named another system's.
    noDownloader:
      'Playlist links need the yt-dlp downloader, which isn’t installed on this computer yet. You can still drag songs you already have straight into Corvane — that always works. To enable playlist links, install it in a terminal (sudo apt install yt-dlp), then reopen Corvane.',
    offline: 'Couldn’t reach the internet to fetch those songs. Check your connection and try again.',
    private: 'That playlist looks private or unavailable. Use a public YouTube or SoundCloud playlist link.',
    general:
      'Couldn’t import that playlist. Make sure it’s a public YouTube or SoundCloud playlist link, then try again.',
  },

  welcome: {
    small: 'Welcome to',
    textBefore: 'Corvane blends two songs into one — on the ',
    textBold: 'word they share',
    textAfter: ' at the cut. Let’s press your first CD. Drop in two songs you already have, pick a vibe, and jam.',
    start: 'Drop in two songs →',
    later: 'I’ll look around first',
  },

  demoTitles: ['Sample · Midnight Drive', 'Sample · Concrete Bloom', 'Sample · Slow Sunday'],
  sampleDiscTitles: ['First Light', 'Night Signal'],

  origin: {
    eyebrow: 'New in Corvane',
    headline: 'Origin',
    subtext:
      'Every mix you press is now a one-of-one CD — its label generated from the song’s own DNA, spinning live on the dial.',
    cta: 'Explore Origin',
  },

  announcement: {
    close: 'Close',
    dismiss: 'Dismiss',
    dontShow: 'Don’t show this again',
    arrow: '→',
  },
};
