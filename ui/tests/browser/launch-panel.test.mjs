import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { launchBrowser, openLauncher, screenshotPath, text, until } from "./support/harness.mjs";

let session;
before(async () => (session = await launchBrowser()));
after(() => session.close());

const mainText = (page) => text(page, ".status-main");
const subText = (page) => text(page, ".status-sub");
const buttonLabel = (page) => text(page, "#play-action-btn");
const percentShown = async (page) =>
  Number(await page.getAttribute(".progress-track", "aria-valuenow"));

describe("launch panel", () => {
  it("renders the defaults before the native side has answered", async (t) => {
    const opened = await openLauncher(t, session.browser, { scenario: { hold: true } });
    if (!opened) return;
    const { page, native, errors } = opened;
    assert.equal(await mainText(page), "Не установлена");
    assert.equal(await subText(page), " · нужно 514 КБ");
    assert.equal(await buttonLabel(page), "Установить");
    assert.equal(await text(page, ".launch-version"), "Версия 0.1 · бета");
    assert.equal(await page.getAttribute("html", "lang"), "ru");
    native.release();
    await until(
      page,
      async () => (await text(page, ".launch-version")) === "Версия 0.2 · бета",
      "the manifest's version",
    );
    await until(
      page,
      async () =>
        native.calls.filter((call) => call.command === "get_installer_snapshot").length > 1,
      "polls",
    );
    // A poll's snapshot can show the version before the load reaches the manifest.
    await until(
      page,
      async () => native.commands().includes("fetch_remote_manifest"),
      "the manifest load",
    );
    assert.deepEqual(
      native.calls
        .map((call) => call.command)
        .filter((command) => command !== "get_installer_snapshot"),
      [
        "get_launcher_settings",
        "get_account_profile",
        "fetch_remote_news",
        "fetch_remote_gallery",
        "fetch_remote_manifest",
      ],
    );
    assert.deepEqual(errors, []);
  });

  it("installs with rising progress, pauses, resumes and ends ready to play", async (t) => {
    const opened = await openLauncher(t, session.browser, { scenario: { holdAtPercent: 50 } });
    if (!opened) return;
    const { page, native } = opened;
    await until(
      page,
      async () => (await text(page, ".launch-version")) === "Версия 0.2 · бета",
      "the data load",
    );
    await page.evaluate(() => {
      window.__percents = [];
      setInterval(() => {
        const value = Number(
          document.querySelector(".progress-track")?.getAttribute("aria-valuenow"),
        );
        if (window.__percents.at(-1) !== value) window.__percents.push(value);
      }, 20);
    });
    await page.click("#play-action-btn");
    await until(
      page,
      async () => (await percentShown(page)) === 50,
      "the download to reach its hold",
    );
    assert.equal(await buttonLabel(page), "Пауза");
    assert.match(await mainText(page), /^Обновление: 50%$/);
    assert.equal(await subText(page), " · 257 КБ / 514 КБ · 256 КБ/с");

    await page.click("#play-action-btn");
    await until(page, async () => (await buttonLabel(page)) === "Продолжить", "the resume label");
    assert.equal(await mainText(page), "Пауза: 50%");
    assert.deepEqual(native.calls.find((call) => call.command === "start_install_or_update").args, {
      throttleMs: 8,
    });

    native.liftHold();
    await page.click("#play-action-btn");
    await until(page, async () => (await buttonLabel(page)) === "Играть", "the play label");
    assert.equal(await mainText(page), "Готово к запуску");
    assert.equal(await subText(page), " · 514 КБ проверено (sha256)");
    assert.deepEqual(native.calls.find((call) => call.command === "resume_download").args, {
      throttleMs: 8,
    });
    const seen = await page.evaluate(() => window.__percents);
    assert.equal(seen[0], 0);
    assert.equal(seen.at(-1), 100);
    assert.ok(
      seen.some((value) => value > 0 && value < 50),
      `progress seen: ${seen}`,
    );
    assert.ok(
      seen.some((value) => value > 50 && value < 100),
      `progress seen: ${seen}`,
    );
    for (let index = 1; index < seen.length; index++)
      assert.ok(seen[index] > seen[index - 1], `progress seen: ${seen}`);
  });

  it("disables Play while the game runs and shows the crash prompt after a failed exit", async (t) => {
    const opened = await openLauncher(t, session.browser, { scenario: { installed: true } });
    if (!opened) return;
    const { page, native } = opened;
    await until(page, async () => (await buttonLabel(page)) === "Играть", "the play label");
    await page.click("#play-action-btn");
    await until(
      page,
      async () => (await buttonLabel(page)) === "Игра запущена",
      "the running label",
    );
    assert.equal(await page.isDisabled("#play-action-btn"), true);
    assert.equal(await subText(page), " · v0.2.0");
    assert.deepEqual(native.calls.find((call) => call.command === "launch_game").args, {
      lang: "ru",
      ageVerified: true,
      extraArgs: null,
      onLaunchBehavior: "keep",
      simulateCrash: false,
    });
    await until(page, async () => (await buttonLabel(page)) === "Играть", "the game's exit");
    assert.equal(await page.locator("#modal-backdrop").count(), 0);

    await page.evaluate(() => window.__VARNIS__.invoke("launch_game", { simulateCrash: true }));
    await page.waitForSelector("[role=alertdialog]");
    assert.equal(await text(page, ".modal-title"), "Ошибка завершения игры");
    assert.equal(
      await text(page, "#crash-message"),
      "Игра завершилась с ошибкой (код выхода: 3). Открыть папку логов?",
    );
    assert.equal(await page.evaluate(() => document.activeElement?.id), "crash-close-btn");
    await page.screenshot({ path: screenshotPath("crash-prompt.png") });
    await page.keyboard.press("Escape");
    await page.waitForSelector("[role=alertdialog]", { state: "detached" });
    assert.ok(native.calls.some((call) => call.command === "dismiss_crash_prompt"));
  });

  it("shows a failed manifest as an error with a full bar, and its button loads again", async (t) => {
    const opened = await openLauncher(t, session.browser, {
      scenario: { badManifest: true, installed: true },
    });
    if (!opened) return;
    const { page, native } = opened;
    await until(
      page,
      async () => (await mainText(page)) === "Не удалось проверить обновление",
      "the error",
    );
    // Polls answer "ready" meanwhile, and change nothing.
    const polls = native.calls.length;
    await until(page, async () => native.calls.length > polls + 3, "more polls");
    assert.equal(await mainText(page), "Не удалось проверить обновление");
    assert.equal(await subText(page), "");
    assert.ok(await page.locator(".status-main.status-error").count());
    assert.ok(await page.locator(".progress-fill.progress-error").count());
    assert.equal(await percentShown(page), 100);
    assert.equal(await buttonLabel(page), "Обновить");
    assert.equal(await page.isDisabled("#play-action-btn"), false);

    // A press while the server still refuses: the same error again.
    const manifestCalls = () =>
      native.calls.filter((call) => call.command === "fetch_remote_manifest").length;
    await page.click("#play-action-btn");
    await until(page, async () => manifestCalls() === 2, "the second load");
    await until(
      page,
      async () => (await mainText(page)) === "Не удалось проверить обновление",
      "the error again",
    );
    // Once it verifies, one press brings the panel back.
    native.scenario.badManifest = false;
    await page.click("#play-action-btn");
    await until(
      page,
      async () => (await mainText(page)) === "Готово к запуску",
      "the verified manifest",
    );
    assert.equal(await buttonLabel(page), "Играть");
    assert.deepEqual(native.commands().slice(-5), [
      "get_launcher_settings",
      "get_account_profile",
      "fetch_remote_news",
      "fetch_remote_gallery",
      "fetch_remote_manifest",
    ]);
    assert.ok((await page.locator(".status-main.status-error").count()) === 0);
  });
});
