// The generated disc picture: Camelot colours, the label painter against a
// 2D context that records every drawing call with the state it was made
// in, the baseline's determinism, and the two discs' speeds and motion.
import { describe, expect, it } from 'vitest';
import { camelotColor, withAlpha } from '../../web/src/disc/camelot.js';
import { baselineDna } from '../../web/src/disc/discDna.js';
import { flatTurnSecs } from '../../web/src/disc/FlatDisc.jsx';
import { frameStep, pointerFraction, spinSpeed, stepMotion, tiltTargets } from '../../web/src/disc/discMotion.js';
import { paintDiscLabel } from '../../web/src/disc/paintDiscLabel.js';

const STATE_KEYS = ['fillStyle', 'strokeStyle', 'lineWidth', 'lineCap', 'globalAlpha', 'globalCompositeOperation',
  'shadowBlur', 'shadowColor', 'font', 'textAlign', 'textBaseline'];

class Gradient {
  constructor(kind, args) {
    Object.assign(this, { kind, args, stops: [] });
  }

  addColorStop(offset, color) {
    this.stops.push([offset, color]);
  }
}

// A canvas whose 2D context records each clear, clip, fill, stroke and text
// with its path, its state, its transform since the last save and whether a
// clip is in force.
function recordingCanvas({ measureText } = {}) {
  const calls = [];
  let path = [];
  let state = { fillStyle: '#000000', strokeStyle: '#000000', lineWidth: 1, lineCap: 'butt', globalAlpha: 1,
    globalCompositeOperation: 'source-over', shadowBlur: 0, shadowColor: 'rgba(0,0,0,0)', font: '10px sans-serif',
    textAlign: 'start', textBaseline: 'alphabetic', transform: [], clip: null };
  const stack = [];
  const record = (op, extra = {}) => calls.push({ op, path: [...path], ...state, transform: [...state.transform], ...extra });
  const gradient = (kind, args) => new Gradient(kind, args);
  const ctx = {
    save: () => stack.push({ ...state, transform: [...state.transform] }),
    restore: () => { state = stack.pop(); },
    beginPath: () => { path = []; },
    arc: (x, y, r, a0, a1) => path.push({ arc: [x, y, r, a0, a1] }),
    moveTo: (x, y) => path.push({ moveTo: [x, y] }),
    lineTo: (x, y) => path.push({ lineTo: [x, y] }),
    translate: (x, y) => state.transform.push(['translate', x, y]),
    rotate: (a) => state.transform.push(['rotate', a]),
    clip: () => { state.clip = [...path]; record('clip'); },
    clearRect: (...rect) => record('clearRect', { rect }),
    fillRect: (...rect) => record('fillRect', { rect }),
    fill: (rule = 'nonzero') => record('fill', { rule }),
    stroke: () => record('stroke'),
    fillText: (text, x, y) => record('fillText', { text, x, y }),
    createRadialGradient: (...args) => gradient('radial', args),
    createLinearGradient: (...args) => gradient('linear', args),
    createConicGradient: (...args) => gradient('conic', args),
  };
  if (measureText) ctx.measureText = (text) => ({ width: measureText(text, state.font) });
  for (const key of STATE_KEYS) {
    Object.defineProperty(ctx, key, { get: () => state[key], set: (v) => { state[key] = v; } });
  }
  return { canvas: { width: 300, height: 150, getContext: (kind) => (kind === '2d' ? ctx : null) }, calls };
}

const DNA = {
  titleA: 'Neon Rain', titleB: 'Glass Hour', bpm: 120, camelotA: '8A', camelotB: '11B',
  hashes: [], waveform: [], chroma: [], seed: 1234,
};
const A = '#ffd23f';
const B = '#00e5ff';

function paint(change = {}, options = {}) {
  const { canvas, calls } = recordingCanvas(options);
  paintDiscLabel(canvas, { ...DNA, ...change });
  return { canvas, calls };
}
const arcs = (call) => call.path.filter((p) => p.arc).map((p) => p.arc);
const radiusOf = (call) => arcs(call)[0]?.[2];
const close = (value, expected) => expect(value).toBeCloseTo(expected, 6);
const isGroove = (c) => c.op === 'stroke' && c.lineWidth === 1 && /^rgba\(255,255,255,0\.0(18|28)\)$/.test(c.strokeStyle);
const starDots = (calls) => calls.filter((c) => c.op === 'fill' && arcs(c).length === 1 && c.shadowBlur > 0
  && c.shadowBlur === 2.4 * radiusOf(c));
