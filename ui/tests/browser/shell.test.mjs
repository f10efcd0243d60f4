import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import {
  boxOf,
  launchBrowser,
  openLauncher,
  screenshotPath,
  text,
  until,
} from "./support/harness.mjs";

let session;
before(async () => (session = await launchBrowser()));
after(() => session.close());

const activeId = (page) => page.evaluate(() => document.activeElement?.id ?? "");
const box = boxOf;
const uiScale = (page) =>
  page.evaluate(() =>
    getComputedStyle(document.documentElement).getPropertyValue("--ui-scale").trim(),
  );

describe("front-end shell", () => {
  it("opens the gear menu from the keyboard, moves with arrows and returns the focus on Escape", async (t) => {
    const opened = await openLauncher(t, session.browser, { scenario: {} });
    if (!opened) return;
    const { page, native } = opened;
    await page.focus("#launch-settings-btn");
    await page.keyboard.press("Enter");
    await page.waitForSelector("#gear-popover[role=menu]");
    assert.equal(await activeId(page), "gear-repair-btn");
    assert.equal(await page.getAttribute("#launch-settings-btn", "aria-expanded"), "true");
    await page.keyboard.press("ArrowDown");
    assert.equal(await activeId(page), "gear-open-dir-btn");
    await page.keyboard.press("ArrowUp");
    await page.keyboard.press("ArrowUp");
    assert.equal(await activeId(page), "gear-settings-btn");
    await page.keyboard.press("Tab");
    assert.equal(await activeId(page), "gear-repair-btn");
    await page.keyboard.press("Escape");
    await page.waitForSelector("#gear-popover", { state: "detached" });
    assert.equal(await activeId(page), "launch-settings-btn");

    // A press on the top drag bar closes the menu and starts the window drag.
    await page.click("#launch-settings-btn");
    await page.waitForSelector("#gear-popover");
    await page.mouse.click(640, 30);
    await page.waitForSelector("#gear-popover", { state: "detached" });
    await until(
      page,
      async () => native.calls.some((call) => call.command === "plugin:window|start_dragging"),
      "a drag",
    );
    assert.deepEqual(
      native.calls.find((call) => call.command === "plugin:window|start_dragging").args,
      { label: "main" },
    );
  });

  it("keeps the keyboard in a dialog and gives the focus back when it closes", async (t) => {
    const opened = await openLauncher(t, session.browser, { scenario: {}, realOk: true });
    if (!opened) return;
    const { page } = opened;
    await page.focus('[data-nav="settings"]');
    await page.keyboard.press("Enter");
    await page.waitForSelector(".modal-card[role=dialog]");
    assert.equal(await activeId(page), "modal-close-btn");
    await page.keyboard.press("Shift+Tab");
    assert.equal(await activeId(page), "btn-test-unsigned");
    await page.keyboard.press("Tab");
    assert.equal(await activeId(page), "modal-close-btn");
    await page.keyboard.press("Escape");
    await page.waitForSelector(".modal-card", { state: "detached" });
    assert.equal(await page.evaluate(() => document.activeElement?.dataset.nav), "settings");
    assert.equal(await page.getAttribute('[data-nav="home"]', "class"), "nav-btn active");
  });

  it("uses the compact layout at 1180 x 700 and not at 1181 x 681", async (t) => {
    const opened = await openLauncher(t, session.browser, {
      viewport: { width: 1180, height: 700 },
    });
    if (!opened) return;
    const { page } = opened;
    assert.equal(await uiScale(page), "1.0000");
    assert.equal((await box(page, "#launch-zone")).width, 390);
    assert.equal((await box(page, "#news-panel")).width, 550);
    assert.equal((await box(page, "#logo-zone")).width, 224);
    await page.screenshot({ path: screenshotPath("compact-1180x700.png") });
    await page.setViewportSize({ width: 1181, height: 681 });
    await until(
      page,
      async () => (await box(page, "#launch-zone")).width === 420,
      "the full-size layout",
    );
  });

  it("enlarges the whole interface by 1.5 at 1920 x 1080", async (t) => {
    const opened = await openLauncher(t, session.browser, {
      viewport: { width: 1920, height: 1080 },
    });
    if (!opened) return;
    const { page } = opened;
    assert.equal(await uiScale(page), "1.5000");
    const launch = await box(page, "#launch-zone");
    assert.equal(launch.width, 630);
    assert.equal(Math.round(launch.x + launch.width), 1920 - 48);
    await page.screenshot({ path: screenshotPath("scaled-1920x1080.png") });
    await page.screenshot({ path: screenshotPath("launch-panel.png"), clip: launch });
    await page.setViewportSize({ width: 2560, height: 1440 });
    await until(page, async () => (await uiScale(page)) === "1.6000", "the clamped scale");
  });

  it("shows markup from feeds and the profile as text and runs none of it", async (t) => {
    const hostile = `<img src=x onerror="window.__pwned=1">`;
    const opened = await openLauncher(t, session.browser, {
      scenario: {
        nickname: hostile,
        news: [
          {
            id: `n1" onfocus="window.__pwned=2`,
            date: "2026-10-28",
            title: hostile,
            titleEn: null,
            image: `x" onerror="window.__pwned=3`,
            body_md: hostile,
            body_md_en: null,
            url: null,
          },
        ],
      },
    });
    if (!opened) return;
    const { page, errors } = opened;
    await until(
      page,
      async () => (await text(page, ".account-chip-text")) === hostile,
      "the nickname",
    );
    assert.equal(await text(page, ".news-card-title"), hostile);
    assert.equal(await page.getAttribute("#account-chip-btn", "title"), hostile);
    await page.click(".news-card");
    await page.waitForSelector(".modal-card");
    assert.equal(await text(page, ".modal-title"), hostile);
    assert.equal(await page.locator('img[src="x"]').count(), 0);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    assert.deepEqual(errors, []);
  });

  it("takes a screenshot of the whole window at the design size", async (t) => {
    const opened = await openLauncher(t, session.browser, {});
    if (!opened) return;
    const { page } = opened;
    await page.waitForTimeout(600);
    await page.screenshot({ path: screenshotPath("launcher-1280x720.png") });
    assert.ok(await text(page, "#play-action-btn"));
  });
});
