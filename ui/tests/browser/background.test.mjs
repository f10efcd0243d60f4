import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { launchBrowser, openLauncher, until } from "./support/harness.mjs";

let session;
before(async () => (session = await launchBrowser()));
after(() => session.close());

// Counts the frames the page asks for, from before its first script.
const countFrames = (page) =>
  page.addInitScript(() => {
    window.__frames = 0;
    const request = window.requestAnimationFrame.bind(window);
    window.requestAnimationFrame = (callback) => {
      window.__frames += 1;
      return request(callback);
    };
  });

// The endless animations running now, by name.
const runningEndless = (page) =>
  page.evaluate(() =>
    document
      .getAnimations()
      .filter(
        (animation) =>
          animation.playState === "running" &&
          animation.effect?.getTiming().iterations === Infinity,
      )
      .map((animation) => animation.animationName ?? String(animation.effect?.target?.className)),
  );

// What the background shows at one moment.
const look = (page) =>
  page.evaluate(() => {
    const canvas = document.querySelector("#bg-particles-canvas");
    const pixels = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
    let painted = 0;
    for (let i = 3; i < pixels.length; i += 4) if (pixels[i] > 0) painted++;
    const root = getComputedStyle(document.documentElement);
    const rift = document.querySelector("#bg-rift-glow");
    return {
      painted,
      canvasSize: [canvas.width, canvas.height],
      canvasShown: getComputedStyle(canvas).display !== "none",
      cloudsShown: getComputedStyle(document.querySelector("#bg-clouds-layer")).display !== "none",
      videoShown: getComputedStyle(document.querySelector("#bg-event-video")).display !== "none",
      cloud: document.querySelector("#bg-cloud-0").style.transform,
      characters: document.querySelector("#bg-characters-img").style.transform,
      riftOpacity: rift.style.opacity,
      riftTransform: getComputedStyle(rift).transform,
      parallax: root.getPropertyValue("--parallax-chars-x").trim(),
      reduce: document.body.classList.contains("reduce-motion"),
      motionOn: document.body.classList.contains("background-motion-on"),
    };
  });