const bars = (calls) => calls.filter((c) => c.op === 'stroke' && c.lineWidth === 2.4);
const spokes = (calls) => calls.filter((c) => c.op === 'stroke' && c.lineWidth === 4);
const endsOf = (c) => [c.path[0].moveTo, c.path[1].lineTo];
const distance = ([x0, y0], [x1, y1]) => Math.hypot(x1 - x0, y1 - y0);

describe('Camelot colours', () => {
  it.each([
    ['', '#ffd23f'], ['?', '#ffd23f'], ['8B', '#ffd23f'], [null, '#ffd23f'], ['11A', '#00e5ff'], ['1A', '#8b5cff'],
    ['12B', '#3d7bff'], ['13A', '#3d7bff'], ['99', '#3d7bff'], ['0A', '#8b5cff'], ['5', '#ff2d6b'], ['B8', '#ffd23f'],
  ])('%j gives %s', (code, colour) => {
    expect(camelotColor(code)).toBe(colour);
  });

  it('writes a colour with an opacity as rgba of its three bytes', () => {
    expect(withAlpha('#00e5ff', 0.28)).toBe('rgba(0,229,255,0.28)');
  });
});

describe('label painter', () => {
  it('sets the canvas to 1024 × 1024 and does nothing without a 2D context', () => {
    expect([paint().canvas.width, paint().canvas.height]).toEqual([1024, 1024]);
    const blind = { width: 300, height: 150, getContext: () => null };
    expect(() => paintDiscLabel(blind, DNA)).not.toThrow();
    expect([blind.width, blind.height]).toEqual([300, 150]);
  });

  it('draws every circle as an arc from 0 to 7 radians', () => {
    const all = paint({ hashes: [5, 9], waveform: [1], chroma: [1] }).calls.flatMap(arcs);
    expect(all.length).toBeGreaterThan(50);
    expect(all.every(([, , , a0, a1]) => a0 === 0 && a1 === 7)).toBe(true);
  });

  it('paints base, sheen, highlight and tint inside the clip, each with its compositing', () => {
    const { calls } = paint();
    expect(calls[0].op).toBe('clearRect');
    const clip = calls.find((c) => c.op === 'clip');
    expect(arcs(clip)).toEqual([[512, 512, 470, 0, 7]]);
    const layers = calls.filter((c) => c.clip && c.op !== 'clip');
    expect(layers.map((c) => [c.fillStyle.kind, c.globalCompositeOperation, c.globalAlpha])).toEqual([
      ['radial', 'source-over', 1], ['conic', 'screen', 0.16], ['radial', 'screen', 0.9], ['linear', 'overlay', 1],
    ]);
    const [base, sheen, highlight, tint] = layers.map((c) => c.fillStyle);
    expect(base.args).toEqual([512, 512, 40, 512, 512, 470]);
    expect(base.stops).toEqual([[0, '#0a0712'], [0.55, '#0c0a18'], [0.86, withAlpha(A, 0.1)], [1, '#05040a']]);
    // The sheen starts at (seed mod 628) / 100 radians and fills only the ring 150..470.
    expect(sheen.args).toEqual([(1234 % 628) / 100, 512, 512]);
    expect(sheen.stops.map(([offset]) => offset)).toEqual([0, 1, 2, 3, 4, 5, 6, 7, 8].map((i) => i / 8));
    expect(sheen.stops.map(([, color]) => color)).toEqual(['#3a2bff', '#b026ff', '#ff3df0', '#ff1a4e', '#ff8a2b',
      '#ffe14d', '#2bffa3', '#00e5ff', '#3a2bff']);
    expect(layers[1].rule).toBe('evenodd');
    expect(arcs(layers[1]).map(([, , r]) => r)).toEqual([470, 150]);
    highlight.args.forEach((v, i) => close(v, [352.2, 352.2, 20, 352.2, 352.2, 446.5][i]));
    expect(highlight.stops).toEqual([[0, 'rgba(255,255,255,.34)'], [0.4, 'rgba(255,255,255,.07)'], [1, 'rgba(255,255,255,0)']]);
    expect(tint.args).toEqual([42, 42, 982, 982]);
    expect(tint.stops).toEqual([[0, withAlpha(A, 0.28)], [1, withAlpha(B, 0.22)]]);
    // Everything after the surface is drawn unclipped and composited normally.
    const after = calls.slice(calls.indexOf(layers[3]) + 1);
    expect(after.every((c) => c.clip === null && c.globalCompositeOperation === 'source-over')).toBe(true);
  });

  it.each([[120, 35], [34, 10], [200, 46], [100, 29]])('tempo %d paints %d grooves', (bpm, n) => {
    const grooves = paint({ bpm }).calls.filter(isGroove);
    expect(grooves).toHaveLength(n);
    close(radiusOf(grooves[0]), 150);
    close(radiusOf(grooves[1]), 150 + 294 / n);
    close(radiusOf(grooves.at(-1)), 150 + (294 * (n - 1)) / n);
    expect([grooves[0].strokeStyle, grooves[1].strokeStyle]).toEqual(['rgba(255,255,255,0.018)', 'rgba(255,255,255,0.028)']);
  });

  it('places, sizes and colours a star from its hash, read as unsigned', () => {
    // -1 is read as 2^32 - 1; hash 0 lies at angle 0, radius 196, the smallest and dimmest.
    const h = 0xffffffff;
    const [first, second] = starDots(paint({ hashes: [0, -1] }).calls);
    expect(arcs(first)[0]).toEqual([708, 512, 0.7, 0, 7]);
    expect(first.fillStyle).toBe(withAlpha(B, 0.3));
    const angle = ((h % 3600) / 3600) * 2 * Math.PI;
    const radius = 196 + (((h >>> 7) % 1000) / 1000) * 208;
    const [x, y, size] = arcs(second)[0];
    close(x, 512 + Math.cos(angle) * radius);
    close(y, 512 + Math.sin(angle) * radius);
    close(size, 0.7 + (((h >>> 17) % 100) / 100) * 2);
    expect(second.fillStyle).toBe(withAlpha(A, 0.3 + (((h >>> 23) % 100) / 100) * 0.55));
    expect(second.shadowColor).toBe(A);
  });

  it('colours stars B on multiples of five, else A when odd, else white', () => {
    const colours = starDots(paint({ hashes: Array(11).fill(0) }).calls).map((c) => c.shadowColor);
    expect(colours).toEqual([B, A, '#ffffff', A, '#ffffff', B, '#ffffff', A, '#ffffff', A, B]);
  });

  it('makes stars of the first 520 hashes only', () => {
    const hashes = Array.from({ length: 600 }, (_, i) => i * 7919);
    expect(starDots(paint({ hashes }).calls)).toHaveLength(520);
  });

  it('links a star to the next three only, when closer than 42', () => {
    // Stars 0, 3 and 4 lie side by side on the right; 1 and 2 far up and down.
    const lines = paint({ hashes: [0, 900, 2700, 1, 2] }).calls
      .filter((c) => c.op === 'stroke' && c.path.length === 2 && c.path[1].lineTo && c.lineWidth === 1);
    // 0-3 (three apart) and 3-4 are linked; 0-4 are four apart.
    const star = (h) => [512 + Math.cos((h / 3600) * 2 * Math.PI) * 196, 512 + Math.sin((h / 3600) * 2 * Math.PI) * 196];
    expect(lines.map((c) => [c.path[0].moveTo, c.path[1].lineTo].flat().map((v) => v.toFixed(6))))
      .toEqual([[star(0), star(1)], [star(1), star(2)]].map((ends) => ends.flat().map((v) => v.toFixed(6))));
    const d = distance(star(0), star(1));
    expect(lines[0].strokeStyle).toBe(withAlpha(A, 0.06 * (1 - d / 42)));
  });

  it('paints no waveform bars for an empty waveform', () => {
    expect(bars(paint({ waveform: [] }).calls)).toEqual([]);
  });

  it('runs the waveform clockwise from the top, scaled to its largest value', () => {
    const drawn = bars(paint({ waveform: [2, 1, 0, 0.5] }).calls);
    expect(drawn).toHaveLength(4);
    const [top, right, bottom] = drawn.map(endsOf);
    top.flat().forEach((v, i) => close(v, [512, 134, 512, 46][i]));
    right.flat().forEach((v, i) => close(v, [890, 512, 890 + 8 + 0.5 ** 0.7 * 80, 512][i]));
    close(distance(...bottom), 8);
    expect(drawn[0].lineCap).toBe('round');
    expect([drawn[0].shadowColor, drawn[0].shadowBlur]).toEqual([B, 6]);
    expect(drawn[0].strokeStyle.stops).toEqual([[0, withAlpha(A, 0)], [0.4, withAlpha(A, 0.75)], [1, withAlpha(B, 0.95)]]);
  });

  it('paints twelve full spokes for an empty chroma', () => {
    const drawn = spokes(paint({ chroma: [] }).calls);
    expect(drawn).toHaveLength(12);
    for (const spoke of drawn) {
      const [inner, outer] = endsOf(spoke).map((p) => distance([512, 512], p));
      close(inner, 168);
      close(outer, 200);
    }
    expect(drawn.slice(0, 2).map((c) => c.strokeStyle)).toEqual([withAlpha(A, 0.85), withAlpha(B, 0.85)]);
  });

  it('scales spokes to the largest chroma value', () => {
    const drawn = spokes(paint({ chroma: [4, 2, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1] }).calls);
    expect(drawn.slice(0, 3).map((c) => distance([512, 512], endsOf(c)[1]))).toEqual([200, 187, 174].map((v) => expect.closeTo(v, 6)));
    expect(drawn[1].strokeStyle).toBe(withAlpha(B, 0.6));
    // Spoke 3 (a quarter turn on) points right.
    endsOf(drawn[3]).flat().forEach((v, i) => close(v, [680, 512, 692.5, 512][i]));
  });

  it('curves each title upright, one letter per code point', () => {
    const texts = paint({ titleA: 'a😀b', titleB: 'xy' }).calls.filter((c) => c.op === 'fillText');
    const letters = texts.filter((c) => c.font === "900 27px 'Space Grotesk', sans-serif");
    expect(letters.map((c) => c.text)).toEqual(['A', '😀', 'B', 'X', 'Y']);
    const placed = (call) => {
      const [[, x, y], [, rotation]] = call.transform;
      return { angle: Math.atan2(y - 512, x - 512), radius: distance([512, 512], [x, y]), rotation };
    };
    const emoji = placed(letters[1]);
    close(emoji.radius, 128);
    close(emoji.angle, 0.8 * Math.PI + 0.052);
    close(emoji.rotation, 0.8 * Math.PI + 0.052 + Math.PI / 2);
    const y = placed(letters[4]);
    close(y.angle, 0.2 * Math.PI - 0.052);
    close(y.rotation, 0.2 * Math.PI - 0.052 - Math.PI / 2);
    expect(letters.map((c) => [c.shadowColor, c.shadowBlur, c.fillStyle, c.textAlign, c.textBaseline]))
      .toEqual([A, A, A, B, B].map((glow) => [glow, 10, '#ffffff', 'center', 'middle']));
  });

  it('spaces the title letters by their widths, and sets a title too long for its arc smaller', () => {
    // A font whose letters are 0.66 of its size wide, like a heavy capital.
    const measureText = (text, font) => [...text].length * 0.66 * Number(/(\d+)px/.exec(font)[1]);
    const letters = (calls, color) => calls.filter((c) => c.op === 'fillText' && c.transform.length === 2
      && c.shadowColor === color);
    const angleOf = (call) => Math.atan2(call.transform[0][2] - 512, call.transform[0][1] - 512);
    const short = paint({ titleA: 'Neon Rain', titleB: 'xy' }, { measureText }).calls;
    const a = letters(short, A);
    expect(a.map((c) => c.font)).toEqual(Array(9).fill("900 27px 'Space Grotesk', sans-serif"));
    close(angleOf(a[0]), 0.8 * Math.PI);
    // Neighbouring letters 27 × 0.66 px apart along the radius-128 circle.
    close(angleOf(a[1]) - angleOf(a[0]), (27 * 0.66) / 128);
    const y = letters(short, B)[1];
    close(angleOf(y), 0.2 * Math.PI - (27 * 0.66) / 128);

    const long = letters(paint({ titleA: 'A Very Long Title For One Disc' }, { measureText }).calls, A);
    const px = Number(/(\d+)px/.exec(long[0].font)[1]);
    expect(px).toBeLessThan(27);
    const last = angleOf(long.at(-1)) + (angleOf(long.at(-1)) < 0 ? 2 * Math.PI : 0);
    // The title ends before the top of the label (1.5π), where the other one runs.
    expect(last - 0.8 * Math.PI).toBeLessThanOrEqual(0.66 * Math.PI + 1e-9);
    expect(last).toBeLessThan(1.5 * Math.PI);
  });

  it('writes the centre mark and the meta line', () => {
    const texts = paint({ bpm: 127.6 }).calls.filter((c) => c.op === 'fillText' && c.transform.length === 0);
    expect(texts.map((c) => [c.text, c.x, c.y, c.font])).toEqual([
      ['×', 512, 511, "900 30px 'Space Grotesk', sans-serif"],
      ['128 BPM · 8A→11B', 512, 634, "700 13px 'JetBrains Mono', monospace"],
    ]);
    expect([texts[0].shadowColor, texts[0].shadowBlur]).toEqual([A, 18]);
    expect([texts[1].fillStyle, texts[1].shadowBlur]).toEqual(['rgba(255,255,255,0.7)', 0]);
  });

  it('rims the label and the spindle hole', () => {
    const { calls } = paint();
    const rims = calls.filter((c) => c.op === 'stroke' && [468.5, 460, 158, 152, 52].includes(c.path[0]?.arc?.[2]));
    expect(rims.map((c) => [radiusOf(c), c.lineWidth, c.strokeStyle, c.shadowBlur])).toEqual([
      [468.5, 5, A, 26], [460, 1.5, 'rgba(255,255,255,0.1)', 0], [158, 2.5, A, 16], [152, 1, 'rgba(255,255,255,0.12)', 0],
      [52, 2, withAlpha(A, 0.5), 0], [52, 6, 'rgba(255,255,255,.08)', 0],
    ]);
    const hole = calls.filter((c) => c.op === 'fill' && radiusOf(c) === 52);
    expect(hole.map((c) => c.fillStyle)).toEqual(['#050409']);
  });
});

