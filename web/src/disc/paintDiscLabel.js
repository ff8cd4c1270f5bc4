// Paints a disc's round label from its DiscDna on a 1024 × 1024 canvas: a
// base and sheen tinted by the two Camelot colours, grooves counted from the
// tempo, a star field from the fingerprint hashes, a waveform ring, chroma
// spokes and the curved titles around the centre label.
import { camelotColor, withAlpha } from './camelot.js';

const SIZE = 1024;
const C = 512; // centre
const R = 470; // label radius
const FULL = 7; // every full circle is an arc from 0 to 7 radians
const SHEEN = ['#3a2bff', '#b026ff', '#ff3df0', '#ff1a4e', '#ff8a2b', '#ffe14d', '#2bffa3', '#00e5ff', '#3a2bff'];
const MAX_STARS = 520;

function circle(ctx, radius) {
  ctx.beginPath();
  ctx.arc(C, C, radius, 0, FULL);
}

function stroke(ctx, radius, width, color, glow = null, blur = 0) {
  circle(ctx, radius);
  ctx.lineWidth = width;
  ctx.strokeStyle = color;
  ctx.shadowColor = glow ?? 'transparent';
  ctx.shadowBlur = glow ? blur : 0;
  ctx.stroke();
  ctx.shadowBlur = 0;
}

function paintSurface(ctx, dna, colorA, colorB) {
  ctx.save();
  circle(ctx, R);
  ctx.clip();

  const base = ctx.createRadialGradient(C, C, 40, C, C, R);
  base.addColorStop(0, '#0a0712');
  base.addColorStop(0.55, '#0c0a18');
  base.addColorStop(0.86, withAlpha(colorA, 0.1));
  base.addColorStop(1, '#05040a');
  ctx.fillStyle = base;
  ctx.fillRect(0, 0, SIZE, SIZE);

  if (typeof ctx.createConicGradient === 'function') {
    const sheen = ctx.createConicGradient(((dna.seed >>> 0) % 628) / 100, C, C);
    SHEEN.forEach((color, i) => sheen.addColorStop(i / (SHEEN.length - 1), color));
    ctx.globalCompositeOperation = 'screen';
    ctx.globalAlpha = 0.16;
    ctx.fillStyle = sheen;
    ctx.beginPath();
    ctx.arc(C, C, R, 0, FULL);
    ctx.arc(C, C, 150, 0, FULL);
    ctx.fill('evenodd');
  }

  ctx.globalCompositeOperation = 'screen';
  ctx.globalAlpha = 0.9;
  const hx = C - 0.34 * R;
  const highlight = ctx.createRadialGradient(hx, hx, 20, hx, hx, 0.95 * R);
  highlight.addColorStop(0, 'rgba(255,255,255,.34)');
  highlight.addColorStop(0.4, 'rgba(255,255,255,.07)');
  highlight.addColorStop(1, 'rgba(255,255,255,0)');
  ctx.fillStyle = highlight;
  ctx.fillRect(0, 0, SIZE, SIZE);

  ctx.globalCompositeOperation = 'overlay';
  ctx.globalAlpha = 1;
  const tint = ctx.createLinearGradient(42, 42, 982, 982);
  tint.addColorStop(0, withAlpha(colorA, 0.28));
  tint.addColorStop(1, withAlpha(colorB, 0.22));
  ctx.fillStyle = tint;
  ctx.fillRect(0, 0, SIZE, SIZE);
  ctx.restore();
}

// The number of grooves for a tempo.
export const grooveCount = (bpm) => Math.round(Math.max(10, Math.min(46, bpm / 3.4)));

function paintGrooves(ctx, bpm) {
  const n = grooveCount(bpm);
  for (let q = 0; q < n; q += 1) {
    stroke(ctx, 150 + (294 * q) / n, 1, `rgba(255,255,255,${q % 2 ? 0.028 : 0.018})`);
  }
}

