// A minimal page that only shows the bridge at work; the real user interface
// replaces it.  The end-to-end window tests rely on two things that page
// must keep: the bridge exposed as `window.corvane` (also handy in the
// developer console) and `document.body.dataset.bridge` set to 'ready' once
// the page has started in the shell.
import * as bridge from './bridge.js';

window.corvane = bridge;

const status = document.getElementById('bridge-status');
const log = document.getElementById('bridge-log');

function note(text) {
  const item = document.createElement('li');
  item.textContent = text;
  log.appendChild(item);
}

if (bridge.inShell()) {
  bridge
    .onFileDrop((event) => {
      if (event.type === 'drop') note('Dropped: ' + event.paths.join(', '));
    })
    .catch((err) => note('onFileDrop: ' + err));
  status.textContent = 'Bridge ready';
} else {
  status.textContent = 'Preview in a plain browser: no shell bridge';
}
document.body.dataset.bridge = bridge.inShell() ? 'ready' : 'absent';
