import { videoContainer } from './studioMix.js';

// A short clip of the disc label turning in its own plane: recorded from a
// canvas with the web view's media recorder where it can record, else
// encoded frame by frame with WebCodecs and muxed into WebM.

// The muxer is loaded only when a clip is encoded: most sessions never do.
const muxer = () => import('mediabunny');

export const VIDEO_SIZE = 640;
export const VIDEO_FPS = 30;
export const VIDEO_MS = 4000;
export const TURN_MS = 5000; // one full turn

// True when the web view has a media recorder at all.
export const hasRecorder = () => typeof window !== 'undefined' && typeof window.MediaRecorder === 'function';

// How long the trial start and stop may take.
const TRIAL_MS = 1000;

// Draws `label` (a painted canvas) on the VIDEO_SIZE square of `ctx`, turned
// about the centre by `elapsedMs` of one turn per TURN_MS.
function drawTurn(ctx, label, elapsedMs) {
  const centre = VIDEO_SIZE / 2;
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.clearRect(0, 0, VIDEO_SIZE, VIDEO_SIZE);
  ctx.translate(centre, centre);
  ctx.rotate((elapsedMs / TURN_MS) * 2 * Math.PI);
  ctx.translate(-centre, -centre);
  ctx.drawImage(label, 0, 0, VIDEO_SIZE, VIDEO_SIZE);
}

function videoCanvas() {
  const canvas = document.createElement('canvas');
  canvas.width = VIDEO_SIZE;
  canvas.height = VIDEO_SIZE;
  return canvas;
}

// The container of a recorded Blob by its first bytes (videoContainer), or
// null when they tell none.
export async function blobContainer(blob) {
  if (!blob || blob.size === 0) return null;
  return videoContainer(await blob.slice(0, 16).arrayBuffer());
}

// Resolves with a recorder on a fresh VIDEO_SIZE square canvas streamed at
// VIDEO_FPS, with the recorder type `type` (null for the recorder's
// default).  Made before the user is asked for a file: a web view that has
// the recorder class but no encoder behind it refuses only when recording
// starts, so a trial start and stop runs here and such a refusal rejects.
// The trial's bytes tell the container the recorder really writes:
// `container` is "mp4" or "webm", or null when they told none.
//
// `record(label)` draws `label` (a painted canvas) turning for VIDEO_MS and
// resolves with a Blob of every non-empty chunk, of type `type` or
// "video/webm"; it rejects when the recorder fails.  `discard()` lets the
// canvas stream go unrecorded.
export async function discRecorder(type) {
  const canvas = videoCanvas();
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
  const trial = [];
  recorder.ondataavailable = (event) => {
    if (event.data && event.data.size > 0) trial.push(event.data);
  };
  await new Promise((resolve) => {
    recorder.onstop = resolve;
    recorder.onerror = resolve;
    setTimeout(resolve, TRIAL_MS);
    recorder.stop();
  });
  const container = await blobContainer(trial[0]);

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
      let started = null;
      const draw = (now) => {
        if (started === null) started = now;
        const elapsed = now - started;
        if (elapsed >= VIDEO_MS) {
          recorder.stop();
          return;
        }
        drawTurn(ctx, label, elapsed);
        requestAnimationFrame(draw);
      };
      recorder.start();
      requestAnimationFrame(draw);
    });

  return { record, discard, container };
}

// WebM codecs for the encoder, best first.
const ENCODER_CODECS = ['vp9', 'vp8'];
const VIDEO_BITRATE = 2_000_000;

// The first of ENCODER_CODECS that the web view's VideoEncoder encodes at
// VIDEO_SIZE, or null when it has no encoder or encodes neither.
export async function encoderCodec() {
  if (typeof window === 'undefined' || typeof window.VideoEncoder !== 'function') return null;
  const { canEncodeVideo } = await muxer();
  for (const codec of ENCODER_CODECS) {
    try {
      if (await canEncodeVideo(codec, { width: VIDEO_SIZE, height: VIDEO_SIZE, bitrate: VIDEO_BITRATE })) return codec;
    } catch {
      // An encoder that cannot even be asked encodes nothing.
    }
  }
  return null;
}

// The same VIDEO_MS of the label turning as the recorder makes, drawn
// frame by frame at VIDEO_FPS (frame i at i / VIDEO_FPS s), encoded with
// `codec` (from encoderCodec) and muxed into a WebM Blob.  Rejects when the
// encoder fails.
export async function encodeDiscVideo(label, codec) {
  const canvas = videoCanvas();
  const ctx = canvas.getContext('2d');
  if (!ctx) throw new Error('no canvas');
  const { BufferTarget, CanvasSource, Output, WebMOutputFormat } = await muxer();
  const output = new Output({ format: new WebMOutputFormat(), target: new BufferTarget() });
  const source = new CanvasSource(canvas, { codec, bitrate: VIDEO_BITRATE });
  output.addVideoTrack(source, { frameRate: VIDEO_FPS });
  await output.start();
  const frames = Math.round((VIDEO_MS / 1000) * VIDEO_FPS);
  try {
    for (let i = 0; i < frames; i += 1) {
      drawTurn(ctx, label, (i * 1000) / VIDEO_FPS);
      await source.add(i / VIDEO_FPS, 1 / VIDEO_FPS);
    }
    await output.finalize();
  } catch (err) {
    await output.cancel().catch(() => {});
    throw err;
  }
  return new Blob([output.target.buffer], { type: 'video/webm' });
}
