// The page's entry: one React root in strict mode.  The window tests rely on
// two hooks kept here: the bridge exposed as `window.corvane` (also handy in
// the developer console) and `document.body.dataset.bridge`, 'ready' once the
// page has started in the shell ('absent' in a plain browser).
import { StrictMode } from 'react';
import { flushSync } from 'react-dom';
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

// The first screen is rendered here, within the entry script, not in a
// task of React's scheduler after it: the browser then draws no empty page
// first (at the cost of a whole frame where GL is drawn by the CPU), and
// the first frame it draws holds the tabs.
const root = createRoot(document.getElementById('root'));
flushSync(() =>
  root.render(
    <StrictMode>
      <PageRoot />
    </StrictMode>,
  ),
);
document.body.dataset.bridge = bridge.inShell() ? 'ready' : 'absent';
// The 3D disc's library, most of the page's code, is fetched once the first
// screen is up, so it is there by the time a jam's disc spins.  Where the
// disc is drawn flat it is never needed.
if (!bridge.softwareGl()) window.addEventListener('load', () => loadDiscScene().catch(() => {}), { once: true });
