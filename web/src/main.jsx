// The page's entry: one React root in strict mode.  The window tests rely on
// two hooks kept here: the bridge exposed as `window.corvane` (also handy in
// the developer console) and `document.body.dataset.bridge`, 'ready' once the
// page has started in the shell ('absent' in a plain browser).
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './styles/fonts.js';
import './styles/tokens.css';
import './styles/shell.css';
import * as bridge from './bridge.js';
import { loadDiscScene } from './disc/loadDiscScene.js';
import { holdEffects } from './startup/laterEffects.js';
import { PageRoot } from './ui/PageRoot.jsx';

window.corvane = bridge;
// Styles that need a blur fall back where the compositor draws none, and
// the soft light waits until the first screen is up (PageRoot).
if (bridge.softwareGl()) {
  document.documentElement.dataset.compositor = 'software';
  holdEffects();
}

createRoot(document.getElementById('root')).render(
  <StrictMode>
    <PageRoot />
  </StrictMode>,
);
document.body.dataset.bridge = bridge.inShell() ? 'ready' : 'absent';
// The 3D disc's library, most of the page's code, is fetched once the first
// screen is up, so it is there by the time a jam's disc spins.  Where the
// disc is drawn flat it is never needed.
if (!bridge.softwareGl()) window.addEventListener('load', () => loadDiscScene().catch(() => {}), { once: true });
