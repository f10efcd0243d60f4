// A player's habits at the real native side: varnis-headless on a small
// signed game of the test's own, its page in Chromium.
import assert from "node:assert/strict";
import { randomBytes } from "node:crypto";
import { after, before, describe, it } from "node:test";
import { launchBrowser, text, until } from "../browser/support/harness.mjs";
import { HEADLESS, openPage, saveSettings, startHeadless } from "./support/headless.mjs";
import { CAN_SIGN, gameScript, serveSignedGame } from "./support/signed-game.mjs";

const buttonLabel = (page) => text(page, "#play-action-btn");
const mainText = (page) => text(page, ".status-main");

let session;
before(async () => (session = await launchBrowser()));
after(() => session?.close());

// The page on `release`, loaded as far as the main button's first answer.
async function openOn(t, release, settings = {}) {
  const content = await serveSignedGame(t, release);
  const shell = await startHeadless(content.baseUrl);
  t.after(shell.close);
  const saved = await saveSettings(shell, settings);
  assert.ok(saved.ok, JSON.stringify(saved));
  const opened = await openPage(t, session.browser, shell);
  await until(
    opened.page,
    async () => (await text(opened.page, ".launch-version")) === `Версия ${release.version} · бета`,
    "the verified manifest",
  );
  return { ...opened, shell, content };
}

const snapshotOf = async (shell) => (await shell.invoke("get_installer_snapshot")).ok;

describe("a player's habits", { skip: !HEADLESS || !CAN_SIGN }, () => {
  it("takes a double click on Install as one press, and a later click as the next", async (t) => {
    const release = {
      version: "1.1",
      launch: "game.py",
      files: { "game.py": gameScript(0), "data/pack.bin": randomBytes(512 * 1024) },
    };
    // Slow enough that the install outlasts the test.
    const { page, shell, commands, errors } = await openOn(t, release, { speedLimitKbps: 64 });
    assert.equal(await buttonLabel(page), "Установить");

    await page.dblclick("#play-action-btn");
    await until(
      page,
      async () => (await snapshotOf(shell)).downloaded_bytes > 0,
      "bytes of the install",
    );
    assert.equal((await snapshotOf(shell)).state, "downloading");
    assert.equal(await buttonLabel(page), "Пауза");
    assert.match(await mainText(page), /^Обновление: \d+%$/);
    const presses = () =>
      commands.filter(
        (command) => command === "start_install_or_update" || command === "pause_download",
      );
    assert.deepEqual(presses(), ["start_install_or_update"]);

    await page.click("#play-action-btn");
    await until(page, async () => (await buttonLabel(page)) === "Продолжить", "the pause");
    assert.equal((await snapshotOf(shell)).state, "paused");
    assert.deepEqual(presses(), ["start_install_or_update", "pause_download"]);
    assert.deepEqual(errors, []);
  });

  it("gives the focus back to the main button after the crash prompt of a game played by keyboard", async (t) => {
    // Long enough to be seen running, so the disabled button loses the focus.
    const release = { version: "1.3", launch: "game.py", files: { "game.py": gameScript(3, 0.6) } };
    const { page, shell, errors } = await openOn(t, release);
    const installed = await shell.invoke("start_install_or_update", { throttleMs: 0 });
    assert.equal(installed.ok?.state, "ready", JSON.stringify(installed));
    await until(page, async () => (await buttonLabel(page)) === "Играть", "the play label");

    await page.focus("#play-action-btn");
    await page.keyboard.press("Enter");
    await page.waitForSelector("[role=alertdialog]", { timeout: 30000 });
    assert.match(await text(page, "#crash-message"), /\(код выхода: 3\)/);
    await page.keyboard.press("Escape");
    await page.waitForSelector("[role=alertdialog]", { state: "detached" });
    assert.equal(await page.evaluate(() => document.activeElement?.id), "play-action-btn");
    assert.deepEqual(errors, []);
  });

  it("finishes on a version published after the page loaded, in at most two presses", async (t) => {
    const release = (version, fill) => ({
      version,
      launch: "game.py",
      files: { "game.py": gameScript(0), "data/pack.bin": fill.repeat(1500) },
    });
    const { page, shell, content, errors } = await openOn(t, release("2.1", "old "));
    await content.publish(release("2.2", "new "));

    const shown = [];
    while (shown.length < 2 && (await buttonLabel(page)) !== "Играть") {
      await page.click("#play-action-btn");
      await until(
        page,
        async () => ["Играть", "Обновить"].includes(await buttonLabel(page)),
        `the end of press ${shown.length + 1}`,
        60000,
      );
      shown.push(await mainText(page));
    }
    assert.equal(await buttonLabel(page), "Играть", shown.join(" / "));
    // The first press ran on the manifest the page had loaded.
    if (shown.length === 2) assert.match(shown[0], /^Контрольная сумма файла .* не совпала/);
    assert.equal(await text(page, ".launch-version"), "Версия 2.2 · бета");
    const snapshot = await snapshotOf(shell);
    assert.equal(snapshot.state, "ready");
    assert.equal(snapshot.installed_version, "2.2");
    assert.deepEqual(errors, []);
  });
});
