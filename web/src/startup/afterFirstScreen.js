// Start-up work that the first screen does not wait for (pruning songs
// whose files are gone, bringing back the pressed CDs, the song list's
// first read).  Where GL is drawn by the CPU, painting the first screen
// costs the most, and the work's command round trips and the renders their
// answers cause would hold that screen up: there the work waits until the
// page has loaded and drawn a frame.  Elsewhere it starts at once.

// Calls `work` once the page has loaded and two animation frames have
// passed (a frame has been drawn since), or at once when `software` is
// false.  Answers a function that cancels a call still waiting.
export function afterFirstScreen(work, software) {
  if (!software) {
    work();
    return () => {};
  }
  let frame = 0;
  let cancelled = false;
  const drawn = () => {
    frame = requestAnimationFrame(() => {
      frame = requestAnimationFrame(() => {
        frame = 0;
        if (!cancelled) work();
      });
    });
  };
  if (document.readyState === 'complete') drawn();
  else window.addEventListener('load', drawn, { once: true });
  return () => {
    cancelled = true;
    window.removeEventListener('load', drawn);
    if (frame) cancelAnimationFrame(frame);
  };
}
