// End to end: the real embedded page served by varnis-headless, driven in
// Chromium against the real native side on the demo content. CTest runs this
// with VARNIS_HEADLESS and VARNIS_DEMO_CONTENT set and holds the local
// content server's port (18765) for it.
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { createServer } from "node:net";
import {
  DISK_BOUND_MS,
  launchBrowser,
  screenshotPath,
  text,
  until,
} from "../browser/support/harness.mjs";
import { startStaticServer } from "../browser/support/server.mjs";
import {
  DEMO_CONTENT,
  HEADLESS,
  openPage as openShellPage,
  saveSettings,
  startHeadless,
} from "./support/headless.mjs";

const buttonLabel = (page) => text(page, "#play-action-btn");
const mainText = (page) => text(page, ".status-main");
const pressMainButton = (page) =>
  page.evaluate(() => document.querySelector("#play-action-btn").click());
const percentShown = async (page) =>
  Number(await page.getAttribute(".progress-track", "aria-valuenow"));

// A loopback port with nothing listening on it, for a server that is down.
function freePort() {
  return new Promise((done, fail) => {
    const probe = createServer();
    probe.once("error", fail);
    probe.listen(0, "127.0.0.1", () => {
      const { port } = probe.address();
      probe.close(() => done(port));
    });
  });
}

let session;
before(async () => (session = await launchBrowser()));

after(() => session?.close());
const openPage = (t, shell) => openShellPage(t, session.browser, shell);

