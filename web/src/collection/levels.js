// Levels from an XP total: level n costs round(base × growth^(n − 1)) XP.
export const XP_CURVE = Object.freeze({ base: 300, growth: 1.35 });

// The user's XP total.  Nothing earns XP yet, so the level stays put.
export const XP_TOTAL = 1240;

export const xpForLevel = (level) => Math.round(XP_CURVE.base * XP_CURVE.growth ** (level - 1));

// The level reached with `xp`: levels are bought in turn, starting at 1.
export function levelForXp(xp) {
  let level = 1;
  let spent = 0;
  while (xp >= spent + xpForLevel(level)) {
    spent += xpForLevel(level);
    level += 1;
  }
  return level;
}