// The stars of a hash list: position, size, brightness and colour.
export function starsOf(hashes, colorA, colorB) {
  return hashes.slice(0, MAX_STARS).map((value, q) => {
    const h = value >>> 0;
    const angle = ((h % 3600) / 3600) * 2 * Math.PI;
    const radius = 196 + (((h >>> 7) % 1000) / 1000) * 208;
    return {
      x: C + Math.cos(angle) * radius,
      y: C + Math.sin(angle) * radius,
      size: 0.7 + (((h >>> 17) % 100) / 100) * 2,
      brightness: 0.3 + (((h >>> 23) % 100) / 100) * 0.55,
      color: q % 5 === 0 ? colorB : q % 2 === 1 ? colorA : '#ffffff',
    };
  });
}

function paintStars(ctx, hashes, colorA, colorB) {
  const stars = starsOf(hashes, colorA, colorB);
  ctx.lineWidth = 1;
  stars.forEach((s, q) => {
    for (let j = q + 1; j <= q + 3 && j < stars.length; j += 1) {
      const d = Math.hypot(stars[j].x - s.x, stars[j].y - s.y);
      if (d >= 42) continue;
      ctx.strokeStyle = withAlpha(colorA, 0.06 * (1 - d / 42));
      ctx.beginPath();
      ctx.moveTo(s.x, s.y);
      ctx.lineTo(stars[j].x, stars[j].y);
      ctx.stroke();
    }
  });
  for (const s of stars) {
    ctx.beginPath();
    ctx.arc(s.x, s.y, s.size, 0, FULL);
    ctx.fillStyle = withAlpha(s.color, s.brightness);
    ctx.shadowColor = s.color;
    ctx.shadowBlur = 2.4 * s.size;
    ctx.fill();
  }
  ctx.shadowBlur = 0;
}

function paintWaveform(ctx, waveform, colorA, colorB) {
  const m = Math.max(0.0001, ...waveform);
  ctx.lineWidth = 2.4;
  ctx.lineCap = 'round';
  ctx.shadowColor = colorB;
  ctx.shadowBlur = 6;
  waveform.forEach((value, i) => {
    const angle = (i / waveform.length) * 2 * Math.PI - Math.PI / 2;
    const length = 8 + (value / m) ** 0.7 * 80;
    const [cos, sin] = [Math.cos(angle), Math.sin(angle)];
    const x0 = C + cos * 378;
    const y0 = C + sin * 378;
    const x1 = C + cos * (378 + length);
    const y1 = C + sin * (378 + length);
    const bar = ctx.createLinearGradient(x0, y0, x1, y1);
    bar.addColorStop(0, withAlpha(colorA, 0));
    bar.addColorStop(0.4, withAlpha(colorA, 0.75));
    bar.addColorStop(1, withAlpha(colorB, 0.95));
    ctx.strokeStyle = bar;
    ctx.beginPath();
    ctx.moveTo(x0, y0);
    ctx.lineTo(x1, y1);
    ctx.stroke();
  });
  ctx.shadowBlur = 0;
}

function paintSpokes(ctx, chroma, colorA, colorB) {
  const values = chroma.length > 0 ? chroma.slice(0, 12) : new Array(12).fill(0.5);
  const m = Math.max(0.0001, ...values);
  ctx.lineWidth = 4;
  ctx.lineCap = 'round';
  values.forEach((value, q) => {
    const angle = (q / 12) * 2 * Math.PI - Math.PI / 2;
    const outer = 174 + 26 * (value / m);
    ctx.strokeStyle = withAlpha(q % 2 === 0 ? colorA : colorB, 0.35 + 0.5 * (value / m));
    ctx.beginPath();
    ctx.moveTo(C + Math.cos(angle) * 168, C + Math.sin(angle) * 168);
    ctx.lineTo(C + Math.cos(angle) * outer, C + Math.sin(angle) * outer);
    ctx.stroke();
  });
}

// The titles' letters sit 0.052 rad apart at the least.  At radius 128 that
// is under 7 px, while a heavy 27 px capital is nearly 18 px wide: each step
// is therefore widened to half the widths of the two letters it joins, so the
// letters stand side by side instead of on top of one another.  A title whose
// arc would pass the top of the label, where the other title runs, is set in
// a smaller size that fits.
const LETTER_STEP = 0.052;
const TITLE_ARC = 0.66 * Math.PI;
const TITLE_PX = 27;