const cloudX = (state) => Number(/translate3d\((-?[\d.]+)px/.exec(state.cloud)?.[1]);

describe("animated background", () => {
  it("paints at once, moves, stands still under reduced motion and resumes without a jump", async (t) => {
    const opened = await openLauncher(t, session.browser, {
      viewport: { width: 1280, height: 720 },
      // Sample the canvas before any animation frame has run.
      beforeLoad: (page) =>
        page.addInitScript(() => {
          document.addEventListener("DOMContentLoaded", () => {
            const canvas = document.querySelector("#bg-particles-canvas");
            const pixels =
              canvas?.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data ?? [];
            window.__firstPainted = pixels.some((value, index) => index % 4 === 3 && value > 0);
          });
        }),
    });
    const { page, errors } = opened;
    await page.waitForSelector("#bg-particles-canvas");
    assert.equal(await page.evaluate(() => window.__firstPainted), true);
    let state = await look(page);
    assert.ok(state.painted > 0);
    assert.equal(state.reduce, false);
    assert.equal(state.motionOn, false);
    assert.ok(state.canvasShown && state.cloudsShown);
    assert.deepEqual(state.canvasSize, [1324, 764]);
    await until(page, async () => cloudX(await look(page)) > -40, "the clouds to drift");
    state = await look(page);
    assert.match(
      state.characters,
      /^translate3d\(0px, -?\d+(\.\d{1,2})?px, 0(px)?\) scale\(\d(\.\d{1,5})?\)$/,
    );
    // Written with three decimals; the style reads back without trailing zeros.
    assert.match(state.riftOpacity, /^0\.\d{1,3}$/);
    await page.mouse.move(0, 0);
    await until(page, async () => (await look(page)).parallax === "12.00px", "the parallax");

    // The system asks for reduced motion: the still picture.
    await page.emulateMedia({ reducedMotion: "reduce" });
    await until(page, async () => (await look(page)).reduce, "the still picture");
    state = await look(page);
    assert.equal(state.canvasShown, false);
    assert.equal(state.cloudsShown, false);
    assert.equal(state.videoShown, false);
    assert.equal(state.parallax, "0px");
    assert.equal(state.characters, "none");
    assert.equal(state.riftOpacity, "0.35");
    assert.equal(state.riftTransform, "none");
    const stopped = cloudX(state);
    await page.mouse.move(1280, 720);
    await page.waitForTimeout(300);
    state = await look(page);
    assert.equal(state.parallax, "0px");
    assert.equal(cloudX(state), stopped);

    // Motion again: the clouds go on from where they stopped.
    await page.emulateMedia({ reducedMotion: "no-preference" });
    await until(page, async () => cloudX(await look(page)) !== stopped, "the clouds to move again");
    const resumed = cloudX(await look(page));
    assert.ok(resumed > stopped && resumed - stopped < 5, `from ${stopped} to ${resumed}`);

    // A hidden page stops the loop; showing it resumes, again without a jump.
    const hide = (hidden) =>
      page.evaluate((hidden) => {
        Object.defineProperty(document, "hidden", { configurable: true, get: () => hidden });
        document.dispatchEvent(new Event("visibilitychange"));
      }, hidden);
    await hide(true);
    const hiddenAt = cloudX(await look(page));
    await page.waitForTimeout(300);
    assert.equal(cloudX(await look(page)), hiddenAt);
    await hide(false);
    await until(
      page,
      async () => cloudX(await look(page)) !== hiddenAt,
      "the clouds after the page shows",
    );
    const shown = cloudX(await look(page));
    assert.ok(shown > hiddenAt && shown - hiddenAt < 5, `from ${hiddenAt} to ${shown}`);

    // The launcher's own setting keeps it moving against the system's wish.
    await page.emulateMedia({ reducedMotion: "reduce" });
    await until(page, async () => (await look(page)).reduce, "the still picture again");
    await page.click('[data-nav="settings"]');
    assert.equal(await page.isChecked("#chk-background-animation"), false);
    await page.check("#chk-background-animation");
    await until(page, async () => (await look(page)).motionOn, "the setting's motion");
    // Behind the dialog the background holds still; it moves once the
    // dialog has gone.
    const behindDialog = cloudX(await look(page));
    await page.waitForTimeout(300);
    assert.equal(cloudX(await look(page)), behindDialog);
    await page.keyboard.press("Escape");
    await page.waitForSelector(".modal-card", { state: "detached" });
    state = await look(page);
    assert.equal(state.reduce, false);
    assert.ok(state.canvasShown && state.cloudsShown);
    const overridden = cloudX(state);
    await until(
      page,
      async () => cloudX(await look(page)) !== overridden,
      "the clouds under the setting",
    );

    // A resize makes the canvas fit the window again.
    await page.setViewportSize({ width: 1400, height: 800 });
    await until(page, async () => (await look(page)).canvasSize[0] === 1444, "the resized canvas");
    assert.deepEqual((await look(page)).canvasSize, [1444, 844]);
    assert.deepEqual(errors, []);
  });
});

describe("the launcher's animation setting off", () => {
  it("leaves no endless animation running and stops the frame loop, as reduced motion does", async (t) => {
    const opened = await openLauncher(t, session.browser, {
      scenario: { settings: { background_animation: false } },
      beforeLoad: countFrames,
    });
    if (!opened) return;
    const { page, errors } = opened;
    await until(page, async () => (await look(page)).reduce, "the still picture");
    // The entry animations are not endless; nothing else may run.
    const endless = () => runningEndless(page);
    assert.deepEqual(await endless(), []);
    const frames = await page.evaluate(() => window.__frames);
    await page.waitForTimeout(500);
    assert.equal(await page.evaluate(() => window.__frames), frames, "the frame loop still runs");
    const state = await look(page);
    assert.equal(state.canvasShown, false);
    assert.equal(state.riftOpacity, "0.35");

    // Turned on again in the settings: once the dialog has gone, the loop
    // and the star glows run.
    await page.click('[data-nav="settings"]');
    await page.check("#chk-background-animation");
    await page.keyboard.press("Escape");
    await page.waitForSelector(".modal-card", { state: "detached" });
    await until(page, async () => (await endless()).length > 0, "the star glows");
    await until(
      page,
      async () => (await page.evaluate(() => window.__frames)) > frames + 5,
      "the frame loop",
    );
    assert.deepEqual(errors, []);
  });
});

describe("while the game runs", () => {
  it("holds the frame loop and the endless animations, and goes on when the game ends", async (t) => {
    const opened = await openLauncher(t, session.browser, {
      scenario: { installed: true, gameRunPolls: 30 },
      beforeLoad: countFrames,
    });
    if (!opened) return;
    const { page, errors } = opened;
    const frames = () => page.evaluate(() => window.__frames);
    const held = () => page.evaluate(() => document.body.classList.contains("background-held"));
    const endless = async () => (await runningEndless(page)).length;
    await page.waitForSelector("#play-action-btn:not([disabled])");
    await page.click("#play-action-btn");
    await until(page, held, "the held background");
    assert.equal(await endless(), 0);
    // One frame may already be asked for when the hold comes.
    await page.waitForTimeout(100);
    const stopped = await frames();
    await page.waitForTimeout(500);
    assert.equal(await frames(), stopped, "the frame loop still runs");
    assert.equal((await look(page)).reduce, false, "held, not the still picture");

    await until(page, async () => !(await held()), "the game's exit");
    await until(page, async () => (await frames()) > stopped + 5, "the frame loop again");
    assert.deepEqual(errors, []);
  });
});
