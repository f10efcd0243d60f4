// Painted landscapes: the background scene, the news and gallery pictures.
import {
  blur,
  CYAN,
  linear,
  r1,
  radial,
  random,
  ridge,
  riftPath,
  sparkle,
  starField,
  svg,
} from "./lib.mjs";

export const PALETTES = {
  twilight: {
    sky: ["#141b45", "#2c3474", "#5d5597", "#b27fae", "#f1b59c", "#ffd9ab"],
    ranges: ["#8e83bd", "#675f9e", "#4d4b88", "#3b3c72", "#23264c"],
    water: ["#f4c2a8", "#8a6fa6", "#2a2d5c"],
    mist: "#f7d4c4",
  },
  ash: {
    sky: ["#1a1426", "#3b2234", "#7a3a3e", "#c0604a", "#eb9a5e", "#ffd08a"],
    ranges: ["#9a6060", "#6e4250", "#4a2d40", "#2e1d30", "#1a1020"],
    water: ["#f0a070", "#7a4050", "#2a1828"],
    mist: "#f2b48a",
  },
  dawn: {
    sky: ["#23386b", "#3f68a4", "#79a3cf", "#bcd6e6", "#f7e3c0", "#fff2d2"],
    ranges: ["#a8bfd8", "#7f9cc2", "#5a79a6", "#3b5680", "#223658"],
    water: ["#fbe8c8", "#7fa1c8", "#2b4468"],
    mist: "#fdf0dc",
  },
  storm: {
    sky: ["#0f1a2e", "#1f3450", "#3d5b7a", "#7391a8", "#b9c8cf", "#e8e4d2"],
    ranges: ["#8ba0b2", "#627a92", "#435a74", "#2b3e56", "#18253a"],
    water: ["#d6dcd6", "#587088", "#1c2a40"],
    mist: "#dde4e4",
  },
  forest: {
    sky: ["#10263a", "#1d4a58", "#3d7a74", "#8ab89a", "#d8e6b8", "#f8f0c8"],
    ranges: ["#7aa894", "#558474", "#376456", "#22463e", "#112a26"],
    water: ["#e6ecc4", "#4f8478", "#143630"],
    mist: "#e8f0d0",
  },
};

function skyDefs(id, palette, horizonY, height) {
  const h = horizonY / height;
  const [c0, c1, c2, c3, c4, c5] = palette.sky;
  return linear(id, [
    [0, c0],
    [h * 0.35, c1],
    [h * 0.62, c2],
    [h * 0.85, c3],
    [h * 0.97, c4],
    [h, c5],
    [1, c5],
  ]);
}

function castle(x, baseY, scale, fill) {
  const s = (v) => r1(v * scale);
  const towers = [
    [-60, 90, 18, 40],
    [-30, 150, 24, 56],
    [0, 210, 30, 70],
    [34, 130, 22, 50],
    [62, 80, 16, 36],
  ];
  let out = `<path d="M${r1(x + s(-90))},${baseY} L${r1(x + s(-80))},${r1(baseY - s(50))} L${r1(x + s(85))},${r1(baseY - s(46))} L${r1(x + s(95))},${baseY} Z" fill="${fill}"/>`;
  for (const [dx, height, width, roof] of towers) {
    const left = x + s(dx - width / 2);
    const right = x + s(dx + width / 2);
    const top = baseY - s(height);
    out += `<path d="M${r1(left)},${baseY} L${r1(left)},${r1(top)} L${r1(x + s(dx))},${r1(top - s(roof))} L${r1(right)},${r1(top)} L${r1(right)},${baseY} Z" fill="${fill}"/>`;
    out += `<rect x="${r1(x + s(dx - 2))}" y="${r1(top + s(14))}" width="${s(4)}" height="${s(9)}" rx="${s(2)}" fill="#ffd98a" opacity="0.85"/>`;
  }
  return out;
}

function floatingIsland(x, y, width, fill, rim) {
  const w = width;
  return `<g>
<path d="M${r1(x - w / 2)},${y} C${r1(x - w / 3)},${r1(y - w * 0.08)} ${r1(x + w / 3)},${r1(y - w * 0.1)} ${r1(x + w / 2)},${y} L${r1(x + w * 0.22)},${r1(y + w * 0.32)} L${r1(x + w * 0.05)},${r1(y + w * 0.62)} L${r1(x - w * 0.12)},${r1(y + w * 0.3)} Z" fill="${fill}"/>
<path d="M${r1(x - w / 2)},${y} C${r1(x - w / 3)},${r1(y - w * 0.08)} ${r1(x + w / 3)},${r1(y - w * 0.1)} ${r1(x + w / 2)},${y}" stroke="${rim}" stroke-width="${r1(w * 0.03)}" fill="none" opacity="0.8"/>
<path d="M${r1(x - w * 0.2)},${r1(y - w * 0.06)} l${r1(w * 0.05)},${r1(-w * 0.2)} l${r1(w * 0.05)},${r1(w * 0.2)} Z M${r1(x + w * 0.08)},${r1(y - w * 0.07)} l${r1(w * 0.04)},${r1(-w * 0.14)} l${r1(w * 0.04)},${r1(w * 0.14)} Z" fill="${fill}"/>
</g>`;
}

