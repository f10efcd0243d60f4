// Interface icons, gold ornaments, the main button's frame, the logo and the
// application icon.
import {
  blur,
  CYAN,
  GOLD,
  GOLD_DARK,
  goldGradient,
  linear,
  r1,
  radial,
  sparkle,
  svg,
} from "./lib.mjs";

const ICON_INK = "#313a66";

function icon(body) {
  const defs = goldGradient("g");
  return svg(
    72,
    72,
    `<g fill="none" stroke="${ICON_INK}" stroke-width="4.5" stroke-linecap="round" stroke-linejoin="round">${body}</g>`,
    defs,
  );
}

function gearPath(cx, cy, outer, inner, teeth) {
  const points = [];
  for (let i = 0; i < teeth * 4; i++) {
    const angle = (Math.PI * 2 * i) / (teeth * 4) - Math.PI / 2;
    const radius = i % 4 < 2 ? outer : inner;
    points.push(`${r1(cx + radius * Math.cos(angle))},${r1(cy + radius * Math.sin(angle))}`);
  }
  return `M${points.join(" L")} Z`;
}

export const ICONS = {
  home: icon(
    `<path d="M12 36 L36 15 L60 36"/><path d="M20 31 V58 H52 V31"/><path d="M31 58 V44 H41 V58" fill="url(#g)" stroke-width="3.5"/><circle cx="36" cy="29" r="3" fill="url(#g)" stroke="none"/>`,
  ),
  news: icon(
    `<path d="M18 14 H46 L56 24 V58 H18 Z"/><path d="M46 14 V24 H56" stroke-width="3.5"/><path d="M26 33 H48 M26 41 H48 M26 49 H40" stroke-width="3.5"/><path d="M26 22 H38" stroke="url(#g)" stroke-width="4"/>`,
  ),
  gallery: icon(
    `<rect x="12" y="16" width="48" height="40" rx="5"/><path d="M16 50 L30 34 L40 44 L46 38 L56 50" stroke-width="3.5"/><circle cx="46" cy="27" r="5" fill="url(#g)" stroke="none"/>`,
  ),
  settings: icon(
    `<path d="${gearPath(36, 36, 24, 18, 8)}" stroke-width="3.8"/><circle cx="36" cy="36" r="8" fill="url(#g)" stroke-width="3.5"/>`,
  ),
  account: icon(
    `<circle cx="36" cy="27" r="11"/><path d="M15 58 C17 45 26 40 36 40 C46 40 55 45 57 58"/><path d="M30 24 L36 18 L42 24" stroke="url(#g)" stroke-width="3"/>`,
  ),
  close: icon(`<path d="M22 22 L50 50 M50 22 L22 50" stroke-width="5"/>`),
  minimize: icon(`<path d="M20 44 H52" stroke-width="5"/>`),
  maximize: icon(`<rect x="21" y="21" width="30" height="30" rx="4" stroke-width="4.5"/>`),
  folder: icon(
    `<path d="M12 22 C12 19 14 17 17 17 H29 L34 23 H55 C58 23 60 25 60 28 V52 C60 55 58 57 55 57 H17 C14 57 12 55 12 52 Z"/><path d="M12 31 H60" stroke="url(#g)" stroke-width="3.5"/>`,
  ),
  repair: icon(
    `<path d="M54 36 A18 18 0 1 1 47 21.5"/><path d="M44 12 L48 22 L38 25" stroke-width="4"/><path d="M31 36 L36 41 L45 30" stroke="url(#g)" stroke-width="4"/>`,
  ),
};

export function corner() {
  const defs = goldGradient("g") + blur("s", 0.6);
  const body = `<g fill="none" stroke="url(#g)" stroke-linecap="round">
<path d="M4 50 V16 C4 9 9 4 16 4 H52" stroke-width="3"/>
<path d="M10 44 V19 C10 14 14 10 19 10 H44" stroke-width="1.4" opacity="0.85"/>
<path d="M16 16 C22 8 32 10 30 17 C28 22 21 21 22 16" stroke-width="1.8"/>
</g>
${sparkle(11, 11, 7, 2, "url(#g)")}
<circle cx="52" cy="4" r="2.2" fill="url(#g)"/><circle cx="4" cy="50" r="2.2" fill="url(#g)"/>`;
  return svg(56, 54, body, defs);
}

