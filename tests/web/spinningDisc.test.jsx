// The 3D disc's life in the page, over a stand-in for the 3D library that
// records what is made, drawn and released: frames driven by hand, the spin
// and pause, the pointer tilt, rebuilding only for new data or size, the
// release of everything on removal (also before the 3D library has come),
// drawing without the effect chain, and the flat disc where the web view has
// no WebGL.
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const three = vi.hoisted(() => {
  const made = [];
  const failing = new Set();
  class Stub {
    constructor(...args) {
      if (failing.has(this.constructor.name)) throw new Error(`no ${this.constructor.name}`);
      Object.assign(this, { args, position: { set() {} }, rotation: { x: 0, y: 0, z: 0 }, children: [], passes: [] });
      this.capabilities = { getMaxAnisotropy: () => 16 };
      for (const name of ['dispose', 'render', 'forceContextLoss', 'setPixelRatio', 'setSize', 'setClearColor']) {
        this[name] = vi.fn();
      }
      made.push(this);
    }

    add(child) {
      this.children.push(child);
    }

    addPass(pass) {
      this.passes.push(pass);
    }

    lookAt() {}
  }
  const classes = {};
  for (const name of ['AmbientLight', 'CanvasTexture', 'Color', 'CylinderGeometry', 'DirectionalLight', 'Group', 'Mesh',
    'MeshStandardMaterial', 'PerspectiveCamera', 'PointLight', 'Scene', 'Vector2', 'WebGLRenderer', 'EffectComposer',
    'RenderPass', 'UnrealBloomPass', 'ShaderPass']) {
    classes[name] = { [name]: class extends Stub {} }[name];
  }
  const of = (name) => made.filter((m) => m.constructor.name === name);
  return { made, failing, classes, of };
});

vi.mock('three', () => ({ ...three.classes, SRGBColorSpace: 'srgb' }));
vi.mock('three/examples/jsm/postprocessing/EffectComposer.js', () => ({ EffectComposer: three.classes.EffectComposer }));
vi.mock('three/examples/jsm/postprocessing/RenderPass.js', () => ({ RenderPass: three.classes.RenderPass }));
vi.mock('three/examples/jsm/postprocessing/UnrealBloomPass.js', () => ({ UnrealBloomPass: three.classes.UnrealBloomPass }));
vi.mock('three/examples/jsm/postprocessing/ShaderPass.js', () => ({ ShaderPass: three.classes.ShaderPass }));

const { SpinningDisc } = await import('../../web/src/disc/SpinningDisc.jsx');
const { UPRIGHT_SPIN } = await import('../../web/src/disc/discScene.js');
const { loadDiscScene } = await import('../../web/src/disc/loadDiscScene.js');

globalThis.IS_REACT_ACT_ENVIRONMENT = true;

const DNA = { titleA: 'Neon Rain', titleB: 'Glass Hour', bpm: 132, camelotA: '8A', camelotB: '11B',
  hashes: [1, 2], waveform: [0.5], chroma: [], seed: 7 };

let container;
let root;
let frames;
let hasWebgl;

// Runs the waiting animation frame at `time` milliseconds.
function frameAt(time) {
  const waiting = [...frames.values()];
  frames.clear();
  act(() => waiting.forEach((callback) => callback(time)));
}

// Renders the disc and lets it build on the 3D library, which it fetches
// after its first render (the disc waits on the same promise, first).
async function render(props) {
  await act(async () => root.render(<SpinningDisc {...props} />));
  await act(async () => {
    await loadDiscScene();
  });
}

const renderers = () => three.of('WebGLRenderer');
const spinner = () => three.of('Mesh').at(-1);
const tilt = () => three.of('Group').at(-1);
const canvas = () => container.querySelector('canvas');

beforeEach(() => {
  three.made.length = 0;
  three.failing.clear();
  hasWebgl = true;
  frames = new Map();
  let id = 0;
  vi.spyOn(window, 'requestAnimationFrame').mockImplementation((callback) => {
    id += 1;
    frames.set(id, callback);
    return id;
  });
  vi.spyOn(window, 'cancelAnimationFrame').mockImplementation((which) => frames.delete(which));
  const plain = HTMLCanvasElement.prototype.getContext;
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(function getContext(kind, ...rest) {
    if (kind === 'webgl2') return hasWebgl ? { webgl2: true } : null;
    return plain.call(this, kind, ...rest);
  });
  container = document.createElement('div');
  document.body.appendChild(container);
  root = createRoot(container);
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
  vi.restoreAllMocks();
});

