// Start-up work that waits for the first screen where GL is drawn by the
// CPU, and the soft light that the first screen is drawn without there.
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { afterFirstScreen } from '../../web/src/startup/afterFirstScreen.js';
import { holdEffects } from '../../web/src/startup/laterEffects.js';
import { PageRoot } from '../../web/src/ui/PageRoot.jsx';

globalThis.IS_REACT_ACT_ENVIRONMENT = true;

afterEach(() => vi.restoreAllMocks());

// Animation frames run by hand, one round at a time.
function manualFrames() {
  let queued = [];
  vi.spyOn(window, 'requestAnimationFrame').mockImplementation((cb) => queued.push(cb));
  vi.spyOn(window, 'cancelAnimationFrame').mockImplementation((id) => {
    queued[id - 1] = null;
  });
  return () => {
    const round = queued;
    queued = [];
    for (const cb of round) if (cb) cb(0);
  };
}

describe('work after the first screen', () => {
  it('starts at once where GL is not drawn by the CPU', () => {
    const work = vi.fn();
    afterFirstScreen(work, false);
    expect(work).toHaveBeenCalledTimes(1);
  });

  it('waits for the load and a drawn frame where GL is drawn by the CPU', () => {
    vi.spyOn(document, 'readyState', 'get').mockReturnValue('loading');
    const frame = manualFrames();
    const work = vi.fn();
    afterFirstScreen(work, true);
    frame();
    expect(work).not.toHaveBeenCalled();
    window.dispatchEvent(new Event('load'));
    frame();
    expect(work).not.toHaveBeenCalled();
    frame();
    expect(work).toHaveBeenCalledTimes(1);
    window.dispatchEvent(new Event('load'));
    frame();
    frame();
    expect(work).toHaveBeenCalledTimes(1);
  });

  it('runs nothing once cancelled, before or after the load', () => {
    const frame = manualFrames();
    vi.spyOn(document, 'readyState', 'get').mockReturnValue('loading');
    const early = vi.fn();
    afterFirstScreen(early, true)();
    window.dispatchEvent(new Event('load'));
    frame();
    frame();
    expect(early).not.toHaveBeenCalled();

    vi.spyOn(document, 'readyState', 'get').mockReturnValue('complete');
    const late = vi.fn();
    const cancel = afterFirstScreen(late, true);
    frame();
    cancel();
    frame();
    expect(late).not.toHaveBeenCalled();
  });
});

describe('the soft light of the first screen', () => {
  const held = () => document.documentElement.dataset.effects === 'later';

  // The page as its entry starts it: the effects held where GL is drawn
  // by the CPU, then the page's root.  Answers the unmount.
  async function start(software) {
    // Outside the shell the page's start-up calls only warn.
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    if (software) {
      window.__CORVANE_SOFTWARE_GL__ = true;
      holdEffects();
    }
    const container = document.body.appendChild(document.createElement('div'));
    const root = createRoot(container);
    await act(async () => root.render(<PageRoot />));
    return async () => {
      await act(async () => root.unmount());
      container.remove();
      delete window.__CORVANE_SOFTWARE_GL__;
      delete document.documentElement.dataset.effects;
    };
  }

  it('is drawn once the screen with the tabs is up where GL is drawn by the CPU', async () => {
    vi.spyOn(document, 'readyState', 'get').mockReturnValue('loading');
    const frame = manualFrames();
    const stop = await start(true);
    try {
      expect(document.querySelectorAll('[role=tab]')).toHaveLength(3);
      expect(held()).toBe(true);
      await act(async () => frame());
      expect(held()).toBe(true);
      await act(async () => window.dispatchEvent(new Event('load')));
      await act(async () => frame());
      expect(held()).toBe(true);
      await act(async () => frame());
      expect(held()).toBe(false);
    } finally {
      await stop();
    }
  });

  it('is never held elsewhere', async () => {
    const stop = await start(false);
    try {
      expect(document.querySelectorAll('[role=tab]')).toHaveLength(3);
      expect(held()).toBe(false);
    } finally {
      await stop();
    }
  });
});
