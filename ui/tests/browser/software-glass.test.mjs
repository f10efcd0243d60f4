// Where the shell draws in software it marks the document `no-backdrop-filter`
// and the glass takes a tint of its own: the small secondary texts low on
// the panels read at 4.5:1 or more as drawn. Unmarked, where the blur is
// drawn, the colours are the design's.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { boxOf, launchBrowser, openLauncher, screenshotPath } from "./support/harness.mjs";

let session;
before(async () => (session = await launchBrowser()));
after(() => session.close());

const SMALL_TEXTS = [".launch-version", "#news-prev-btn", "#news-next-btn"];

// As the shell marks it: before the page's scripts, once the root exists.
const markSoftware = (page) =>
  page.addInitScript(() => {
    const mark = () => {
      if (document.documentElement) document.documentElement.classList.add("no-backdrop-filter");
      else document.addEventListener("readystatechange", mark, { once: true });
    };
    mark();
  });

// WCAG's contrast of the darkest drawn pixel of each box (the ink) against
// the median pixel (the panel around it).
async function drawnContrasts(page, boxes) {
  const shot = await page.screenshot({ path: screenshotPath("software-glass.png") });
  return page.evaluate(
    async ({ png, boxes }) => {
      const image = new Image();
      image.src = "data:image/png;base64," + png;
      await image.decode();
      const canvas = document.createElement("canvas");
      canvas.width = image.width;
      canvas.height = image.height;
      const context = canvas.getContext("2d");
      context.drawImage(image, 0, 0);
      const linear = (c) => {
        const v = c / 255;
        return v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
      };
      return boxes.map(({ x, y, width, height }) => {
        const data = context.getImageData(
          Math.floor(x),
          Math.floor(y),
          Math.ceil(width),
          Math.ceil(height),
        ).data;
        const luminances = [];
        for (let i = 0; i < data.length; i += 4) {
          luminances.push(
            0.2126 * linear(data[i]) + 0.7152 * linear(data[i + 1]) + 0.0722 * linear(data[i + 2]),
          );
        }
        luminances.sort((a, b) => a - b);
        const ink = luminances[0];
        const panel = luminances[Math.floor(luminances.length / 2)];
        return (panel + 0.05) / (ink + 0.05);
      });
    },
    { png: shot.toString("base64"), boxes },
  );
}

describe("the glass drawn in software", () => {
  it("keeps the small secondary texts at 4.5:1 or more", async (t) => {
    const opened = await openLauncher(t, session.browser, {
      reducedMotion: "reduce",
      beforeLoad: markSoftware,
    });
    if (!opened) return;
    const { page } = opened;
    const boxes = [];
    for (const selector of SMALL_TEXTS) boxes.push(await boxOf(page, selector));
    // The pictures and fonts are in before the pixels are read.
    await page.evaluate(() => document.fonts.ready);
    await page.waitForTimeout(300);
    const contrasts = await drawnContrasts(page, boxes);
    SMALL_TEXTS.forEach((selector, i) =>
      assert.ok(contrasts[i] >= 4.5, `${selector}: ${contrasts[i].toFixed(2)}:1`),
    );
  });

  it("leaves the design's colours where the blur is drawn", async (t) => {
    const opened = await openLauncher(t, session.browser, { reducedMotion: "reduce" });
    if (!opened) return;
    const { page } = opened;
    await boxOf(page, ".launch-version");
    const looks = await page.evaluate(() => ({
      secondary: getComputedStyle(document.documentElement)
        .getPropertyValue("--text-secondary")
        .trim(),
      version: getComputedStyle(document.querySelector(".launch-version")).color,
      glass: getComputedStyle(document.querySelector(".launch-zone")).backgroundColor,
    }));
    assert.deepEqual(looks, {
      secondary: "#5a6380",
      version: "rgb(90, 99, 128)",
      glass: "rgba(255, 255, 255, 0.55)",
    });
  });
});
