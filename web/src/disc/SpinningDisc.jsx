import { useEffect, useMemo, useRef, useState } from 'react';
import { softwareGl } from '../bridge.js';
import { frameStep, pointerFraction, spinSpeed, stepMotion, tiltTargets } from './discMotion.js';
import { FlatDisc } from './FlatDisc.jsx';
import { loadDiscScene } from './loadDiscScene.js';
import { paintDiscLabel } from './paintDiscLabel.js';
import { webglContext } from './webglContext.js';
import './SpinningDisc.css';

// The label of `dna`, painted on first use and then kept for every scene
// built from the same data (a new size does not repaint it).
function useLabel(dna) {
  return useMemo(() => {
    let label = null;
    return () => {
      if (!label) {
        label = document.createElement('canvas');
        paintDiscLabel(label, dna);
      }
      return label;
    };
  }, [dna]);
}

// Shows `scene` on `canvas` in `holder` and runs its frames: the spin at
// the tempo `bpm` (held while `paused.current`) and the tilt towards the
// pointer.  Answers the function that stops it and releases the scene.
function spin(scene, canvas, holder, bpm, paused) {
  canvas.className = 'spinning-disc-canvas';
  holder.appendChild(canvas);

  let pointer = null;
  const onMove = (event) => {
    pointer = pointerFraction(event.clientX, event.clientY, canvas.getBoundingClientRect());
  };
  const onLeave = () => {
    pointer = null;
  };
  canvas.addEventListener('pointermove', onMove);
  canvas.addEventListener('pointerleave', onLeave);

  const speed = spinSpeed(bpm);
  let motion = { spin: scene.spinner.rotation.y, tiltX: scene.tilt.rotation.x, tiltY: scene.tilt.rotation.y };
  let previous = null;
  let frame = 0;
  const tick = (now) => {
    const dt = frameStep(now, previous);
    previous = now;
    motion = stepMotion(motion, { dt, paused: paused.current, speed, target: tiltTargets(pointer) });
    scene.spinner.rotation.y = motion.spin;
    scene.tilt.rotation.x = motion.tiltX;
    scene.tilt.rotation.y = motion.tiltY;
    scene.render();
    frame = requestAnimationFrame(tick);
  };
  frame = requestAnimationFrame(tick);

  return () => {
    cancelAnimationFrame(frame);
    canvas.removeEventListener('pointermove', onMove);
    canvas.removeEventListener('pointerleave', onLeave);
    scene.dispose();
    canvas.remove();
  };
}

// The jam's disc in 3D: the label on a lit, bloomed disc that spins at the
// tempo and leans towards the pointer, in a `size` × `size` square with a
// transparent background.  The scene is built again only for a new `dna` or
// `size`; `paused` is read on every frame.
export function SpinningDisc({ dna, size = 320, paused = false }) {
  const host = useRef(null);
  const pausedNow = useRef(paused);
  pausedNow.current = paused;
  // Where GL is drawn by the CPU a WebGL scene has crashed the web view's own
  // GPU threads, so there the flat disc stands in from the start.
  const [noWebgl, setNoWebgl] = useState(softwareGl);
  const label = useLabel(dna);

  useEffect(() => {
    const holder = host.current;
    if (!holder || noWebgl) return undefined;
    const canvas = document.createElement('canvas');
    const context = webglContext(canvas);
    if (!context) {
      // A web view without WebGL (a headless or software-only one, or one
      // whose contexts are used up) still shows the jam's disc: the flat,
      // turning label instead of the 3D one.
      setNoWebgl(true);
      return undefined;
    }
    let gone = false;
    let stop = null;
    const unavailable = (error) => {
      console.warn('[disc] 3D disc unavailable:', error);
      setNoWebgl(true);
    };
    loadDiscScene().then(({ createDiscScene }) => {
      if (gone) return;
      let scene = null;
      try {
        scene = createDiscScene({ canvas, context, label: label(), dna, size });
      } catch (error) {
        unavailable(error);
        return;
      }
      stop = spin(scene, canvas, holder, dna.bpm, pausedNow);
    }, (error) => {
      if (!gone) unavailable(error);
    });
    return () => {
      gone = true;
      if (stop) stop();
      // A context whose scene was never built is let go at once: a web
      // view has only a few.
      else context.getExtension?.('WEBGL_lose_context')?.loseContext();
    };
  }, [dna, label, size, noWebgl]);

  if (noWebgl) return <FlatDisc dna={dna} size={size} paused={paused} />;
  // Square at `size` pixels, or narrower when its place is narrower.
  return <div className="spinning-disc" ref={host} style={{ width: size, maxWidth: '100%', aspectRatio: '1' }} />;
}
