// A short clip of the disc label turning in its own plane, recorded from a
// canvas with the web view's media recorder.

export const VIDEO_SIZE = 640;
export const VIDEO_FPS = 30;
export const VIDEO_MS = 4000;
export const TURN_MS = 5000; // one full turn

// True when the web view has a media recorder at all.
export const hasRecorder = () => typeof window !== 'undefined' && typeof window.MediaRecorder === 'function';

// How long the trial start and stop may take.
const TRIAL_MS = 1000;

// Resolves with a recorder on a fresh VIDEO_SIZE square canvas streamed at
// VIDEO_FPS, with the recorder type `type` (null for the recorder's
// default).  Made before the user is asked for a file: a web view that has
// the recorder class but no encoder behind it refuses only when recording
// starts, so a trial start and stop runs here and such a refusal rejects.
//
// `record(label)` draws `label` (a painted canvas) turning for VIDEO_MS and
// resolves with a Blob of every non-empty chunk, of type `type` or
// "video/webm"; it rejects when the recorder fails.  `discard()` lets the
// canvas stream go unrecorded.
export async function discRecorder(type) {
  const canvas = document.createElement('canvas');
  canvas.width = VIDEO_SIZE;
  canvas.height = VIDEO_SIZE;
  const ctx = canvas.getContext('2d');
  if (!ctx || typeof canvas.captureStream !== 'function') throw new Error('no canvas stream');
  const stream = canvas.captureStream(VIDEO_FPS);
  const discard = () => stream.getTracks?.().forEach((track) => track.stop());
  let recorder;
  try {
    recorder = new window.MediaRecorder(stream, type ? { mimeType: type } : undefined);
    recorder.start();
  } catch (err) {
    discard();
    throw err;
  }
  await new Promise((resolve) => {
    recorder.onstop = resolve;
    recorder.onerror = resolve;
    setTimeout(resolve, TRIAL_MS);
    recorder.stop();
  });

  const record = (label) =>
    new Promise((resolve, reject) => {
      const chunks = [];
      recorder.ondataavailable = (event) => {
        if (event.data && event.data.size > 0) chunks.push(event.data);
      };
      recorder.onerror = (event) => {
        discard();
        reject(event.error ?? new Error('recording failed'));
      };
      recorder.onstop = () => {
        discard();
        resolve(new Blob(chunks, { type: type ?? 'video/webm' }));
      };
      const centre = VIDEO_SIZE / 2;
      let started = null;
      const draw = (now) => {
        if (started === null) started = now;
        const elapsed = now - started;
        if (elapsed >= VIDEO_MS) {
          recorder.stop();
          return;
        }
        ctx.setTransform(1, 0, 0, 1, 0, 0);
        ctx.clearRect(0, 0, VIDEO_SIZE, VIDEO_SIZE);
        ctx.translate(centre, centre);
        ctx.rotate((elapsed / TURN_MS) * 2 * Math.PI);
        ctx.translate(-centre, -centre);
        ctx.drawImage(label, 0, 0, VIDEO_SIZE, VIDEO_SIZE);
        requestAnimationFrame(draw);
      };
      recorder.start();
      requestAnimationFrame(draw);
    });

  return { record, discard };
}
