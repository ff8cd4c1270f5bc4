// The studio's five exports.  The back end writes the audio and the stems;
// the page paints and records the disc itself and writes those bytes to the
// path the user chose (which the shell then allows).  Each export answers
// the message line's {text, error}, or null when the user cancelled a
// dialog; none rejects.
import * as api from '../api/commands.js';
import { askDialog, exists, chooseFolder, saveWithDialog, writeBytes } from '../bridge.js';
import { paintDiscLabel } from '../disc/paintDiscLabel.js';
import { T } from '../texts.js';
import { blobContainer, discRecorder, encodeDiscVideo, encoderCodec, hasRecorder } from './discVideo.js';
import { STEM_FILE_NAMES, errorText, savedPath, videoRecording } from './studioMix.js';

export const EXPORT_KINDS = ['wav', 'mp3', 'png', 'mp4', 'stems'];

const done = (text) => ({ text, error: false });
const failed = (text) => ({ text, error: true });

// The save dialog on `fileName` with the one filter for `extension`.
const chooseFile = (fileName, extension) =>
  saveWithDialog({ defaultPath: fileName, filter: { name: extension.toUpperCase(), extensions: [extension] } });

function paintedLabel(dna) {
  const canvas = document.createElement('canvas');
  paintDiscLabel(canvas, dna);
  return canvas;
}

async function writeBlob(path, blob) {
  await writeBytes(path, new Uint8Array(await blob.arrayBuffer()));
}

// The audio exports and the stems wait for `afterRender`, which resolves
// once a render running in the studio has ended (at once when none runs):
// the back end writes its last crossfade, and an export started during a
// render is meant to hold the mix that render makes.
const noRender = async () => {};

// The last crossfade as WAV (`kind` "wav") or MP3 ("mp3"), written by the
// back end; the file is chosen first, the mix written after the render.
export async function exportMix(kind, base, afterRender = noRender) {
  try {
    const path = await chooseFile(`${base}.${kind}`, kind);
    if (path == null) return null;
    await afterRender();
    const answer = kind === 'mp3' ? await api.exportMp3(path) : await api.exportAudio(path);
    return done(T.studio.audioDone(kind, savedPath(answer)));
  } catch (err) {
    return failed(T.studio.audioFailed(kind, errorText(err)));
  }
}

// The disc label as a 1024 × 1024 PNG.
export async function exportDiscImage(dna, base) {
  try {
    const path = await chooseFile(`${base}-cd.png`, 'png');
    if (path == null) return null;
    const canvas = paintedLabel(dna);
    const blob = await new Promise((resolve) => canvas.toBlob(resolve, 'image/png'));
    if (!blob) throw new Error(T.studio.imageUnencoded);
    await writeBlob(path, blob);
    return done(T.studio.imageDone(path));
  } catch (err) {
    return failed(T.studio.imageFailed(errorText(err)));
  }
}

// How the clip is made here: {extension, make(label) → Blob, discard()}.
// The media recorder when it can record (MP4 or WebM, its type chosen as
// listed, the extension that of the container its trial wrote); else the
// WebCodecs encoder into WebM; else the "recording not supported here"
// error.
async function videoMaker() {
  if (hasRecorder()) {
    const supported = (t) => window.MediaRecorder.isTypeSupported?.(t) === true;
    const { type, extension } = videoRecording(supported);
    try {
      const recorder = await discRecorder(type);
      return {
        extension: recorder.container ?? extension,
        make: (label) => recorder.record(label),
        discard: recorder.discard,
      };
    } catch {
      // A recorder without an encoder behind it: try the web view's own encoder.
    }
  }
  const codec = await encoderCodec();
  if (codec === null) throw new Error(T.studio.noRecorder);
  return { extension: 'webm', make: (label) => encodeDiscVideo(label, codec), discard: () => {} };
}

// A clip of the disc turning, MP4 where the recorder makes it, else WebM;
// `onFormat` hears which ("mp4" or "webm", as written) before the dialog
// opens.  A web view that can neither record nor encode fails before any
// dialog.
export async function exportDiscVideo(dna, base, onFormat = () => {}) {
  try {
    const maker = await videoMaker();
    onFormat(maker.extension);
    const path = await chooseFile(`${base}-cd.${maker.extension}`, maker.extension);
    if (path == null) {
      maker.discard();
      return null;
    }
    const blob = await maker.make(paintedLabel(dna));
    // WebKitGTK with an encoder but an incomplete GStreamer chain starts and
    // stops cleanly yet hands out no bytes; an empty file is no video.
    if (blob.size === 0) throw new Error(T.studio.noRecorder);
    await writeBlob(path, blob);
    // The message names the container the bytes are in.
    return done(T.studio.videoDone((await blobContainer(blob)) ?? maker.extension, path));
  } catch (err) {
    return failed(T.studio.videoFailed(errorText(err)));
  }
}

// The stem files of an earlier export in `dir`, by name; a file that
// cannot be looked at counts as there, so that nothing is replaced unasked.
async function stemFilesIn(dir) {
  const sep = dir.endsWith('/') ? '' : '/';
  const there = await Promise.all(STEM_FILE_NAMES.map((name) => exists(`${dir}${sep}${name}`).catch(() => true)));
  return STEM_FILE_NAMES.filter((_, i) => there[i] !== false);
}

// The eight stem files of both songs into a folder, written by the back
// end.  The stems exist only once a render in this view separated them, so
// `isBlended()` is asked after a running render has ended.  Stem files of
// an earlier export in the folder are replaced only when the user says so,
// as the save dialogs ask; a No is a cancel.
export async function exportStemFiles(isBlended, afterRender = noRender) {
  await afterRender();
  if (!isBlended()) return failed(T.studio.stemsFirst);
  try {
    const dir = await chooseFolder();
    if (dir == null) return null;
    const earlier = await stemFilesIn(dir);
    if (earlier.length > 0) {
      const replace = await askDialog({
        message: T.studio.replaceStems(earlier),
        title: T.studio.replaceStemsTitle,
        kind: 'warning',
      });
      if (replace !== true) return null;
    }
    const count = await api.exportStems(dir);
    return done(T.studio.stemsDone(count, dir));
  } catch (err) {
    return failed(T.studio.stemsFailed(errorText(err)));
  }
}