function letterSteps(ctx, letters, radius) {
  const widths = letters.map((letter) => (ctx.measureText ? ctx.measureText(letter).width || 0 : 0));
  return widths.map((w, k) => (k === 0 ? 0 : Math.max(LETTER_STEP, (widths[k - 1] + w) / 2 / radius)));
}

function paintArcText(ctx, text, radius, start, direction, glow) {
  const letters = [...text];
  ctx.font = `900 ${TITLE_PX}px 'Space Grotesk', sans-serif`;
  let steps = letterSteps(ctx, letters, radius);
  const arc = steps.reduce((sum, step) => sum + step, 0);
  if (arc > TITLE_ARC) {
    ctx.font = `900 ${Math.max(1, Math.floor((TITLE_PX * TITLE_ARC) / arc))}px 'Space Grotesk', sans-serif`;
    steps = letterSteps(ctx, letters, radius);
  }
  ctx.shadowColor = glow;
  ctx.shadowBlur = 10;
  let angle = start;
  letters.forEach((letter, k) => {
    angle += direction * steps[k];
    ctx.save();
    ctx.translate(C + Math.cos(angle) * radius, C + Math.sin(angle) * radius);
    ctx.rotate(angle + (direction > 0 ? Math.PI / 2 : -Math.PI / 2));
    ctx.fillText(letter, 0, 0);
    ctx.restore();
  });
  ctx.shadowBlur = 0;
}

function paintCentre(ctx, dna, colorA, colorB) {
  circle(ctx, 158);
  const label = ctx.createRadialGradient(C, C, 20, C, C, 158);
  label.addColorStop(0, '#0c0916');
  label.addColorStop(0.7, '#0a0713');
  label.addColorStop(1, withAlpha(colorA, 0.14));
  ctx.fillStyle = label;
  ctx.fill();
  stroke(ctx, 158, 2.5, colorA, colorA, 16);
  stroke(ctx, 152, 1, 'rgba(255,255,255,0.12)');

  ctx.fillStyle = '#ffffff';
  ctx.textAlign = 'center';
  ctx.textBaseline = 'middle';
  paintArcText(ctx, String(dna.titleA ?? '').toUpperCase(), 128, 0.8 * Math.PI, 1, colorA);
  paintArcText(ctx, String(dna.titleB ?? '').toUpperCase(), 128, 0.2 * Math.PI, -1, colorB);

  ctx.font = "900 30px 'Space Grotesk', sans-serif";
  ctx.shadowColor = colorA;
  ctx.shadowBlur = 18;
  ctx.fillText('×', C, 511);
  ctx.shadowBlur = 0;

  ctx.font = "700 13px 'JetBrains Mono', monospace";
  ctx.fillStyle = 'rgba(255,255,255,0.7)';
  ctx.fillText(`${Math.round(dna.bpm)} BPM · ${dna.camelotA}→${dna.camelotB}`, C, 634);

  circle(ctx, 52);
  ctx.fillStyle = '#050409';
  ctx.fill();
  stroke(ctx, 52, 2, withAlpha(colorA, 0.5));
  stroke(ctx, 52, 6, 'rgba(255,255,255,.08)');
}

// Paints `dna` on `canvas`, which it sets to 1024 × 1024; does nothing
// when the canvas gives no 2D context.
export function paintDiscLabel(canvas, dna) {
  const ctx = canvas.getContext('2d');
  if (!ctx) return;
  canvas.width = SIZE;
  canvas.height = SIZE;
  const colorA = camelotColor(dna.camelotA);
  const colorB = camelotColor(dna.camelotB);
  ctx.clearRect(0, 0, SIZE, SIZE);
  paintSurface(ctx, dna, colorA, colorB);
  paintGrooves(ctx, dna.bpm);
  paintStars(ctx, dna.hashes ?? [], colorA, colorB);
  paintWaveform(ctx, dna.waveform ?? [], colorA, colorB);
  stroke(ctx, 468.5, 5, colorA, colorA, 26);
  stroke(ctx, 460, 1.5, 'rgba(255,255,255,0.1)');
  paintSpokes(ctx, dna.chroma ?? [], colorA, colorB);
  paintCentre(ctx, dna, colorA, colorB);
}