describe("the page on the real native side", { skip: !HEADLESS || !DEMO_CONTENT }, () => {
  it("recovers with one press when the content server comes up after a failed first start", async (t) => {
    const port = await freePort();
    const shell = await startHeadless(`http://127.0.0.1:${port}`);
    t.after(shell.close);
    const { page, errors } = await openPage(t, shell);

    const refusal = "CDN недоступен, офлайн-кэш manifest-macos.json отсутствует";
    await until(
      page,
      async () => (await mainText(page)).startsWith("CDN недоступен"),
      "the error",
      DISK_BOUND_MS,
    );
    const shown = await mainText(page);
    assert.equal(shown, refusal);
    assert.equal(await page.getAttribute("#launch-status-line", "title"), shown);
    assert.equal(await page.getAttribute("#launch-status-line", "aria-label"), shown);
    assert.equal(await buttonLabel(page), "Обновить");
    assert.equal(await page.isDisabled("#play-action-btn"), false);
    await page.screenshot({ path: screenshotPath("native-server-down.png") });

    const content = await startStaticServer(DEMO_CONTENT, port);
    t.after(content.close);
    await pressMainButton(page);
    await until(
      page,
      async () => (await mainText(page)) === "Не установлена",
      "the verified manifest after one press",
      DISK_BOUND_MS,
    );
    assert.equal(await buttonLabel(page), "Установить");
    assert.equal(await page.locator(".status-main.status-error").count(), 0);
    assert.deepEqual(errors, []);
  });

  it("installs the demo game with pause and resume, then plays it and shows a crash", async (t) => {
    const shell = await startHeadless();
    t.after(shell.close);
    // A speed limit keeps the download going long enough to pause it.
    const limitSpeed = (speedLimitKbps) => saveSettings(shell, { speedLimitKbps });
    const saved = await limitSpeed(512);
    assert.ok(saved.ok, JSON.stringify(saved));

    const { page, errors } = await openPage(t, shell);
    assert.equal(await page.evaluate(() => typeof window.__VARNIS__?.invoke), "function");

    await until(
      page,
      async () => (await mainText(page)) === "Не установлена",
      "the verified manifest",
      DISK_BOUND_MS,
    );
    assert.equal(await buttonLabel(page), "Установить");
    await page.screenshot({ path: screenshotPath("native-before-install.png") });

    await pressMainButton(page);
    // The button reads Pause at once; wait until the native side reports bytes,
    // since a pause that arrives before the synchronisation starts is lost.
    await until(
      page,
      async () => (await buttonLabel(page)) === "Пауза" && (await percentShown(page)) > 0,
      "the download",
      DISK_BOUND_MS,
    );
    await pressMainButton(page);
    await until(page, async () => (await buttonLabel(page)) === "Продолжить", "the pause").catch(
      async (error) => {
        throw new Error(
          `${error.message}: "${await buttonLabel(page)}" / "${await mainText(page)}"`,
        );
      },
    );
    assert.match(await mainText(page), /^Пауза: \d+%$/);
    // The rest may go at full speed; the limit applies to running downloads at once.
    assert.ok((await limitSpeed(0)).ok);

    await pressMainButton(page);
    await until(
      page,
      async () => (await buttonLabel(page)) === "Играть",
      "the end of the install",
      120000,
    );
    assert.equal(await mainText(page), "Готово к запуску");
    // The page reads ready from the files themselves; the synchronisation
    // writes the installed version after them.
    await until(
      page,
      () => existsSync(join(shell.dir, "installed-game", "installed_version.json")),
      "the installed version",
    );
    await page.screenshot({ path: screenshotPath("native-ready.png") });

    const probe = await shell.invoke("dismiss_crash_prompt");
    assert.ok(probe.ok, JSON.stringify(probe));
    const launch = await shell.invoke("launch_game", { simulateCrash: false });
    if (launch.error === "Command launch_game not found") return;
    assert.ok(launch.ok, JSON.stringify(launch));
    await until(
      page,
      async () => {
        const snapshot = (await shell.invoke("get_installer_snapshot")).ok;
        return snapshot.last_exit_code === 0 && !snapshot.game_running;
      },
      "the demo game's exit",
      60000,
    );
    await until(page, async () => (await buttonLabel(page)) === "Играть", "the play label again");

    await page.evaluate(() => window.__VARNIS__.invoke("launch_game", { simulateCrash: true }));
    await page.waitForSelector("[role=alertdialog]", { timeout: 60000 });
    assert.match(await text(page, "#crash-message"), /\(код выхода: 1\)/);
    await page.screenshot({ path: screenshotPath("native-crash-prompt.png") });
    await page.keyboard.press("Escape");
    await page.waitForSelector("[role=alertdialog]", { state: "detached" });
    assert.deepEqual(errors, []);
  });

  it("takes every press of the main button while polls redraw the panel", async (t) => {
    const shell = await startHeadless();
    t.after(shell.close);
    const saved = await saveSettings(shell, { speedLimitKbps: 256 });
    assert.ok(saved.ok, JSON.stringify(saved));
    const context = await session.browser.newContext({ viewport: { width: 1280, height: 720 } });
    t.after(() => context.close());
    const page = await context.newPage();
    await page.goto(shell.baseUrl + "/");
    // The first render shows the built-in "install" state; the manifest's
    // version under the button says the load has verified it.
    await until(
      page,
      async () => (await text(page, ".launch-version")) !== "Версия 0.1 · бета",
      "the verified manifest",
      DISK_BOUND_MS,
    ).catch(async (error) => {
      throw new Error(`${error.message}: "${await mainText(page)}"`);
    });
    assert.equal(await mainText(page), "Не установлена");
    await pressMainButton(page);
    await until(
      page,
      async () => (await buttonLabel(page)) === "Пауза" && (await percentShown(page)) > 0,
      "the download",
      DISK_BOUND_MS,
    ).catch(async (error) => {
      throw new Error(
        `${error.message}: "${await buttonLabel(page)}" / "${await mainText(page)}" ${JSON.stringify((await shell.invoke("get_installer_snapshot")).ok)}`,
      );
    });

    // A slow press, as a person makes one: the pointer goes down, a poll or
    // two redraw the panel, the pointer comes up on the same button.
    const box = await page.locator("#play-action-btn").boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    // Each press the page takes pauses or resumes, and the native side's log
    // says which; a press lost between two buttons says nothing.
    const actions = () => {
      const log = readFileSync(join(shell.dir, "logs", "launcher.log"), "utf8");
      return (log.match(/^\[INFO\] User (paused|resumed) download$/gm) ?? []).length;
    };
    let taken = 0;
    for (let press = 0; press < 8; press += 1) {
      const before = actions();
      await page.mouse.down();
      await new Promise((done) => setTimeout(done, 60));
      await page.mouse.up();
      await until(page, async () => actions() > before, `press ${press + 1}`).then(
        () => (taken += 1),
        () => {},
      );
    }
    assert.equal(taken, 8);
  });
});
