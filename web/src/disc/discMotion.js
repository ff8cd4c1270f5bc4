// The 3D disc's motion, kept apart from the scene so it can be reasoned
// about (and tested) without a WebGL context.

// The disc's resting tilt about the horizontal axis, in radians.
export const REST_TILT = -0.62;

// Spin speed in radians per second at a tempo: faster songs turn faster,
// within a range that stays readable.
export const spinSpeed = (bpm) => Math.max(0.25, Math.min(0.9, bpm / 220));

// Seconds since the previous frame; 0.016 for the first one, and never more
// than 0.05 so a tab that stalled or slept does not make the disc jump.
export function frameStep(now, previous) {
  if (previous == null) return 0.016;
  return Math.min(0.05, Math.max(0, (now - previous) / 1000));
}

// The pointer's place over the disc's square, from -1 (left, top) to +1
// (right, bottom) on each axis.
export function pointerFraction(clientX, clientY, rect) {
  return {
    nx: ((clientX - rect.left) / rect.width) * 2 - 1,
    ny: ((clientY - rect.top) / rect.height) * 2 - 1,
  };
}

// Target tilts {x, y} (about the horizontal and the vertical axis) for a
// pointer at `at` = {nx, ny}, or the resting tilt when the pointer is away.
export function tiltTargets(at) {
  if (!at) return { x: REST_TILT, y: 0 };
  return { x: REST_TILT - 0.28 * at.ny, y: 0.5 * at.nx };
}

// One frame of motion: the spin grows by speed × dt unless paused, and each
// tilt moves 8 % of the way to its target.  Returns the new state.
export function stepMotion(state, { dt, paused, speed, target }) {
  return {
    spin: paused ? state.spin : state.spin + speed * dt,
    tiltX: state.tiltX + (target.x - state.tiltX) * 0.08,
    tiltY: state.tiltY + (target.y - state.tiltY) * 0.08,
  };
}
