// The page's cassette and CD pictures, drawn as SVG here and rendered to PNG
// when the page is built, so the repository holds their source, not pixels.
const W = 1264;
const H = 848;

export const CASSETTE_COLOURS = {
  blue: '#3c82ff',
  red: '#ff1a2e',
  green: '#28c878',
  purple: '#b026ff',
  cyan: '#13e6e0',
  pink: '#ff5aaa',
  gold: '#e6be5a',
};

function mix(hex, other, t) {
  const a = parseInt(hex.slice(1), 16);
  const b = parseInt(other.slice(1), 16);
  const channel = (shift) => Math.round(((a >> shift) & 255) * (1 - t) + ((b >> shift) & 255) * t);
  return '#' + [16, 8, 0].map((s) => channel(s).toString(16).padStart(2, '0')).join('');
}

function reel(cx, cy, colour) {
  const teeth = Array.from({ length: 6 }, (_, i) => {
    const a = (i / 6) * Math.PI * 2;
    const x = cx + Math.cos(a) * 38;
    const y = cy + Math.sin(a) * 38;
    return `<rect x="${x - 9}" y="${y - 15}" width="18" height="30" rx="4" fill="#0b0912" transform="rotate(${(a * 180) / Math.PI + 90} ${x} ${y})"/>`;
  }).join('');
  return `
    <circle cx="${cx}" cy="${cy}" r="92" fill="#1a1424" stroke="${mix(colour, '#ffffff', 0.35)}" stroke-opacity="0.5" stroke-width="3"/>
    <circle cx="${cx}" cy="${cy}" r="66" fill="#f4f1ea"/>
    <circle cx="${cx}" cy="${cy}" r="66" fill="url(#reelShade)"/>
    ${teeth}
    <circle cx="${cx}" cy="${cy}" r="20" fill="#0b0912"/>`;
}

function screw(x, y) {
  return `<circle cx="${x}" cy="${y}" r="15" fill="#0b0912" fill-opacity="0.55"/>
    <circle cx="${x}" cy="${y}" r="11" fill="url(#screw)"/>
    <path d="M${x - 7} ${y}h14M${x} ${y - 7}v14" stroke="#0b0912" stroke-width="3" stroke-opacity="0.6"/>`;
}

