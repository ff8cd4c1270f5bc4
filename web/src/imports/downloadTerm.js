// What the downloader is asked for one playlist entry: the entry's own web
// address, else a search for its title, with its artist in front when the
// listing names one ("artist – title"), so that two songs of one title by
// different artists do not fetch the same video.  An address on a
// catalogue that holds no media the downloader can fetch (Spotify, Apple
// Music) counts as none, so the entries of such lists are searched for.
const CATALOGUE_ONLY = [/(^|\.)spotify\.com$/i, /^music\.apple\.com$/i];

// The listing's artist of an entry (its channel), or '' when it names none;
// the downloader prints "NA" for a field it does not have.
function artistOf(entry) {
  const artist = typeof entry.channel === 'string' ? entry.channel.trim() : '';
  return artist === 'NA' ? '' : artist;
}

export function downloadTerm(entry) {
  try {
    const url = new URL(entry.url);
    const web = url.protocol === 'http:' || url.protocol === 'https:';
    if (web && !CATALOGUE_ONLY.some((host) => host.test(url.hostname))) return entry.url;
  } catch {
    // Not a web address: search for the song instead.
  }
  const artist = artistOf(entry);
  return 'ytsearch1:' + (artist === '' ? entry.title : `${artist} – ${entry.title}`);
}