describe('3D disc', () => {
  it('spins at the tempo’s speed through the effect chain and holds while paused, without rebuilding', async () => {
    await render({ dna: DNA });
    expect(renderers()).toHaveLength(1);
    expect(canvas()).toBeTruthy();
    const speed = 132 / 220;
    expect(spinner().rotation.y).toBe(UPRIGHT_SPIN);
    frameAt(1000); // the first frame counts 16 ms
    frameAt(1040);
    frameAt(3040); // a stall counts 50 ms
    expect(spinner().rotation.y).toBeCloseTo(UPRIGHT_SPIN + speed * (0.016 + 0.04 + 0.05), 9);
    const [composer] = three.of('EffectComposer');
    expect(composer.render).toHaveBeenCalledTimes(3);
    expect(renderers()[0].render).not.toHaveBeenCalled();

    await render({ dna: DNA, paused: true });
    const held = spinner().rotation.y;
    frameAt(3060);
    frameAt(3080);
    expect(spinner().rotation.y).toBe(held);
    expect(composer.render).toHaveBeenCalledTimes(5);
    await render({ dna: DNA, paused: false });
    frameAt(3100);
    expect(spinner().rotation.y).toBeCloseTo(held + speed * 0.02, 9);
    expect(renderers()).toHaveLength(1);
  });

  it('leans towards the pointer and back when it leaves', async () => {
    await render({ dna: DNA });
    vi.spyOn(canvas(), 'getBoundingClientRect').mockReturnValue({ left: 0, top: 0, width: 320, height: 320 });
    canvas().dispatchEvent(new MouseEvent('pointermove', { clientX: 320, clientY: 320 }));
    for (let t = 0; t < 120; t += 1) frameAt(t * 16);
    expect(tilt().rotation.x).toBeCloseTo(-0.9, 3);
    expect(tilt().rotation.y).toBeCloseTo(0.5, 3);
    canvas().dispatchEvent(new MouseEvent('pointerleave'));
    for (let t = 120; t < 240; t += 1) frameAt(t * 16);
    expect(tilt().rotation.x).toBeCloseTo(-0.62, 3);
    expect(tilt().rotation.y).toBeCloseTo(0, 3);
  });

  it('builds the scene again for new data or a new size only', async () => {
    await render({ dna: DNA });
    await render({ dna: DNA, paused: true });
    expect(renderers()).toHaveLength(1);
    await render({ dna: { ...DNA, bpm: 90 } });
    expect(renderers()).toHaveLength(2);
    expect(renderers()[0].dispose).toHaveBeenCalled();
    await render({ dna: { ...DNA, bpm: 90 }, size: 200 });
    expect(renderers()).toHaveLength(3);
    expect(renderers()[2].setSize).toHaveBeenCalledWith(200, 200, false);
    expect(container.querySelectorAll('canvas')).toHaveLength(1);
    // One loop runs: that of the last scene.
    expect(frames.size).toBe(1);
  });

  it('releases everything when it is removed', async () => {
    await render({ dna: DNA });
    frameAt(0);
    const shown = canvas();
    const removed = vi.spyOn(shown, 'removeEventListener');
    const kept = three.made.filter((m) => ['CylinderGeometry', 'MeshStandardMaterial', 'CanvasTexture', 'EffectComposer',
      'RenderPass', 'UnrealBloomPass', 'ShaderPass', 'WebGLRenderer'].includes(m.constructor.name));
    expect(kept.map((m) => m.constructor.name).sort()).toEqual(['CanvasTexture', 'CylinderGeometry', 'EffectComposer',
      'MeshStandardMaterial', 'MeshStandardMaterial', 'RenderPass', 'ShaderPass', 'UnrealBloomPass', 'WebGLRenderer']);
    await act(async () => root.render(<div />));
    for (const thing of kept) expect(thing.dispose, thing.constructor.name).toHaveBeenCalledTimes(1);
    expect(renderers()[0].forceContextLoss).toHaveBeenCalled();
    expect(removed.mock.calls.map(([type]) => type).sort()).toEqual(['pointerleave', 'pointermove']);
    expect(shown.isConnected).toBe(false);
    expect(frames.size).toBe(0);
  });

  it('builds nothing, and lets its context go, when it is removed before the 3D library has come', async () => {
    const loseContext = vi.fn();
    const context = { getExtension: (name) => (name === 'WEBGL_lose_context' ? { loseContext } : null) };
    HTMLCanvasElement.prototype.getContext.mockImplementation((kind) => (kind === 'webgl2' ? context : null));
    // Shown and removed before the library's promise has had a turn.
    act(() => root.render(<SpinningDisc dna={DNA} />));
    act(() => root.render(<div />));
    await act(async () => {
      await loadDiscScene();
    });
    expect(renderers()).toHaveLength(0);
    expect(loseContext).toHaveBeenCalledTimes(1);
    expect(frames.size).toBe(0);
    expect(canvas()).toBeNull();
  });

  it('draws the scene directly when the effect chain cannot be made', async () => {
    three.failing.add('UnrealBloomPass');
    await render({ dna: DNA });
    frameAt(0);
    frameAt(16);
    const [renderer] = renderers();
    expect(renderer.render).toHaveBeenCalledTimes(2);
    expect(renderer.render.mock.calls[0][0].constructor.name).toBe('Scene');
    // The half-made chain is released at once.
    expect(three.of('EffectComposer')[0].dispose).toHaveBeenCalled();
    expect(three.of('RenderPass')[0].dispose).toHaveBeenCalled();
  });

  it('shows the flat disc, paused with the deck, where the web view has no WebGL', async () => {
    hasWebgl = false;
    await render({ dna: DNA, paused: true });
    expect(renderers()).toHaveLength(0);
    const face = container.querySelector('.flat-disc-face');
    expect(face).toBeTruthy();
    expect([container.querySelector('.flat-disc').style.width, face.style.animationPlayState]).toEqual(['320px', 'paused']);
    await render({ dna: DNA, paused: false });
    expect(container.querySelector('.flat-disc-face').style.animationPlayState).toBe('running');
  });

  it('shows the flat disc without asking for WebGL where the shell reports software GL', async () => {
    window.__CORVANE_SOFTWARE_GL__ = true;
    try {
      await render({ dna: DNA });
      expect(HTMLCanvasElement.prototype.getContext).not.toHaveBeenCalledWith('webgl2', expect.anything());
      expect(renderers()).toHaveLength(0);
      expect(container.querySelector('.flat-disc-face')).toBeTruthy();
    } finally {
      delete window.__CORVANE_SOFTWARE_GL__;
    }
  });

  it('shows the flat disc when the 3D library cannot use the context', async () => {
    three.failing.add('WebGLRenderer');
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    await render({ dna: DNA });
    expect(container.querySelector('.flat-disc-face')).toBeTruthy();
    expect(warn).toHaveBeenCalledWith('[disc] 3D disc unavailable:', expect.any(Error));
  });
});
