// A stand-in for the page's bridge (web/src/bridge.js) inside the shell:
// every command is recorded with a copy of its argument object and answered
// from a table a test fills, and file drops are fired by the test through
// the callback the page subscribed with onFileDrop.  The native dialogs and
// whole-file writes are recorded and answered the same way, under the names
// "save_dialog", "folder_dialog", "ask_dialog", "exists" and "write_file"
// (a write records the path and the byte count); whole-file reads answer
// from "read_file" when the table has it, unrecorded.
//
//   vi.mock('../../web/src/bridge.js', () => import('./support/recordingBridge.js'));

export const sent = [];
// name → function of the argument object answering a value or a promise; a
// command missing from the table rejects.
export const answers = {};
const dropListeners = new Set();
let dropSubscription = null; // a rejection text that makes onFileDrop fail
let software = false; // what softwareGl answers; setSoftwareGl changes it

export function resetBridge() {
  sent.length = 0;
  for (const name of Object.keys(answers)) delete answers[name];
  dropListeners.clear();
  dropSubscription = null;
  software = false;
}

export const inShell = () => true;
export const softwareGl = () => software;
// The page then runs as where GL is drawn by the CPU (until resetBridge).
export function setSoftwareGl(value) {
  software = value;
}

function record(name, rest) {
  sent.push(rest.length === 0 ? { name } : { name, args: JSON.parse(JSON.stringify(rest[0])) });
  const answer = answers[name];
  return answer === undefined ? Promise.reject(`no answer for ${name}`) : Promise.resolve().then(() => answer(rest[0]));
}

export const invoke = (name, ...rest) => record(name, rest);
export const saveWithDialog = (...rest) => record('save_dialog', rest);
export const chooseFolder = (...rest) => record('folder_dialog', rest);
export const askDialog = (...rest) => record('ask_dialog', rest);
export const exists = (path) => record('exists', [{ path }]);
export const writeBytes = (path, bytes) => record('write_file', [{ path, bytes: bytes.length }]);

export async function onFileDrop(callback) {
  if (dropSubscription !== null) throw dropSubscription;
  dropListeners.add(callback);
  return () => dropListeners.delete(callback);
}

// The next onFileDrop rejects with `text`.
export function refuseDropSubscription(text) {
  dropSubscription = text;
}

// Delivers one drag-and-drop event, as the shell's "corvane:drag-drop" does.
export function fireDrop(type, paths = []) {
  for (const callback of [...dropListeners]) callback({ type, paths });
}

export const dropListenerCount = () => dropListeners.size;

export const names = () => sent.map((s) => s.name);

export const readFile = (path) =>
  answers.read_file === undefined ? Promise.reject('no file reads here') : Promise.resolve().then(() => answers.read_file(path));
export const assetUrl = (path) => '/__local__' + path;
export const playableAssetUrl = async (path) => assetUrl(path);
