// The page's only road to the native side.  The shell injects
// `window.__CORVANE__` before any page script runs; outside the shell (a plain
// browser preview) it is absent, and every call here rejects.
//
// Every native answer is a JSON text {"ok": value} or {"error": text}; a
// rejection always carries the bare error text, never an Error object, so
// the page can match on the back end's own words.
//
// listen, readTextFileLines, mkdir, readDir and assetUrl have no caller in
// the page's own code: the window tests check the shell's scopes and events
// through them, on the bridge that main.jsx exposes as `window.corvane`.

const NOT_IN_SHELL = 'Not running inside the Corvane shell';
const DRAG_DROP_EVENT = 'corvane:drag-drop';

function shell() {
  return typeof window === 'undefined' ? undefined : window.__CORVANE__;
}

// True when the shell found that this display's OpenGL is drawn by the CPU.
export function softwareGl() {
  return typeof window !== 'undefined' && window.__CORVANE_SOFTWARE_GL__ === true;
}

// True when the page runs inside the native window.
export function inShell() {
  return shell() !== undefined;
}

async function call(message) {
  const native = shell();
  if (!native) throw NOT_IN_SHELL;
  let reply;
  try {
    reply = JSON.parse(await native.post(message));
  } catch (err) {
    throw String(err?.message ?? err);
  }
  if (Object.prototype.hasOwnProperty.call(reply, 'error')) throw reply.error;
  return reply.ok;
}

// Calls the back-end command `name` with one argument object, or with none
// when `args` is left out (the shell then hands the command {}); resolves
// with its JSON answer, rejects with its error text unchanged
// (e.g. "Command nope not found").
export function invoke(name, args) {
  return call(args === undefined ? { op: 'invoke', name } : { op: 'invoke', name, args });
}

// Subscribes to a back-end event; `callback` receives the event's JSON
// payload.  Resolves with a function that unsubscribes.
export async function listen(event, callback) {
  const native = shell();
  if (!native) throw NOT_IN_SHELL;
  return native.listen(event, callback);
}

// Whole-file access, limited by the shell to its file scopes and to the
// paths the user picked in a dialog; a path outside them rejects with
// "forbidden path: " and the path.
export function readTextFile(path) {
  return call({ op: 'read_text_file', path });
}

export function writeTextFile(path, contents) {
  return call({ op: 'write_text_file', path, contents: String(contents) });
}

// Resolves with the text file's lines: cut at line feeds, a carriage
// return before one dropped.
export function readTextFileLines(path) {
  return call({ op: 'read_text_file_lines', path });
}

// Resolves with true when anything exists at `path`.
export function exists(path) {
  return call({ op: 'exists', path });
}

// Makes a folder; with `recursive` its missing parents too, and an existing
// folder is then fine.
export function mkdir(path, { recursive = false } = {}) {
  return call({ op: 'mkdir', path, recursive });
}

// Resolves with the folder's entries sorted by name:
// [{name, isDirectory, isFile, isSymlink}], links not followed.
export function readDir(path) {
  return call({ op: 'read_dir', path });
}

// One of the shell's file answers, fetched from the app's own scheme;
// rejects with the answer's own error text (e.g. "forbidden path: /x"), as
// the calls above do.
async function fetchFile(url) {
  let response;
  try {
    response = await fetch(url);
  } catch (err) {
    throw String(err?.message ?? err);
  }
  if (!response.ok) throw await response.text();
  return response;
}

// Resolves with the file's bytes as a Uint8Array.  They come as the body of
// a request to the shell's scheme, answered from the same scope as the calls
// above, so a large file is not carried as text inside a message.
export async function readFile(path) {
  if (!shell()) throw NOT_IN_SHELL;
  const response = await fetchFile('/__read__/' + encodeURIComponent(String(path)));
  return new Uint8Array(await response.arrayBuffer());
}

// Writes bytes (a Uint8Array or ArrayBuffer) as the whole file.
export function writeBytes(path, bytes) {
  const view = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  let binary = '';
  const CHUNK = 0x8000;
  for (let i = 0; i < view.length; i += CHUNK) {
    binary += String.fromCharCode.apply(null, view.subarray(i, i + CHUNK));
  }
  return call({ op: 'write_file', path, base64: btoa(binary) });
}

// Native save dialog.  `defaultPath` is a file name, a folder or a full
// path to start from; `filter` is one {name, extensions: ['wav']} entry.
// Resolves with the chosen path, or null when the user cancels.  The chosen
// path may then be read and written by the page.
export function saveWithDialog({ defaultPath = null, filter = null, title = null } = {}) {
  return call({ op: 'save_dialog', defaultPath, filter, title });
}

// Native folder dialog; resolves with the chosen folder or null.  Files
// directly inside the chosen folder may then be read and written.
export function chooseFolder({ defaultPath = null, title = null } = {}) {
  return call({ op: 'folder_dialog', defaultPath, title });
}

// Native question with the buttons Yes and No, over the window; resolves
// with true for Yes, false for No or when it is closed.  `kind` is 'info',
// 'warning' or 'error'.
export function askDialog({ message, title = null, kind = 'info' }) {
  return call({ op: 'ask_dialog', message, title, kind });
}

// URL under which the page may load a local file (audio, pictures) by
// path; the shell serves it with range requests so media can seek.  Only
// files inside the shell's local-file scope are served.
export function assetUrl(path) {
  const segments = String(path).split('/').filter((s) => s.length > 0);
  return '/__local__/' + segments.map(encodeURIComponent).join('/');
}

// A URL from which the web view's media player plays the local file at
// `path`: its player takes no URL of the app's own scheme, so the file's
// asset URL is fetched into a blob of `type`.  Answers the asset URL itself
// when that fetch fails; never rejects.
export async function playableAssetUrl(path, type) {
  const url = assetUrl(path);
  try {
    const response = await fetchFile(url);
    return URL.createObjectURL(new Blob([await response.arrayBuffer()], { type }));
  } catch {
    return url;
  }
}

// Drag and drop of files onto the window.  `callback` receives
// {type: 'enter' | 'over' | 'drop' | 'leave', paths: [...]}, where paths are
// the dropped files' absolute paths (empty but for 'drop').  Resolves with a
// function that unsubscribes.
export async function onFileDrop(callback) {
  return listen(DRAG_DROP_EVENT, callback);
}
