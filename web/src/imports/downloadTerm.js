// What the downloader is asked for one playlist entry: the entry's own link
// when it points at YouTube (also its short links) or SoundCloud, else a
// search for its title.
const DIRECT_HOST = /^(www\.)?(youtube|youtu\.be|soundcloud)/i;

export function downloadTerm(entry) {
  try {
    const url = new URL(entry.url);
    if ((url.protocol === 'http:' || url.protocol === 'https:') && DIRECT_HOST.test(url.hostname)) return entry.url;
  } catch {
    // Not a web address: search for the title instead.
  }
  return 'ytsearch1:' + entry.title;
}