describe('baseline disc', () => {
  const rimColour = (dna) => paint(dna).calls.find((c) => c.op === 'stroke' && radiusOf(c) === 468.5).strokeStyle;
  const rowA = { title: 'Neon Rain', bpm: 124, camelot: '8A' };
  const rowB = { title: 'Glass Hour', bpm: 128, camelot: '11B' };

  it('paints the same picture for the same titles', () => {
    expect(paint(baselineDna(rowA, rowB)).calls).toEqual(paint(baselineDna({ ...rowA }, { ...rowB })).calls);
  });

  it('gives another seed and other colours when the songs are swapped', () => {
    const ab = baselineDna(rowA, rowB);
    const ba = baselineDna(rowB, rowA);
    expect(ba.seed).not.toBe(ab.seed);
    expect(ba.hashes).not.toEqual(ab.hashes);
    expect([rimColour(ab), rimColour(ba)]).toEqual([A, B]);
  });
});

describe('disc motion', () => {
  it.each([
    [120, 120 / 220, 5], [34, 0.25, 7.5], [200, 0.9, 3], [60, 0.27272727, 7.5], [300, 0.9, 3],
  ])('tempo %d spins the 3D disc at %f rad/s and turns the flat disc in %f s', (bpm, speed, secs) => {
    close(spinSpeed(bpm), speed);
    close(flatTurnSecs(bpm), secs);
  });

  it('steps frames by the time since the last one, 16 ms at first and never over 50 ms', () => {
    expect([frameStep(1000, null), frameStep(1030, 1000), frameStep(4000, 1030), frameStep(100, 100)])
      .toEqual([0.016, 0.03, 0.05, 0]);
  });

  it('tilts towards the pointer and back to rest when it leaves', () => {
    const rect = { left: 100, top: 50, width: 320, height: 320 };
    const at = (x, y) => pointerFraction(x, y, rect);
    expect(at(100, 50)).toEqual({ nx: -1, ny: -1 });
    expect(at(260, 210)).toEqual({ nx: 0, ny: 0 });
    const [corner, bottomRight, away] = [tiltTargets(at(100, 50)), tiltTargets(at(420, 370)), tiltTargets(null)];
    close(corner.x, -0.34);
    close(corner.y, -0.5);
    close(bottomRight.x, -0.9);
    close(bottomRight.y, 0.5);
    expect(away).toEqual({ x: -0.62, y: 0 });
  });

  it('spins by speed × dt unless paused and eases the tilts 8 % of the way', () => {
    const target = { x: -0.9, y: 0.5 };
    const state = { spin: 1, tiltX: -0.62, tiltY: 0 };
    const running = stepMotion(state, { dt: 0.05, paused: false, speed: 0.9, target });
    close(running.spin, 1.045);
    close(running.tiltX, -0.62 - 0.28 * 0.08);
    close(running.tiltY, 0.04);
    const paused = stepMotion(state, { dt: 0.05, paused: true, speed: 0.9, target });
    expect(paused.spin).toBe(1);
    close(paused.tiltY, 0.04);
  });
});
