// Browser test harness: Debian's Chromium driven by playwright-core, against
// one of three native sides:
// - the scripted fake (default);
// - VARNIS_HEADLESS=path/to/varnis-headless: a fresh varnis-headless per
//   page, in its own working directory and HOME. Its content server is its
//   own local one on VARNIS_DEMO_CONTENT (the generated, signed demo
//   content; the caller holds port 18765), else the plain files of
//   mock-server/ on a free port. When it does not serve the page itself,
//   dist/ is served here and its commands are passed on to it;
// - VARNIS_UI_BASE_URL: a launcher shell that is already running.
// Steps that need the scripted side are skipped on the real ones.
import { spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { startFakeShell, startProxyShell, startStaticServer } from "./server.mjs";

export const SCREENSHOT_DIR = resolve(
  fileURLToPath(new URL("../../../../build/ui-screenshots", import.meta.url)),
);
const MOCK_DIR = resolve(fileURLToPath(new URL("../../../../mock-server", import.meta.url)));

const CHROMIUM = process.env.VARNIS_CHROMIUM ?? "/usr/bin/chromium";
const EXTERNAL = process.env.VARNIS_UI_BASE_URL ?? "";
const HEADLESS = process.env.VARNIS_HEADLESS ?? "";
const DEMO_CONTENT = process.env.VARNIS_DEMO_CONTENT ?? "";
const LOCAL_SERVER = "http://127.0.0.1:18765";
// True when the commands reach a real native side.
export const REAL_NATIVE = !!(EXTERNAL || HEADLESS);

// playwright-core gives every launch a new empty profile directory of its
// own (it refuses a --user-data-dir argument) and removes it on close.
// Headless pages hide their scrollbars unless `showScrollbars` is set.
export async function launchBrowser({ showScrollbars = false } = {}) {
  const browser = await chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    ignoreDefaultArgs: showScrollbars ? ["--hide-scrollbars"] : [],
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

function firstLine(stream) {
  return new Promise((done, fail) => {
    let text = "";
    const timer = setTimeout(() => fail(new Error("varnis-headless printed no address")), 20000);
    stream.on("data", (chunk) => {
      if (timer === null) return;
      text += chunk;
      const end = text.indexOf("\n");
      if (end < 0) return;
      clearTimeout(timer);
      done(text.slice(0, end).trim());
    });
    stream.on("end", () =>
      fail(new Error(`varnis-headless ended before printing its address: ${text}`)),
    );
  });
}

async function startHeadless() {
  const dir = mkdtempSync(join(tmpdir(), "varnis-ui-"));
  const home = join(dir, "home");
  mkdirSync(home);
  // An entry named mock-server keeps the launcher in this directory.
  mkdirSync(join(dir, "mock-server"));
  const content = DEMO_CONTENT
    ? { baseUrl: LOCAL_SERVER, close: async () => {} }
    : await startStaticServer(MOCK_DIR);
  const env = { ...process.env, HOME: home, LAUNCHER_CDN: content.baseUrl };
  if (DEMO_CONTENT) env.LAUNCHER_CDN_DIR = DEMO_CONTENT;
  for (const name of [
    "http_proxy",
    "https_proxy",
    "HTTP_PROXY",
    "HTTPS_PROXY",
    "ALL_PROXY",
    "all_proxy",
  ])
    delete env[name];
  const child = spawn(HEADLESS, ["--port", "0"], {
    cwd: dir,
    env,
    stdio: ["ignore", "pipe", "inherit"],
  });
  const exited = new Promise((done) => child.once("exit", done));
  const stop = async () => {
    child.kill("SIGTERM");
    const timer = setTimeout(() => child.kill("SIGKILL"), 5000);
    await exited;
    clearTimeout(timer);
    await content.close();
    rmSync(dir, { recursive: true, force: true });
  };
  let nativeUrl;
  try {
    nativeUrl = await firstLine(child.stdout);
    child.stdout.resume();
  } catch (error) {
    await stop();
    throw error;
  }
  const start = await fetch(`${nativeUrl}/`).then(
    (response) => (response.ok ? response.text() : ""),
    () => "",
  );
  const page = start.includes('id="app"')
    ? { baseUrl: nativeUrl, close: async () => {} }
    : await startProxyShell(nativeUrl);
  return {
    baseUrl: page.baseUrl,
    native: null,
    workDir: dir,
    close: async () => {
      await page.close();
      await stop();
    },
  };
}

function startShell(scenario) {
  if (EXTERNAL) return { baseUrl: EXTERNAL, native: null, close: async () => {} };
  if (HEADLESS) return startHeadless();
  return startFakeShell(scenario ?? {});
}

// Opens the page. `scenario` scripts the fake native side; a test that
// needs it is skipped on a real one unless it says `realOk` (it then checks
// `native` itself). `storage` is put into web storage before the page runs,
// `beforeLoad(page)` runs just before it loads. `calls` records every
// command the page sends, whatever answers it.
export async function openLauncher(
  t,
  browser,
  {
    scenario,
    realOk = false,
    viewport = { width: 1280, height: 720 },
    reducedMotion = "no-preference",
    storage,
    beforeLoad,
  } = {},
) {
  if (REAL_NATIVE && scenario && !realOk) {
    t.skip("needs the scripted native side");
    return null;
  }
  const shell = await startShell(scenario);
  const context = await browser.newContext({ viewport, reducedMotion });
  const page = await context.newPage();
  const errors = [];
  const calls = [];
  // Each call also keeps when it was sent and when its reply had arrived, on
  // one counter, so a wait can ask which came first.
  const entries = new Map();
  let tick = 0;
  const isInvoke = (request) =>
    request.method() === "POST" && new URL(request.url()).pathname === "/invoke";
  page.on("pageerror", (error) => errors.push(error));
  page.on("request", (request) => {
    if (!isInvoke(request)) return;
    let entry;
    try {
      const { cmd, args } = JSON.parse(request.postData() ?? "{}");
      entry = { command: cmd, args };
    } catch {
      entry = { command: null, args: null };
    }
    Object.defineProperties(entry, {
      sentAt: { value: tick++ },
      answeredAt: { value: null, writable: true },
      answeredTime: { value: null, writable: true },
    });
    entries.set(request, entry);
    calls.push(entry);
  });
  const answered = (request) => {
    const entry = entries.get(request);
    if (entry) {
      entry.answeredAt = tick++;
      entry.answeredTime = Date.now();
    }
    entries.delete(request);
  };
  page.on("requestfinished", answered);
  page.on("requestfailed", answered);
  if (storage) {
    await page.addInitScript((entries) => {
      for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
    }, storage);
  }
  t.after(async () => {
    await context.close();
    await shell.close();
  });
  if (beforeLoad) await beforeLoad(page);
  await page.goto(shell.baseUrl + "/");
  return { page, shell, native: shell.native, errors, calls };
}

// The settings of a first start, as save_launcher_settings takes them.
export const FIRST_SETTINGS = Object.freeze({
  lang: "ru",
  speedLimitKbps: 0,
  onLaunchBehavior: "keep",
  autostart: false,
  extraLaunchArgs: "",
  offlineMode: false,
  backgroundAnimation: null,
});

// The commands the page sent, without the 200 ms snapshot polls.
export function commandsOf(calls) {
  return calls
    .map((call) => call.command)
    .filter((command) => command !== "get_installer_snapshot");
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

// The load and the start of an install write each document and image to the
// cache, flushed to the disk; on a disk a whole test run shares, each flush
// can take seconds.
export const DISK_BOUND_MS = 120000;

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

// The carousel's period, and the day the controlled clock starts on.
export const CAROUSEL_TURN_MS = 7000;
export const CLOCK_START = Date.UTC(2026, 9, 28);

export const activeCarouselDot = (page) =>
  page.getAttribute(".carousel-dot.active", "data-carousel-dot").then(Number);

// The data load has ended and drawn what it received. The load draws once,
// after the manifest step, whose snapshot call is sent as the manifest's reply
// arrives: the first snapshot sent after that reply, once answered, marks the
// end. A failed manifest makes no call of its own: then the next poll stands
// in, or, where a paused clock holds the polls, a short grace after the reply.
export async function dataLoaded(page, calls) {
  await until(
    page,
    async () => {
      const manifest = calls.findLast((call) => call.command === "fetch_remote_manifest");
      if (manifest?.answeredAt == null) return false;
      const snapshot = calls.find(
        (call) => call.command === "get_installer_snapshot" && call.sentAt > manifest.answeredAt,
      );
      const ended =
        snapshot?.answeredAt != null || Date.now() - manifest.answeredTime > LOAD_GRACE_MS;
      return ended && (await page.locator("#play-action-btn").count());
    },
    "the data load",
    DISK_BOUND_MS,
  );
  // The reply's own continuation draws; give it a moment (a wait on this side:
  // the page's timers may run on a paused clock).
  await page.waitForTimeout(100);
}

const LOAD_GRACE_MS = 1500;
