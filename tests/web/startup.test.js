// Start-up work that waits for the first screen where GL is drawn by the CPU.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { afterFirstScreen } from '../../web/src/startup/afterFirstScreen.js';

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
