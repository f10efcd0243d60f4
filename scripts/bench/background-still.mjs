// Screenshot of the home view at one moment of the background's animation,
// for comparing two builds of the front end picture by picture: Chromium
// (playwright-core) on the page in dist/ over the scripted native side, with
// the page's clock and random numbers under control, so that two runs show
// the same clouds, particles, breath and rift.
//   node scripts/bench/background-still.mjs OUTPUT.png [SECONDS]
import { chromium } from "../../ui/node_modules/playwright-core/index.mjs";
import { startFakeShell } from "../../ui/tests/browser/support/server.mjs";

const [output, seconds = "5"] = process.argv.slice(2);
if (!output) {
  console.error("usage: background-still.mjs OUTPUT.png [SECONDS]");
  process.exit(2);
}

const shell = await startFakeShell({});
const browser = await chromium.launch({
  executablePath: process.env.VARNIS_CHROMIUM ?? "/usr/bin/chromium",
  headless: true,
  args: ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking"],
});
try {
  const context = await browser.newContext({ viewport: { width: 1280, height: 720 }, reducedMotion: "no-preference" });
  const page = await context.newPage();
  // The same sequence of "random" numbers in every run.
  await page.addInitScript(() => {
    let seed = 20260516;
    Math.random = () => {
      seed = (Math.imul(seed, 1664525) + 1013904223) >>> 0;
      return seed / 4294967296;
    };
  });
  // The page's clock stands still from the start and moves only when told.
  await page.clock.install({ time: 0 });
  await page.clock.pauseAt(1000);
  await page.goto(shell.baseUrl + "/");
  await page.waitForSelector("#bg-particles-canvas");
  await page.waitForLoadState("networkidle");
  await page.evaluate(() => document.fonts.ready);
  await page.clock.runFor(Number(seconds) * 1000);
  // Images that the data load asked for arrive on real time.
  await page.waitForLoadState("networkidle");
  await page.waitForFunction(() => [...document.images].every((image) => image.complete));
  await page.screenshot({ path: output, animations: "allow" });
  console.log(`background-still: ${output} at ${seconds} s`);
} finally {
  await browser.close();
  await shell.close();
}
