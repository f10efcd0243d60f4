// The two heroines of the background, the clouds and the key art.
import { blur, CYAN, GOLD, linear, r1, radial, random, sparkle, svg } from "./lib.mjs";

// Ilsa: a tall cloaked figure turned towards the rift, staff with the star ring.
export function ilsa(fill, cloakInner) {
  return `
<path d="M1086,232 C1118,230 1132,262 1126,292 C1150,300 1176,318 1188,350 C1230,420 1262,520 1300,640 C1330,740 1372,850 1420,960 L1000,980 C1012,880 1020,760 1030,640 C1036,560 1030,470 1040,400 C1044,360 1050,320 1060,300 C1048,276 1056,236 1086,232 Z" fill="${fill}"/>
<path d="M1170,340 C1230,400 1300,470 1380,520 C1440,556 1500,580 1530,600 C1470,610 1400,600 1340,570 C1300,640 1330,760 1392,900 C1300,830 1240,720 1210,600 C1196,520 1182,430 1170,340 Z" fill="${fill}" opacity="0.92"/>
<path d="M1060,300 C1040,250 1050,214 1082,206 C1116,198 1142,222 1140,256 C1170,268 1210,300 1250,316 C1290,332 1330,330 1360,318 C1320,350 1270,356 1226,344 C1190,334 1160,316 1132,300 Z" fill="${fill}"/>
<path d="M1064,420 C1080,520 1082,660 1070,800 C1064,870 1058,920 1050,970 L1094,972 C1106,860 1120,700 1112,560 C1108,500 1098,450 1086,410 Z" fill="${cloakInner}" opacity="0.55"/>
<path d="M1048,390 C1030,420 1016,450 1012,478 C1024,484 1036,480 1046,470 C1054,446 1058,420 1060,400 Z" fill="${fill}"/>
<rect x="1004" y="230" width="9" height="760" rx="4" transform="rotate(-2 1008 600)" fill="${fill}"/>`;
}

// Mirra: smaller, further right, her storm cape spread like wings.
export function mirra(fill, accent) {
  return `
<path d="M1296,392 C1320,390 1332,414 1328,436 C1346,446 1360,462 1366,484 C1380,560 1384,660 1400,760 C1410,830 1426,900 1440,960 L1262,966 C1270,880 1272,790 1270,700 C1268,620 1262,540 1270,480 C1274,456 1280,444 1284,438 C1274,416 1280,394 1296,392 Z" fill="${fill}"/>
<path d="M1356,470 C1400,420 1460,380 1536,350 L1536,700 C1500,660 1470,630 1430,610 C1450,580 1470,560 1500,540 C1460,540 1420,560 1396,580 C1380,540 1372,500 1356,470 Z" fill="${fill}" opacity="0.9"/>
<path d="M1280,480 C1240,440 1190,420 1130,420 C1170,450 1200,480 1220,520 C1190,510 1160,510 1130,520 C1180,540 1230,570 1268,610 Z" fill="${fill}" opacity="0.85"/>
<path d="M1286,400 C1296,372 1330,370 1342,396 C1366,392 1392,380 1420,360 C1404,392 1380,410 1350,420 C1340,424 1334,426 1330,428 Z" fill="${fill}"/>
<path d="M1300,520 C1306,620 1304,760 1296,900 L1318,902 C1326,780 1328,640 1318,520 Z" fill="${accent}" opacity="0.5"/>`;
}

export const FIGURE_DEFS = [
  linear("cloak", [
    [0, "#3a3f74"],
    [0.5, "#262a54"],
    [1, "#161a36"],
  ]),
  linear("rimCyan", [
    [0, "#e6feff"],
    [1, CYAN],
  ]),
  linear("rimGold", [
    [0, "#fff1c4"],
    [0.5, GOLD],
    [1, "#b8913f"],
  ]),
  blur("soft", 3),
].join("");

// One heroine, rim-lit from the left, placed by a transform.
export function heroine(draw, rimFill, transform) {
  return `<g transform="${transform}"><g transform="translate(-5 -2)" filter="url(#soft)">${draw(rimFill, rimFill)}</g>${draw("url(#cloak)", "#8a2a46")}</g>`;
}

