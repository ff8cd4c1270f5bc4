// The studio's five exports.  The back end writes the audio and the stems;
// the page paints and records the disc itself and writes those bytes to the
// path the user chose (which the shell then allows).  Each export answers
// the message line's {text, error}, or null when the user cancelled a
// dialog; none rejects.
import * as api from '../api/commands.js';
import { folderDialog, saveDialog, writeFile } from '../bridge.js';
import { paintDiscLabel } from '../disc/paintDiscLabel.js';
import { T } from '../texts.js';
import { discRecorder, hasRecorder } from './discVideo.js';
import { errorText, savedPath, videoRecording } from './studioMix.js';

export const EXPORT_KINDS = ['wav', 'mp3', 'png', 'mp4', 'stems'];

const done = (text) => ({ text, error: false });
const failed = (text) => ({ text, error: true });

// The save dialog on `fileName` with the one filter for `extension`.
const chooseFile = (fileName, extension) =>
  saveDialog({ defaultPath: fileName, filter: { name: extension.toUpperCase(), extensions: [extension] } });

function paintedLabel(dna) {
  const canvas = document.createElement('canvas');
  paintDiscLabel(canvas, dna);
  return canvas;
}

async function writeBlob(path, blob) {
  await writeFile(path, new Uint8Array(await blob.arrayBuffer()));
}

// The last crossfade as WAV (`kind` "wav") or MP3 ("mp3"), written by the back end.
export async function exportMix(kind, base) {
  try {
    const path = await chooseFile(`${base}.${kind}`, kind);
    if (path == null) return null;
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

// The recorder for `type`, or the "recording not supported here" error when
// the web view has none or cannot make one.
async function videoRecorder(type) {
  if (!hasRecorder()) throw new Error(T.studio.noRecorder);
  try {
    return await discRecorder(type);
  } catch {
    throw new Error(T.studio.noRecorder);
  }
}

// A clip of the disc turning, MP4 where the recorder makes it, else WebM.
// A web view that cannot record fails before any dialog.
export async function exportDiscVideo(dna, base) {
  try {
    const supported = (t) => hasRecorder() && window.MediaRecorder.isTypeSupported?.(t) === true;
    const { type, extension } = videoRecording(supported);
    const recorder = await videoRecorder(type);
    const path = await chooseFile(`${base}-cd.${extension}`, extension);
    if (path == null) {
      recorder.discard();
      return null;
    }
    const blob = await recorder.record(paintedLabel(dna));
    // WebKitGTK with an encoder but an incomplete GStreamer chain starts and
    // stops cleanly yet hands out no bytes; an empty file is no video.
    if (blob.size === 0) throw new Error(T.studio.noRecorder);
    await writeBlob(path, blob);
    return done(T.studio.videoDone(extension, path));
  } catch (err) {
    return failed(T.studio.videoFailed(errorText(err)));
  }
}

// The eight stem files of both songs into a folder, written by the back
// end.  The stems exist only once a render in this view separated them.
export async function exportStemFiles(blended) {
  if (!blended) return failed(T.studio.stemsFirst);
  try {
    const dir = await folderDialog();
    if (dir == null) return null;
    const count = await api.exportStems(dir);
    return done(T.studio.stemsDone(count, dir));
  } catch (err) {
    return failed(T.studio.stemsFailed(errorText(err)));
  }
}
