// What the downloader is asked for one playlist entry: the entry's own web
// address, else a search for its title.  An address on a catalogue that
// holds no media the downloader can fetch (Spotify, Apple Music) counts as
// none, so the entries of such lists are searched for by title.
const CATALOGUE_ONLY = [/(^|\.)spotify\.com$/i, /^music\.apple\.com$/i];

export function downloadTerm(entry) {
  try {
    const url = new URL(entry.url);
    const web = url.protocol === 'http:' || url.protocol === 'https:';
    if (web && !CATALOGUE_ONLY.some((host) => host.test(url.hostname))) return entry.url;
  } catch {
    // Not a web address: search for the title instead.
  }
  return 'ytsearch1:' + entry.title;
}
