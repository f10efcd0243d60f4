// Browser test harness: Debian's Chromium driven by playwright-core, against
// either the scripted fake shell (default) or a running launcher shell whose
// address VARNIS_UI_BASE_URL gives (for example varnis-headless serving the
// embedded page). Tests that need a scripted native side skip on the latter.
import { mkdirSync } from "node:fs";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { startFakeShell } from "./server.mjs";

export const SCREENSHOT_DIR = resolve(fileURLToPath(new URL("../../../../build/ui-screenshots", import.meta.url)));

const CHROMIUM = process.env.VARNIS_CHROMIUM ?? "/usr/bin/chromium";
const EXTERNAL = process.env.VARNIS_UI_BASE_URL ?? "";

// playwright-core gives every launch a new empty profile directory of its
// own (it refuses a --user-data-dir argument) and removes it on close.
export async function launchBrowser() {
  const browser = await chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
  return {
    browser,
    close: () => browser.close(),
  };
}

// Opens the page. `scenario` scripts the fake native side; against an
// external shell a test that needs one is skipped.
export async function openLauncher(t, browser, { scenario, viewport = { width: 1280, height: 720 } } = {}) {
  if (EXTERNAL && scenario) {
    t.skip("needs the scripted native side");
    return null;
  }
  const shell = EXTERNAL ? { baseUrl: EXTERNAL, native: null, close: async () => {} } : await startFakeShell(scenario ?? {});
  const context = await browser.newContext({ viewport });
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(error));
  await page.goto(shell.baseUrl + "/");
  t.after(async () => {
    await context.close();
    await shell.close();
  });
  return { page, shell, native: shell.native, errors };
}

export function screenshotPath(name) {
  mkdirSync(SCREENSHOT_DIR, { recursive: true });
  return join(SCREENSHOT_DIR, name);
}

// Renders replace elements, so a lookup retries until it finds one in place.
export function boxOf(page, selector) {
  return until(page, () => page.locator(selector).boundingBox(), `the box of ${selector}`);
}

export function text(page, selector) {
  return page.locator(selector).innerText();
}

// Waits until fn(page) resolves truthy, polling the page.
export async function until(page, predicate, description, timeoutMs = 30000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await predicate();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${description}`);
    await page.waitForTimeout(50);
  }
}