// A shore rising from the water line at `inner` to a cliff at `outer`.
function shore(rng, { outer, inner, water, top, bottom }) {
  const steps = 18;
  const points = [];
  for (let i = 0; i <= steps; i++) {
    const t = i / steps;
    const x = inner + (outer - inner) * t;
    const rise = Math.sin((Math.PI / 2) * t) ** 1.3;
    const y = water - (water - top) * rise + (rng() - 0.5) * 14 * t;
    points.push(`${r1(x)},${r1(y)}`);
  }
  const foot = inner + (outer - inner) * -0.05;
  return `M${r1(foot)},${r1(water + 6)} L${points.join(" L")} L${outer},${bottom} L${r1(inner + (outer - inner) * 0.2)},${bottom} Q${r1(inner)},${r1(water + (bottom - water) * 0.4)} ${r1(foot)},${r1(water + 6)} Z`;
}

function pines(rng, x0, x1, baseY, height, fill, count) {
  let out = "";
  for (let i = 0; i < count; i++) {
    const x = x0 + (x1 - x0) * rng();
    const h = height * (0.6 + 0.6 * rng());
    const w = h * 0.32;
    out += `<path d="M${r1(x)},${r1(baseY - h)} L${r1(x + w)},${r1(baseY)} L${r1(x - w)},${r1(baseY)} Z" fill="${fill}"/>`;
  }
  return out;
}

