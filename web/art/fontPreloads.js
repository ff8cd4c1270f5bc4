// A build step that has the page's head ask for every typeface file the
// style sheets name (preload links), so the fonts arrive while the script
// is read and the first screen is laid out and drawn once, in its own
// typefaces: found only by that first layout, they would be fetched after
// it and the screen laid out and drawn again.
export function fontPreloads() {
  let base = '/';
  return {
    name: 'corvane-font-preloads',
    apply: 'build',
    configResolved(config) {
      base = config.base;
    },
    transformIndexHtml: {
      // Once the bundle is made, when the fonts' file names are known.
      order: 'post',
      handler(html, { bundle }) {
        return Object.keys(bundle ?? {})
          .filter((name) => name.endsWith('.woff2'))
          .sort()
          .map((name) => ({
            tag: 'link',
            // A font is fetched in CORS mode; a preload in another mode would
            // not be used and the font fetched twice.
            attrs: { rel: 'preload', href: base + name, as: 'font', type: 'font/woff2', crossorigin: true },
            injectTo: 'head',
          }));
      },
    },
  };
}
