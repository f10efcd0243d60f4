// Shared drawing helpers for the launcher's artwork. Every picture is SVG
// text built from these; the numbers are seeded so a redraw is identical.

export function random(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

export const r1 = (v) => Math.round(v * 10) / 10;

export function svg(width, height, body, defs = "") {
  return `<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="${width}" height="${height}" viewBox="0 0 ${width} ${height}">
<defs>${defs}</defs>
${body}
</svg>
`;
}

export function linear(id, stops, x1 = 0, y1 = 0, x2 = 0, y2 = 1) {
  return `<linearGradient id="${id}" x1="${x1}" y1="${y1}" x2="${x2}" y2="${y2}">${stops
    .map(([o, c, a = 1]) => `<stop offset="${o}" stop-color="${c}" stop-opacity="${a}"/>`)
    .join("")}</linearGradient>`;
}

export function radial(id, stops, cx = 0.5, cy = 0.5, r = 0.5, extra = "") {
  return `<radialGradient id="${id}" cx="${cx}" cy="${cy}" r="${r}" ${extra}>${stops
    .map(([o, c, a = 1]) => `<stop offset="${o}" stop-color="${c}" stop-opacity="${a}"/>`)
    .join("")}</radialGradient>`;
}

export function blur(id, deviation, extent = "-50%") {
  const size = extent === "-50%" ? "200%" : "300%";
  return `<filter id="${id}" x="${extent}" y="${extent}" width="${size}" height="${size}"><feGaussianBlur stdDeviation="${deviation}"/></filter>`;
}

// A mountain ridge from x0 to x1 closed down to `bottom`.
export function ridge(rng, { x0, x1, base, amp, steps, bottom, peaks = [] }) {
  const points = [];
  for (let i = 0; i <= steps; i++) {
    const x = x0 + ((x1 - x0) * i) / steps;
    let y = base - amp * (0.45 + 0.55 * rng()) * (0.6 + 0.4 * Math.sin(i * 0.7 + rng()));
    for (const peak of peaks) {
      const d = Math.abs(x - peak.x) / peak.width;
      if (d < 1) y -= peak.height * (1 - d) ** 1.6;
    }
    points.push(`${r1(x)},${r1(y)}`);
  }
  return `M${x0},${bottom} L${points.join(" L")} L${x1},${bottom} Z`;
}

export function starField(
  rng,
  { width, height, count, minR = 0.6, maxR = 1.8, color = "#fff8e6" },
) {
  let out = "";
  for (let i = 0; i < count; i++) {
    const x = r1(rng() * width);
    const y = r1(rng() ** 1.4 * height);
    const r = r1(minR + (maxR - minR) * rng() ** 3);
    const a = (0.35 + 0.65 * rng()).toFixed(2);
    out += `<circle cx="${x}" cy="${y}" r="${r}" fill="${color}" opacity="${a}"/>`;
  }
  return out;
}

// A four-pointed star centred on (cx, cy).
export function sparkle(cx, cy, long, short, fill) {
  const p = [
    [cx, cy - long],
    [cx + short, cy - short],
    [cx + long, cy],
    [cx + short, cy + short],
    [cx, cy + long],
    [cx - short, cy + short],
    [cx - long, cy],
    [cx - short, cy - short],
  ];
  return `<path d="M${p.map(([x, y]) => `${r1(x)},${r1(y)}`).join(" L")} Z" fill="${fill}"/>`;
}

// A jagged tear of light from (x0,y0) to (x1,y1).
export function riftPath(rng, x0, y0, x1, y1, width, steps) {
  const dx = x1 - x0;
  const dy = y1 - y0;
  const length = Math.hypot(dx, dy);
  const nx = -dy / length;
  const ny = dx / length;
  const top = [];
  const bottom = [];
  for (let i = 0; i <= steps; i++) {
    const t = i / steps;
    const bulge = Math.sin(Math.PI * t) ** 0.8;
    const jag = (rng() - 0.5) * width * 0.5;
    const cx = x0 + dx * t + nx * jag;
    const cy = y0 + dy * t + ny * jag;
    const half = width * bulge * (0.55 + 0.45 * rng());
    top.push(`${r1(cx + nx * half)},${r1(cy + ny * half)}`);
    bottom.unshift(`${r1(cx - nx * half * 0.7)},${r1(cy - ny * half * 0.7)}`);
  }
  return `M${top.join(" L")} L${bottom.join(" L")} Z`;
}

export const GOLD = "#d9b66a";
export const GOLD_DARK = "#a8843e";
export const GOLD_LIGHT = "#f6e3b0";
export const NAVY = "#1d2538";
export const INK = "#2b3350";
export const CYAN = "#3fd6f0";

export function goldGradient(id, vertical = true) {
  return linear(
    id,
    [
      [0, "#fff3cf"],
      [0.35, GOLD],
      [0.6, "#b8913f"],
      [0.85, "#f1d89a"],
      [1, GOLD_DARK],
    ],
    0,
    0,
    vertical ? 0 : 1,
    vertical ? 1 : 0,
  );
}
