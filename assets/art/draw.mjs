// Writes the SVG sources of every picture the launcher ships.
import { mkdirSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { characters, cloud, FIGURE_DEFS, heroine, ilsa, keyart, mirra } from "./figures.mjs";
import {
  appIcon,
  corner,
  diamond,
  divider,
  ICONS,
  logo,
  playButton,
  ring,
  star,
} from "./ornaments.mjs";
import { landscape } from "./landscape.mjs";

const root = join(dirname(fileURLToPath(import.meta.url)), "..");
const only = process.argv[2];

function write(path, text) {
  if (only && !path.includes(only)) return;
  const file = join(root, path);
  mkdirSync(dirname(file), { recursive: true });
  writeFileSync(file, text);
}

write(
  "bg/layers/scene.svg",
  landscape({
    width: 1254,
    height: 1254,
    seed: 7,
    palette: "twilight",
    horizon: 0.5,
    rift: { x0: 150, y0: 360, x1: 720, y1: 70, w: 26 },
    moon: [1010, 150, 34],
    castleAt: [600, 575, 0.8],
    islands: [
      [300, 190, 90],
      [860, 260, 60],
    ],
    stars: 220,
  }),
);

write("bg/layers/characters.svg", characters());
write("bg/layers/clouds_1.svg", cloud(458, 372, 11));
write("bg/layers/clouds_2.svg", cloud(485, 393, 12));
write("bg/layers/clouds_3.svg", cloud(467, 307, 13));
write("keyart.svg", keyart());

for (const [name, text] of Object.entries(ICONS)) write(`icons/${name}.svg`, text);
write("ui/corner.svg", corner());
write("ui/diamond.svg", diamond());
write("ui/divider.svg", divider());
write("ui/ring.svg", ring());
write("ui/star.svg", star());
write("buttons/play.svg", playButton());
write("logo/logo.svg", logo());
write("app/icon.svg", appIcon());

const news = {
  "news/chapter-two.svg": {
    palette: "ash",
    seed: 21,
    horizon: 0.66,
    rift: { x0: 80, y0: 170, x1: 470, y1: 40, w: 16 },
    castleAt: [470, 236, 0.45],
    stars: 40,
  },
  "news/heroine-ilsa.svg": {
    palette: "twilight",
    seed: 22,
    horizon: 0.7,
    moon: [120, 70, 18],
    stars: 80,
    overlay: heroine(ilsa, "url(#rimCyan)", "translate(-30 -40) scale(0.42)"),
    overlayDefs: FIGURE_DEFS,
  },
  "news/prologue.svg": {
    palette: "dawn",
    seed: 23,
    horizon: 0.62,
    forest: true,
    lake: false,
    islands: [
      [470, 90, 70],
      [150, 120, 40],
    ],
    stars: 10,
  },
  "news/heroine-mirra.svg": {
    palette: "storm",
    seed: 24,
    horizon: 0.7,
    rift: { x0: 40, y0: 150, x1: 300, y1: 40, w: 10 },
    stars: 30,
    overlay: heroine(mirra, "url(#rimGold)", "translate(-150 -120) scale(0.52)"),
    overlayDefs: FIGURE_DEFS,
  },
  "news/beta-notes.svg": {
    palette: "forest",
    seed: 25,
    horizon: 0.64,
    moon: [520, 70, 22],
    rift: { x0: 90, y0: 140, x1: 380, y1: 50, w: 12 },
    forest: true,
    stars: 120,
  },
};
for (const [path, options] of Object.entries(news))
  write(path, landscape({ width: 640, height: 360, ...options }));

const gallery = {
  "gallery/rift-citadel.svg": {
    palette: "twilight",
    seed: 41,
    horizon: 0.62,
    rift: { x0: 120, y0: 300, x1: 720, y1: 60, w: 22 },
    castleAt: [640, 336, 1.0],
    islands: [
      [200, 150, 80],
      [820, 120, 56],
    ],
    stars: 160,
  },
  "gallery/krulen-forest.svg": {
    palette: "forest",
    seed: 42,
    horizon: 0.6,
    forest: true,
    lake: true,
    moon: [760, 90, 30],
    stars: 140,
  },
  "gallery/sky-harbour.svg": {
    palette: "dawn",
    seed: 43,
    horizon: 0.72,
    lake: false,
    islands: [
      [160, 170, 120],
      [480, 110, 160],
      [780, 200, 110],
      [640, 300, 70],
    ],
    stars: 20,
  },
};
for (const [path, options] of Object.entries(gallery))
  write(path, landscape({ width: 960, height: 540, ...options }));

function installerBackground() {
  return landscape({
    width: 660,
    height: 400,
    seed: 61,
    palette: "twilight",
    horizon: 0.72,
    moon: [560, 70, 20],
    stars: 90,
    rift: { x0: 60, y0: 140, x1: 320, y1: 40, w: 10 },
    overlay: `<rect width="660" height="400" fill="#0d1226" opacity="0.25"/>
<path d="M262 200 H382" stroke="#f6e3b0" stroke-width="6" stroke-linecap="round"/>
<path d="M372 182 L402 200 L372 218 Z" fill="#f6e3b0"/>
<text x="330" y="360" font-family="EB Garamond" font-size="20" font-weight="700" letter-spacing="4" text-anchor="middle" fill="#f6e3b0">VARNIS OF THE KRULEN</text>`,
  });
}
write("dmg/background.svg", installerBackground());