export function diamond() {
  const defs = goldGradient("g");
  return svg(
    24,
    24,
    `<path d="M12 1 L23 12 L12 23 L1 12 Z" fill="url(#g)"/><path d="M12 5 L19 12 L12 19 L5 12 Z" fill="#fff6dc" opacity="0.55"/>`,
    defs,
  );
}

export function divider() {
  const defs =
    linear(
      "line",
      [
        [0, GOLD, 0],
        [0.2, GOLD, 0.9],
        [0.5, "#f6e3b0"],
        [0.8, GOLD, 0.9],
        [1, GOLD, 0],
      ],
      0,
      0,
      1,
      0,
    ) + goldGradient("g");
  return svg(
    480,
    16,
    `<rect x="0" y="7.2" width="480" height="1.6" fill="url(#line)"/><path d="M240 1.5 L246.5 8 L240 14.5 L233.5 8 Z" fill="url(#g)"/><circle cx="222" cy="8" r="1.8" fill="${GOLD}"/><circle cx="258" cy="8" r="1.8" fill="${GOLD}"/>`,
    defs,
  );
}

export function ring() {
  const defs = goldGradient("g");
  return svg(
    60,
    60,
    `<circle cx="30" cy="30" r="26.5" fill="none" stroke="url(#g)" stroke-width="4"/><circle cx="30" cy="30" r="22" fill="none" stroke="${GOLD}" stroke-width="1" opacity="0.7"/>${sparkle(30, 3.5, 4.5, 1.4, "#fff3cf")}`,
    defs,
  );
}

export function star() {
  const defs =
    goldGradient("g") +
    radial("halo", [
      [0, "#fff6dc", 0.8],
      [1, "#fff6dc", 0],
    ]);
  return svg(
    30,
    32,
    `<circle cx="15" cy="16" r="12" fill="url(#halo)"/>${sparkle(15, 16, 14.5, 3.6, "url(#g)")}${sparkle(15, 16, 6, 1.6, "#fffbe8")}`,
    defs,
  );
}

// 2009 x 355; the 420 px at each end hold the ornaments and the middle only
// varies from top to bottom, so it can be stretched to any width.
export function playButton() {
  const w = 2009;
  const h = 355;
  const defs = [
    linear("face", [
      [0, "#fffaf0"],
      [0.45, "#f7e6bb"],
      [0.75, "#eccf8a"],
      [1, "#d6b064"],
    ]),
    linear("rim", [
      [0, "#fff2c8"],
      [0.3, GOLD],
      [0.55, "#9f7a33"],
      [0.8, "#e9cd86"],
      [1, GOLD_DARK],
    ]),
    linear("shine", [
      [0, "#ffffff", 0.85],
      [1, "#ffffff", 0],
    ]),
    goldGradient("g"),
    radial("endGlow", [
      [0, "#fffbe8", 0.95],
      [0.5, "#fff1c4", 0.35],
      [1, "#fff1c4", 0],
    ]),
  ].join("");
  const end = (mirror) => {
    const t = mirror ? `translate(${w} 0) scale(-1 1)` : "";
    return `<g transform="${t}">
<circle cx="150" cy="${h / 2}" r="70" fill="url(#endGlow)"/>
${sparkle(150, h / 2, 52, 11, "url(#g)")}
${sparkle(150, h / 2, 20, 5, "#fffbe8")}
<path d="M215 ${h / 2} C255 ${h / 2 - 42} 300 ${h / 2 - 46} 345 ${h / 2 - 30} M215 ${h / 2} C255 ${h / 2 + 42} 300 ${h / 2 + 46} 345 ${h / 2 + 30}" fill="none" stroke="url(#g)" stroke-width="6" stroke-linecap="round"/>
<circle cx="355" cy="${h / 2 - 27}" r="7" fill="url(#g)"/><circle cx="355" cy="${h / 2 + 27}" r="7" fill="url(#g)"/>
<path d="M34 ${h / 2} L4 ${h / 2 - 22} L4 ${h / 2 + 22} Z" fill="url(#g)"/>
</g>`;
  };
  const body = `
<rect x="40" y="34" width="${w - 80}" height="${h - 68}" rx="${(h - 68) / 2}" fill="url(#face)"/>
<rect x="40" y="34" width="${w - 80}" height="${h - 68}" rx="${(h - 68) / 2}" fill="none" stroke="url(#rim)" stroke-width="14"/>
<rect x="66" y="60" width="${w - 132}" height="${h - 120}" rx="${(h - 120) / 2}" fill="none" stroke="${GOLD}" stroke-width="3" opacity="0.8"/>
<rect x="120" y="66" width="${w - 240}" height="70" rx="35" fill="url(#shine)" opacity="0.7"/>
${end(false)}
${end(true)}`;
  return svg(w, h, body, defs);
}

