// A short clip of the disc label turning in its own plane, recorded from a
// canvas with the web view's media recorder.

export const VIDEO_SIZE = 640;
export const VIDEO_FPS = 30;
export const VIDEO_MS = 4000;
export const TURN_MS = 5000; // one full turn

// True when the web view can record a canvas at all.
export const canRecord = () => typeof window !== 'undefined' && typeof window.MediaRecorder === 'function';

// Records `label` (a painted canvas) turning for VIDEO_MS at VIDEO_FPS on a
// VIDEO_SIZE square, with the recorder type `type` (null for the recorder's
// default).  Resolves with a Blob of every non-empty chunk, of type `type`
// or "video/webm"; rejects when the canvas cannot be streamed or the
// recorder fails.
export function recordDiscVideo(label, type) {
  return new Promise((resolve, reject) => {
    const canvas = document.createElement('canvas');
    canvas.width = VIDEO_SIZE;
    canvas.height = VIDEO_SIZE;
    const ctx = canvas.getContext('2d');
    if (!ctx || typeof canvas.captureStream !== 'function') {
      reject(new Error('recording not supported here'));
      return;
    }
    const recorder = new window.MediaRecorder(canvas.captureStream(VIDEO_FPS), type ? { mimeType: type } : undefined);
    const chunks = [];
    recorder.ondataavailable = (event) => {
      if (event.data && event.data.size > 0) chunks.push(event.data);
    };
    recorder.onerror = (event) => reject(event.error ?? new Error('recording failed'));
    recorder.onstop = () => resolve(new Blob(chunks, { type: type ?? 'video/webm' }));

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
}
