import { cpSync, existsSync } from "node:fs";
import { join, resolve } from "node:path";
import { defineConfig } from "vite";

const repoRoot = resolve(__dirname, "..");
const artDir = join(repoRoot, "assets");
const outDir = join(repoRoot, "dist");

// The rendered artwork is served under /assets/ with its own names; the SVG
// sources it is drawn from stay out of the page.
const ART_FOLDERS = ["app", "bg", "buttons", "dmg", "gallery", "icons", "logo", "news", "ui"];

function copyArtwork() {
  return {
    name: "varnis-copy-artwork",
    apply: "build",
    writeBundle() {
      for (const folder of ART_FOLDERS) {
        const from = join(artDir, folder);
        if (!existsSync(from)) continue;
        cpSync(from, join(outDir, "assets", folder), {
          recursive: true,
          filter: (path) => !path.endsWith(".svg"),
        });
      }
    },
  };
}

export default defineConfig({
  root: __dirname,
  base: "/",
  publicDir: false,
  plugins: [copyArtwork()],
  build: {
    outDir,
    emptyOutDir: true,
    assetsDir: "assets",
    // Fonts, the page icon and the main button's frame stay files of their
    // own with hashed names instead of being inlined.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    reportCompressedSize: false,
    target: "es2022",
  },
});