// One cassette in `colour`, with the brand lettering on its label.
export function cassetteSvg(colour) {
  const light = mix(colour, '#ffffff', 0.28);
  const dark = mix(colour, '#05030a', 0.62);
  const deep = mix(colour, '#05030a', 0.82);
  const stripes = [0, 1, 2].map((i) => `<rect x="150" y="${486 + i * 20}" width="964" height="9" fill="${i === 1 ? '#ff1a2e' : colour}" fill-opacity="${i === 1 ? 0.9 : 0.85}"/>`).join('');
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${W}" height="${H}" viewBox="0 0 ${W} ${H}">
  <defs>
    <linearGradient id="body" x1="0" y1="0" x2="0.35" y2="1">
      <stop offset="0" stop-color="${light}"/>
      <stop offset="0.45" stop-color="${colour}"/>
      <stop offset="1" stop-color="${dark}"/>
    </linearGradient>
    <linearGradient id="gloss" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="#ffffff" stop-opacity="0.38"/>
      <stop offset="0.5" stop-color="#ffffff" stop-opacity="0"/>
    </linearGradient>
    <linearGradient id="label" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="#fbf8f1"/>
      <stop offset="1" stop-color="#e6e0d3"/>
    </linearGradient>
    <linearGradient id="window" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="#120d1c"/>
      <stop offset="1" stop-color="#05030a"/>
    </linearGradient>
    <radialGradient id="reelShade" cx="0.4" cy="0.35" r="0.7">
      <stop offset="0" stop-color="#ffffff" stop-opacity="0"/>
      <stop offset="1" stop-color="#000000" stop-opacity="0.28"/>
    </radialGradient>
    <radialGradient id="screw" cx="0.35" cy="0.3" r="0.8">
      <stop offset="0" stop-color="#f4f1ea"/>
      <stop offset="1" stop-color="#6d6875"/>
    </radialGradient>
  </defs>
  <rect x="24" y="24" width="${W - 48}" height="${H - 48}" rx="54" fill="${deep}"/>
  <rect x="36" y="32" width="${W - 72}" height="${H - 72}" rx="46" fill="url(#body)"/>
  <rect x="36" y="32" width="${W - 72}" height="${(H - 72) / 2}" rx="46" fill="url(#gloss)"/>
  <rect x="120" y="92" width="${W - 240}" height="500" rx="26" fill="url(#label)"/>
  <rect x="120" y="92" width="${W - 240}" height="86" rx="26" fill="#0a0713"/>
  <rect x="120" y="150" width="${W - 240}" height="28" fill="#0a0713"/>
  <text x="160" y="152" font-family="Pirata One" font-size="64" fill="#f4f1ea">Corv<tspan font-family="Black Ops One" fill="${mix(colour, '#ffffff', 0.2)}">ane</tspan></text>
  <text x="${W - 160}" y="148" text-anchor="end" font-family="Bebas Neue" font-size="40" letter-spacing="6" fill="#f4f1ea" fill-opacity="0.75">SIDE A · 60 MIN</text>
  ${stripes}
  <rect x="300" y="236" width="664" height="210" rx="105" fill="url(#window)" stroke="#0a0713" stroke-width="6"/>
  <path d="M410 341 Q632 300 854 341" stroke="#3a2a1c" stroke-width="70" fill="none" stroke-opacity="0.9"/>
  ${reel(410, 341, colour)}
  ${reel(854, 341, colour)}
  <rect x="560" y="300" width="144" height="82" rx="10" fill="#ffffff" fill-opacity="0.06" stroke="#ffffff" stroke-opacity="0.18" stroke-width="2"/>
  <text x="160" y="570" font-family="JetBrains Mono" font-weight="700" font-size="26" fill="#0a0713" fill-opacity="0.7">TYPE II · HIGH BIAS · 70µs</text>
  <text x="${W - 160}" y="570" text-anchor="end" font-family="Anton" font-size="34" fill="#0a0713" fill-opacity="0.85">MIXTAPE</text>
  <path d="M300 ${H - 36} L360 650 H904 L964 ${H - 36} Z" fill="${deep}" fill-opacity="0.55"/>
  <circle cx="470" cy="728" r="22" fill="#05030a" fill-opacity="0.8"/>
  <circle cx="794" cy="728" r="22" fill="#05030a" fill-opacity="0.8"/>
  <rect x="600" y="704" width="64" height="48" rx="8" fill="#05030a" fill-opacity="0.6"/>
  ${screw(86, 82)}${screw(W - 86, 82)}${screw(86, H - 82)}${screw(W - 86, H - 82)}${screw(632, 790)}
</svg>`;
}

// The pressed CD: a holographic disc seen from above.
export function cdSvg() {
  const size = 1024;
  const c = size / 2;
  const hues = ['#3a2bff', '#b026ff', '#ff3df0', '#ff1a4e', '#ff8a2b', '#ffe14d', '#2bffa3', '#00e5ff', '#3a2bff'];
  const wedges = [];
  const n = 96;
  for (let i = 0; i < n; i += 1) {
    const t = (i / n) * (hues.length - 1);
    const k = Math.floor(t);
    const colour = mix(hues[k], hues[k + 1], t - k);
    const a0 = (i / n) * Math.PI * 2;
    const a1 = ((i + 1.05) / n) * Math.PI * 2;
    const p = (a) => `${(c + Math.cos(a) * 500).toFixed(1)} ${(c + Math.sin(a) * 500).toFixed(1)}`;
    wedges.push(`<path d="M${c} ${c} L${p(a0)} A500 500 0 0 1 ${p(a1)} Z" fill="${colour}"/>`);
  }
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${size}" height="${size}" viewBox="0 0 ${size} ${size}">
  <defs>
    <clipPath id="disc"><circle cx="${c}" cy="${c}" r="500"/></clipPath>
    <radialGradient id="silver" cx="0.5" cy="0.5" r="0.5">
      <stop offset="0.2" stop-color="#e9e6f2" stop-opacity="0.75"/>
      <stop offset="0.6" stop-color="#c9c4d8" stop-opacity="0.35"/>
      <stop offset="1" stop-color="#ffffff" stop-opacity="0.15"/>
    </radialGradient>
    <linearGradient id="flare" x1="0" y1="0" x2="1" y2="1">
      <stop offset="0.3" stop-color="#ffffff" stop-opacity="0"/>
      <stop offset="0.48" stop-color="#ffffff" stop-opacity="0.55"/>
      <stop offset="0.56" stop-color="#ffffff" stop-opacity="0"/>
    </linearGradient>
  </defs>
  <rect width="${size}" height="${size}" fill="#05030a"/>
  <g clip-path="url(#disc)">
    ${wedges.join('')}
    <circle cx="${c}" cy="${c}" r="500" fill="url(#silver)"/>
    <rect width="${size}" height="${size}" fill="url(#flare)"/>
  </g>
  <circle cx="${c}" cy="${c}" r="498" fill="none" stroke="#ffffff" stroke-opacity="0.5" stroke-width="4"/>
  <circle cx="${c}" cy="${c}" r="170" fill="#0a0713" fill-opacity="0.85" stroke="#b026ff" stroke-width="5"/>
  <text x="${c}" y="${c - 92}" text-anchor="middle" font-family="Pirata One" font-size="54" fill="#f4f1ea">Corv<tspan font-family="Black Ops One" fill="#c65bff">ane</tspan></text>
  <circle cx="${c}" cy="${c}" r="62" fill="#d9d5e3" stroke="#ffffff" stroke-opacity="0.6" stroke-width="3"/>
  <circle cx="${c}" cy="${c}" r="34" fill="#05030a"/>
  <text x="${c}" y="${c + 118}" text-anchor="middle" font-family="JetBrains Mono" font-weight="700" font-size="24" letter-spacing="4" fill="#f4f1ea" fill-opacity="0.7">ONE OF ONE</text>
</svg>`;
}