export function characters() {
  const width = 1536;
  const height = 1024;
  const defs = [
    linear("cloak", [
      [0, "#3a3f74"],
      [0.5, "#262a54"],
      [1, "#161a36"],
    ]),
    linear("rimGold", [
      [0, "#fff1c4"],
      [0.5, GOLD],
      [1, "#b8913f"],
    ]),
    linear("rimCyan", [
      [0, "#e6feff"],
      [1, CYAN],
    ]),
    radial("ringGlow", [
      [0, "#f4ffff", 1],
      [0.3, CYAN, 0.7],
      [1, CYAN, 0],
    ]),
    linear("rock", [
      [0, "#2c2f5e"],
      [1, "#151834"],
    ]),
    blur("soft", 3),
    blur("glow", 12, "-100%"),
  ].join("");
  const rim = (shape, colour, dx, dy) =>
    `<g transform="translate(${dx} ${dy})" fill="${colour}" filter="url(#soft)">${shape}</g>`;
  const first = ilsa("url(#cloak)", "#8a2a46");
  const second = mirra("url(#cloak)", "#3fb6d0");
  const firstRim = ilsa("url(#rimCyan)", "url(#rimCyan)");
  const secondRim = mirra("url(#rimGold)", "url(#rimGold)");
  const rng = random(31);
  let sparks = "";
  for (let i = 0; i < 14; i++) {
    sparks += sparkle(r1(960 + rng() * 120), r1(150 + rng() * 140), 3 + rng() * 4, 0.9, "#e6feff");
  }
  const body = `
<path d="M820,1024 C860,960 930,930 1010,920 C1120,905 1220,930 1300,918 C1400,904 1480,880 1536,860 L1536,1024 Z" fill="url(#rock)"/>
<path d="M820,1024 C860,960 930,930 1010,920 C1120,905 1220,930 1300,918 C1400,904 1480,880 1536,860" stroke="${GOLD}" stroke-opacity="0.35" stroke-width="2" fill="none"/>
${rim(secondRim, "url(#rimGold)", -4, -2)}
<g>${second}</g>
${rim(firstRim, "url(#rimCyan)", -5, -2)}
<g>${first}</g>
<circle cx="1006" cy="196" r="70" fill="url(#ringGlow)" filter="url(#glow)"/>
<circle cx="1006" cy="196" r="38" fill="none" stroke="url(#rimGold)" stroke-width="7"/>
<circle cx="1006" cy="196" r="30" fill="none" stroke="#fff3cf" stroke-width="1.5" opacity="0.8"/>
${sparkle(1006, 196, 24, 5, "#f4ffff")}
${sparks}`;
  return svg(width, height, body, defs);
}

export function cloud(width, height, seed) {
  const rng = random(seed);
  const defs = [
    linear("cloudFill", [
      [0, "#ffffff", 0.98],
      [0.55, "#f3eefc", 0.95],
      [1, "#c6c4e6", 0.9],
    ]),
    blur("cloudBlur", 6, "-20%"),
    blur("cloudSoft", 14, "-20%"),
  ].join("");
  let puffs = "";
  const count = 11;
  for (let i = 0; i < count; i++) {
    const t = i / (count - 1);
    const x = width * (0.14 + 0.72 * t);
    const bulge = Math.sin(Math.PI * t);
    const r = height * (0.13 + 0.17 * bulge) * (0.8 + 0.4 * rng());
    const y = height * (0.62 - 0.18 * bulge) + (rng() - 0.5) * height * 0.08;
    puffs += `<circle cx="${r1(x)}" cy="${r1(y)}" r="${r1(r)}"/>`;
  }
  const base = `<rect x="${r1(width * 0.12)}" y="${r1(height * 0.56)}" width="${r1(width * 0.76)}" height="${r1(height * 0.18)}" rx="${r1(height * 0.09)}"/>`;
  const body = `
<g fill="#9c9ad0" opacity="0.35" filter="url(#cloudSoft)" transform="translate(0 ${r1(height * 0.05)})">${puffs}${base}</g>
<g fill="url(#cloudFill)" filter="url(#cloudBlur)">${puffs}${base}</g>`;
  return svg(width, height, body, defs);
}

export function keyart() {
  const body = `
<image href="bg/layers/scene.png" x="0" y="-60" width="1280" height="1280" preserveAspectRatio="xMidYMid slice"/>
<image href="bg/layers/clouds_1.png" x="20" y="40" width="300" height="244"/>
<image href="bg/layers/clouds_2.png" x="760" y="70" width="330" height="268"/>
<image href="bg/layers/characters.png" x="-130" y="-20" width="1410" height="940"/>
<rect width="1280" height="720" fill="url(#vignette)"/>
<image href="logo/logo.png" x="60" y="48" width="460" height="164"/>`;
  const defs = radial(
    "vignette",
    [
      [0.55, "#0d1226", 0],
      [1, "#0d1226", 0.55],
    ],
    0.5,
    0.5,
    0.75,
  );
  return svg(1280, 720, body, defs);
}
