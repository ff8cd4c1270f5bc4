import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import { fontPreloads } from './art/fontPreloads.js';
import { pagePictures } from './art/plugin.js';

// The build is embedded into the program and served from the app's own
// origin, so every reference is absolute from "/".  The output folder is
// given by the native build (--outDir), never written into the source tree.
export default defineConfig({
  base: '/',
  // Vite's and Vitest's caches stay in the page's own node_modules, also
  // when the tests run from the project's root.
  cacheDir: fileURLToPath(new URL('node_modules/.vite', import.meta.url)),
  // The program's one version comes from the native build.
  define: { __CORVANE_VERSION__: JSON.stringify(process.env.CORVANE_VERSION ?? 'dev') },
  plugins: [react(), pagePictures(), fontPreloads()],
  build: {
    target: 'es2022',
    assetsInlineLimit: 0,
    // The page is read from the program itself, not over a network, so the
    // large scripts fetched on first use (the 3D library, the video muxer)
    // are no cost worth a warning.
    chunkSizeWarningLimit: 1200,
    reportCompressedSize: false,
  },
  // The page's unit tests live with the project's other tests.
  test: {
    root: '../tests/web',
    include: ['**/*.test.{js,jsx}'],
    environment: 'happy-dom',
    // Tests import the page's libraries from outside its folder.
    alias: [{ find: /^(react|react-dom|three|mediabunny)(\/.*)?$/, replacement: fileURLToPath(new URL('node_modules/$1$2', import.meta.url)) }],
  },
  // The address, not the name "localhost": a system without /etc/hosts (a
  // bare root file system) cannot resolve that name, and Vitest's server
  // looks it up at start.
  server: { host: '127.0.0.1', fs: { allow: ['..'] } },
});
