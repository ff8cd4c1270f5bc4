import { useEffect, useMemo, useRef } from 'react';
import { camelotColor, withAlpha } from './camelot.js';
import { paintDiscLabel } from './paintDiscLabel.js';
import './FlatDisc.css';

// Seconds per turn of the flat disc at a tempo.
export const flatTurnSecs = (bpm) => Math.max(3, Math.min(7.5, 600 / Math.max(60, bpm)));

// The disc label as a flat, optionally spinning, circle of `size` CSS pixels
// (or narrower when its place is narrower), repainted whenever `dna` changes.
export function FlatDisc({ dna, size = 220, spin = true, paused = false }) {
  const canvas = useRef(null);
  // The label is painted at full size once per disc data, then drawn at
  // the size it is shown at: turning a 1024-pixel canvas on every frame
  // costs a software renderer several times more.
  const label = useMemo(() => {
    const full = document.createElement('canvas');
    paintDiscLabel(full, dna);
    return full;
  }, [dna]);
  useEffect(() => {
    const shown = canvas.current;
    if (!shown) return;
    const side = Math.round(size * Math.min(2, window.devicePixelRatio || 1));
    shown.width = side;
    shown.height = side;
    shown.getContext('2d')?.drawImage(label, 0, 0, side, side);
  }, [label, size]);
  const a = camelotColor(dna.camelotA);
  const b = camelotColor(dna.camelotB);
  return (
    <div className="flat-disc" style={{ width: size, maxWidth: '100%', aspectRatio: '1' }}>
      <div
        className="flat-disc-glow"
        style={{
          background: `radial-gradient(circle, ${withAlpha(a, 0.9)} 0%, ${withAlpha(b, 0.5)} 55%, transparent 72%)`,
        }}
      />
      <canvas
        ref={canvas}
        className={spin ? 'flat-disc-face spinning' : 'flat-disc-face'}
        style={{
          animationDuration: `${flatTurnSecs(dna.bpm)}s`,
          animationPlayState: paused ? 'paused' : 'running',
        }}
      />
      <div className="flat-disc-sheen" />
    </div>
  );
}