export function logo() {
  const defs = [
    linear("title", [
      [0, "#fff8e0"],
      [0.45, "#f3d999"],
      [0.7, GOLD],
      [1, "#a8843e"],
    ]),
    linear(
      "line",
      [
        [0, GOLD, 0],
        [0.5, "#f6e3b0"],
        [1, GOLD, 0],
      ],
      0,
      0,
      1,
      0,
    ),
    goldGradient("g"),
    radial("rift", [
      [0, "#e6feff", 0.9],
      [0.3, CYAN, 0.45],
      [1, CYAN, 0],
    ]),
    blur("shadow", 3),
  ].join("");
  const body = `
<ellipse cx="420" cy="98" rx="300" ry="70" fill="url(#rift)" opacity="0.55"/>
<g font-family="EB Garamond" text-anchor="middle">
<text x="420" y="140" font-size="150" font-weight="700" letter-spacing="10" fill="#141a34" opacity="0.7" filter="url(#shadow)" transform="translate(0 5)">КАДРИС</text>
<text x="420" y="140" font-size="150" font-weight="700" letter-spacing="10" fill="url(#title)" stroke="#5b4520" stroke-width="2.5" paint-order="stroke">КАДРИС</text>
<text x="420" y="204" font-size="54" font-weight="700" letter-spacing="14" fill="url(#title)" stroke="#3b2c14" stroke-width="1.5" paint-order="stroke">МЕРВИЛАНЫ</text>
<text x="420" y="256" font-size="26" font-weight="700" letter-spacing="9" fill="#f6e3b0" stroke="#1d2538" stroke-width="3" paint-order="stroke">VARNIS OF THE KRULEN</text>
</g>
<rect x="90" y="222" width="230" height="2.5" fill="url(#line)"/><rect x="520" y="222" width="230" height="2.5" fill="url(#line)"/>
${sparkle(420, 222, 14, 3.5, "url(#g)")}
${sparkle(62, 88, 22, 5, "url(#g)")}${sparkle(778, 88, 22, 5, "url(#g)")}`;
  return svg(840, 270, body, defs);
}

export function appIcon() {
  const defs = [
    linear(
      "bg",
      [
        [0, "#2a3372"],
        [0.55, "#1d2550"],
        [1, "#111631"],
      ],
      0,
      0,
      1,
      1,
    ),
    radial("halo", [
      [0, "#e6feff", 0.95],
      [0.2, CYAN, 0.55],
      [0.6, CYAN, 0.12],
      [1, CYAN, 0],
    ]),
    goldGradient("g"),
    linear(
      "rim",
      [
        [0, "#fff2c8"],
        [0.5, GOLD],
        [1, GOLD_DARK],
      ],
      0,
      0,
      1,
      1,
    ),
    blur("b8", 8),
    blur("b24", 24, "-100%"),
  ].join("");
  const body = `
<rect x="72" y="72" width="880" height="880" rx="200" fill="url(#bg)"/>
<rect x="72" y="72" width="880" height="880" rx="200" fill="none" stroke="url(#rim)" stroke-width="18"/>
<ellipse cx="512" cy="512" rx="420" ry="120" transform="rotate(-32 512 512)" fill="url(#halo)"/>
<path d="M250 700 C380 600 470 560 520 500 C580 430 660 380 790 300 C690 420 610 470 560 540 C500 610 420 650 250 700 Z" fill="${CYAN}" filter="url(#b24)" opacity="0.8"/>
<path d="M270 690 C390 610 470 570 520 505 C580 435 650 390 770 315 C680 420 600 470 555 535 C500 605 420 645 270 690 Z" fill="#dffcff" filter="url(#b8)"/>
<circle cx="512" cy="512" r="250" fill="none" stroke="url(#g)" stroke-width="34"/>
<circle cx="512" cy="512" r="214" fill="none" stroke="${GOLD}" stroke-width="6" opacity="0.7"/>
${sparkle(512, 512, 150, 34, "url(#g)")}
${sparkle(512, 512, 60, 14, "#fffbe8")}
${sparkle(512, 262, 40, 10, "#fff3cf")}`;
  return svg(1024, 1024, body, defs);
}