// A full landscape picture. Features: rift (diagonal tear of light), moon,
// castle, islands, lake, forest.
export function landscape({
  width,
  height,
  seed,
  palette: name,
  horizon,
  rift,
  moon,
  castleAt,
  islands = [],
  lake = true,
  forest = false,
  stars = 120,
  overlay = "",
  overlayDefs = "",
}) {
  const rng = random(seed);
  const palette = PALETTES[name];
  const horizonY = Math.round(height * horizon);
  const defs = [
    skyDefs("sky", palette, horizonY, height),
    radial("sun", [
      [0, palette.sky[5], 0.9],
      [0.4, palette.sky[4], 0.45],
      [1, palette.sky[4], 0],
    ]),
    radial("moonGlow", [
      [0, "#fffbe8", 0.9],
      [0.25, "#fff1c8", 0.35],
      [1, "#fff1c8", 0],
    ]),
    radial("riftHalo", [
      [0, "#e6feff", 0.55],
      [0.25, CYAN, 0.3],
      [0.6, CYAN, 0.08],
      [1, CYAN, 0],
    ]),
    linear("water", [
      [0, palette.water[0], 0.95],
      [0.3, palette.water[1]],
      [1, palette.water[2]],
    ]),
    linear("mist", [
      [0, palette.mist, 0],
      [0.6, palette.mist, 0.45],
      [1, palette.mist, 0],
    ]),
    blur("b2", 2),
    blur("b6", 6),
    blur("b14", 14),
    blur("b30", 30, "-100%"),
    overlayDefs,
  ].join("");

  const parts = [`<rect width="${width}" height="${height}" fill="url(#sky)"/>`];
  parts.push(
    `<ellipse cx="${width * 0.55}" cy="${horizonY}" rx="${width * 0.6}" ry="${height * 0.22}" fill="url(#sun)"/>`,
  );
  parts.push(`<g>${starField(rng, { width, height: horizonY * 0.75, count: stars })}</g>`);
  for (let i = 0; i < 5; i++) {
    const x = rng() * width;
    const y = rng() * horizonY * 0.5;
    parts.push(sparkle(r1(x), r1(y), 5 + rng() * 4, 1.2, "#fffbe8"));
  }
  if (moon) {
    const [mx, my, mr] = moon;
    parts.push(`<circle cx="${mx}" cy="${my}" r="${mr * 4}" fill="url(#moonGlow)"/>`);
    parts.push(`<circle cx="${mx}" cy="${my}" r="${mr}" fill="#fff6dc"/>`);
    parts.push(
      `<circle cx="${mx + mr * 0.35}" cy="${my - mr * 0.2}" r="${mr * 0.86}" fill="${palette.sky[1]}" opacity="0.35"/>`,
    );
  }
  if (rift) {
    const { x0, y0, x1, y1, w } = rift;
    const cx = (x0 + x1) / 2;
    const cy = (y0 + y1) / 2;
    const span = Math.hypot(x1 - x0, y1 - y0);
    const angle = (Math.atan2(y1 - y0, x1 - x0) * 180) / Math.PI;
    parts.push(
      `<ellipse cx="${r1(cx)}" cy="${r1(cy)}" rx="${r1(span * 0.58)}" ry="${r1(w * 2.4)}" transform="rotate(${r1(angle)} ${r1(cx)} ${r1(cy)})" fill="url(#riftHalo)"/>`,
    );
    const tear = riftPath(rng, x0, y0, x1, y1, w, 26);
    parts.push(`<path d="${tear}" fill="${CYAN}" opacity="0.75" filter="url(#b14)"/>`);
    parts.push(`<path d="${tear}" fill="#9ff4ff" opacity="0.9" filter="url(#b6)"/>`);
    parts.push(
      `<path d="${riftPath(rng, x0 + (x1 - x0) * 0.04, y0 + (y1 - y0) * 0.04, x1 - (x1 - x0) * 0.04, y1 - (y1 - y0) * 0.04, w * 0.42, 30)}" fill="#f2ffff" filter="url(#b2)"/>`,
    );
    for (let i = 0; i < 9; i++) {
      const t = 0.15 + 0.7 * rng();
      const px = x0 + (x1 - x0) * t;
      const py = y0 + (y1 - y0) * t;
      const len = w * (1.5 + 3 * rng());
      const dir = rng() < 0.5 ? -1 : 1;
      parts.push(
        `<path d="M${r1(px)},${r1(py)} l${r1(dir * len * 0.25)},${r1(dir * len)}" stroke="#c8fbff" stroke-width="${r1(1 + rng() * 2)}" opacity="${(0.25 + 0.35 * rng()).toFixed(2)}" filter="url(#b2)"/>`,
      );
    }
  }
  for (const island of islands)
    parts.push(floatingIsland(island[0], island[1], island[2], palette.ranges[2], palette.sky[4]));

  const [far, mid, near, nearer, front] = palette.ranges;
  parts.push(
    `<path d="${ridge(rng, {
      x0: -10,
      x1: width + 10,
      base: horizonY - height * 0.06,
      amp: height * 0.07,
      steps: 44,
      bottom: horizonY + 4,
      peaks: [
        { x: width * 0.28, width: width * 0.18, height: height * 0.1 },
        { x: width * 0.76, width: width * 0.2, height: height * 0.14 },
      ],
    })}" fill="${far}" opacity="0.85"/>`,
  );
  parts.push(
    `<rect x="0" y="${r1(horizonY - height * 0.09)}" width="${width}" height="${r1(height * 0.12)}" fill="url(#mist)"/>`,
  );
  parts.push(
    `<path d="${ridge(rng, {
      x0: -10,
      x1: width + 10,
      base: horizonY - height * 0.015,
      amp: height * 0.05,
      steps: 56,
      bottom: horizonY + 4,
      peaks: [
        { x: width * 0.12, width: width * 0.14, height: height * 0.08 },
        { x: width * 0.6, width: width * 0.12, height: height * 0.06 },
      ],
    })}" fill="${mid}"/>`,
  );
  if (castleAt) parts.push(castle(castleAt[0], castleAt[1], castleAt[2], mid));

  if (lake) {
    parts.push(
      `<rect x="0" y="${horizonY}" width="${width}" height="${height - horizonY}" fill="url(#water)"/>`,
    );
    for (let i = 0; i < 16; i++) {
      const y = horizonY + 6 + (height - horizonY) * 0.5 * rng();
      const x = width * (0.2 + 0.6 * rng());
      parts.push(
        `<rect x="${r1(x)}" y="${r1(y)}" width="${r1(30 + rng() * 120)}" height="1.6" rx="0.8" fill="#fff4e0" opacity="${(0.2 + rng() * 0.35).toFixed(2)}"/>`,
      );
    }
    parts.push(
      `<path d="${shore(rng, { outer: -10, inner: width * 0.44, water: horizonY + 2, top: horizonY - height * 0.045, bottom: height + 10 })}" fill="${nearer}"/>`,
    );
    parts.push(
      `<path d="${shore(rng, { outer: width + 10, inner: width * 0.6, water: horizonY + 2, top: horizonY - height * 0.07, bottom: height + 10 })}" fill="${nearer}"/>`,
    );
  } else {
    parts.push(
      `<path d="${ridge(rng, { x0: -10, x1: width + 10, base: horizonY + height * 0.04, amp: height * 0.04, steps: 26, bottom: height + 10 })}" fill="${near}"/>`,
    );
  }
  if (forest) {
    parts.push(pines(rng, -20, width * 0.45, horizonY + height * 0.1, height * 0.18, nearer, 26));
    parts.push(
      pines(rng, width * 0.55, width + 20, horizonY + height * 0.12, height * 0.2, nearer, 24),
    );
  }
  parts.push(
    `<path d="${ridge(rng, { x0: -10, x1: width + 10, base: height * 0.97, amp: height * 0.05, steps: 20, bottom: height + 10, peaks: [{ x: width * 0.08, width: width * 0.2, height: height * 0.06 }] })}" fill="${front}"/>`,
  );
  if (forest) parts.push(pines(rng, -20, width + 20, height + 4, height * 0.3, front, 18));
  parts.push(overlay);
  return svg(width, height, parts.join("\n"), defs);
}
