// Colours of the Camelot wheel's twelve numbers.
export const camelotColors = Object.freeze({
  1: '#8b5cff', 2: '#b026ff', 3: '#d633ff', 4: '#ff3df0', 5: '#ff2d6b', 6: '#ff1a2e',
  7: '#ff6a2b', 8: '#ffd23f', 9: '#aaff2b', 10: '#2bffa3', 11: '#00e5ff', 12: '#3d7bff',
});

// The colour of a Camelot code by its leading number (an empty code counts
// as 8, one without a leading digit gives 8), limited to 1..12.
export function camelotColor(code) {
  const digits = /^\d{1,2}/.exec(code === '' || code == null ? '8' : String(code));
  const n = digits ? Math.min(12, Math.max(1, Number(digits[0]))) : 8;
  return camelotColors[n];
}

// A hex colour "#rrggbb" with an opacity, as a CSS rgba() colour.
export function withAlpha(hex, alpha) {
  const v = parseInt(hex.slice(1, 7), 16);
  return `rgba(${(v >> 16) & 255},${(v >> 8) & 255},${v & 255},${alpha})`;
}
