// What a player who reads slowly, uses the keyboard or a screen reader gets:
// the status line's whole text, the focus kept where it was put while the
// carousel could turn and the lightbox's focus (axe-core's verdict on each
// view is in audit-pages and audit-dialogs).
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import * as harness from "./support/harness.mjs";

const { launchBrowser, openLauncher, text, until } = harness;
const TURN_MS = harness.CAROUSEL_TURN_MS;
const activeDot = harness.activeCarouselDot;
const loaded = harness.dataLoaded;

let session;
before(async () => (session = await launchBrowser()));
after(() => session.close());

const LONG_ERROR =
  "Контрольная сумма файла data/world.pak не совпадает с манифестом: ожидалось " +
  "9f2c4e0b8d7a61f35c2e94b0a7d18e6f, получено 0000000000000000000000000000000";

const focusedNewsId = (page) =>
  page.evaluate(() => document.activeElement?.getAttribute("data-news-id") ?? null);

// The page's timers run on a controlled clock: a turn is a step of the clock.
const controlledClock = async (page) => {
  await page.clock.install({ time: harness.CLOCK_START });
  await page.clock.pauseAt(harness.CLOCK_START + 60_000);
};

// The accessible name as the browser computes it for assistive technology.
async function accessibleName(page, selector) {
  const cdp = await page.context().newCDPSession(page);
  try {
    const { root } = await cdp.send("DOM.getDocument", { depth: 0 });
    const { nodeId } = await cdp.send("DOM.querySelector", { nodeId: root.nodeId, selector });
    const { nodes } = await cdp.send("Accessibility.getPartialAXTree", {
      nodeId,
      fetchRelatives: false,
    });
    return { name: nodes[0]?.name?.value ?? "", role: nodes[0]?.role?.value ?? "" };
  } finally {
    await cdp.detach();
  }
}

describe("the whole status text", () => {
  for (const [action, open] of [
    ["install", async (page) => page.click("#play-action-btn")],
    [
      "repair",
      async (page) => {
        await page.click("#launch-settings-btn");
        await page.click("#gear-repair-btn");
      },
    ],
  ]) {
    it(`shows a failed ${action}'s whole message in the tooltip and the accessible name`, async (t) => {
      const opened = await openLauncher(t, session.browser, {
        scenario: { installed: action === "repair", syncError: LONG_ERROR },
      });
      if (!opened) return;
      const { page, calls } = opened;
      await loaded(page, calls);
      await open(page);
      await until(page, async () => (await text(page, ".status-main")) === LONG_ERROR, "the error");
      assert.ok(await page.locator(".status-main.status-error").count());
      assert.equal(await text(page, "#play-action-btn"), "Обновить");
      // The line is cut on screen, the text is whole everywhere else.
      const cut = await page.evaluate(() => {
        const line = document.querySelector("#launch-status-line");
        return line.scrollWidth > line.clientWidth;
      });
      assert.ok(cut, "the message is longer than the line");
      assert.equal(await page.getAttribute("#launch-status-line", "title"), LONG_ERROR);
      assert.deepEqual(await accessibleName(page, "#launch-status-line"), {
        name: LONG_ERROR,
        role: "status",
      });
      assert.deepEqual(await accessibleName(page, ".progress-track"), {
        name: LONG_ERROR,
        role: "progressbar",
      });
    });
  }

  it("names the progress bar with the status line's text while it is not an error", async (t) => {
    const opened = await openLauncher(t, session.browser, {});
    const { page, calls } = opened;
    await loaded(page, calls);
    // The 200 ms poll may redraw the line between reads: the name and the
    // tooltip count only when read while the text stood still.
    const statusText = async () =>
      `${await text(page, ".status-main")}${await page.locator(".status-sub").textContent()}`;
    let whole, name, title;
    for (let tries = 1; ; tries++) {
      whole = await statusText();
      name = (await accessibleName(page, ".progress-track")).name;
      title = await page.getAttribute("#launch-status-line", "title");
      if ((await statusText()) === whole) break;
      assert.ok(tries < 50, "the status line never stood still");
    }
    assert.equal(name, whole);
    assert.equal(title, whole);
  });
});

describe("the focus and the carousel", () => {
  it("keeps the keyboard's news card through 10 s of turns and opens that one", async (t) => {
    const opened = await openLauncher(t, session.browser, { beforeLoad: controlledClock });
    const { page, calls, errors } = opened;
    await loaded(page, calls);
    await page.mouse.move(1000, 120);
    // Keyboard focus on the second card: Tab from the one before it.
    const cards = page.locator(".news-card");
    await cards.nth(0).focus();
    await page.keyboard.press("Tab");
    const chosen = await focusedNewsId(page);
    assert.ok(chosen, "a card has the focus");
    const chosenTitle = await text(page, `.news-card[data-news-id="${chosen}"] .news-card-title`);
    const dot = await activeDot(page);

    await page.clock.runFor(10_000);
    assert.equal(await focusedNewsId(page), chosen);
    assert.equal(await activeDot(page), dot, "no turn under the focus");
    await page.keyboard.press("Enter");
    await page.waitForSelector(".modal-card[aria-labelledby=modal-news-title]");
    assert.equal(await text(page, "#modal-news-title"), chosenTitle);

    // Closed again, the focus is back on the card and the carousel still
    // holds; once the focus has left the panel it turns again.
    await page.keyboard.press("Escape");
    await page.waitForSelector(".modal-card", { state: "detached" });
    assert.equal(await focusedNewsId(page), chosen);
    await page.clock.runFor(TURN_MS);
    assert.equal(await activeDot(page), dot);
    await page.focus("#account-chip-btn");
    await page.clock.runFor(TURN_MS);
    await until(page, async () => (await activeDot(page)) !== dot, "the turn after the focus left");
    assert.deepEqual(errors, []);
  });

  it("keeps each news card's element with its item when the carousel turns", async (t) => {
    // Only the presses turn it: a turn of its own between a look and a
    // press would move the item two cards.
    const opened = await openLauncher(t, session.browser, { beforeLoad: controlledClock });
    const { page, calls } = opened;
    await loaded(page, calls);
    const count = await page.locator(".carousel-dot").count();
    // The built-in news have five items; a content server may send fewer.
    if (count <= 3) {
      t.skip("no more news than cards");
      return;
    }
    const cardIds = () =>
      page.evaluate(() =>
        Array.from(document.querySelectorAll(".news-card"), (card) => card.dataset.newsId),
      );
    const [, id] = await cardIds();
    await page.evaluate((shown) => {
      document.querySelector(`.news-card[data-news-id="${shown}"]`).dataset.marked = shown;
    }, id);
    // Turned until the item has moved to another card: the element went
    // with it, and no other element took its id.
    for (let step = 0; step < count && (await cardIds()).indexOf(id) === 1; step += 1)
      await page.click("#news-next-btn");
    assert.equal((await cardIds()).indexOf(id), 0, "the item moved to the first card");
    const marked = await page.evaluate(() =>
      Array.from(document.querySelectorAll(".news-card[data-marked]"), (card) => [
        card.dataset.marked,
        card.getAttribute("data-news-id"),
      ]),
    );
    assert.deepEqual(marked, [[id, id]]);
  });

  for (const [name, options] of [
    ["the system asks for reduced motion", { reducedMotion: "reduce" }],
    [
      "the launcher's animation is off",
      { scenario: { settings: { background_animation: false } } },
    ],
  ]) {
    it(`holds the carousel still while ${name}`, async (t) => {
      const opened = await openLauncher(t, session.browser, {
        ...options,
        beforeLoad: controlledClock,
      });
      if (!opened) return;
      const { page, calls } = opened;
      await loaded(page, calls);
      await page.mouse.move(1000, 120);
      await page.clock.runFor(TURN_MS * 3);
      assert.equal(await activeDot(page), 0);
      // The player can still turn it by hand.
      await page.click("#news-next-btn");
      assert.equal(await activeDot(page), 1);
    });
  }

  it("focuses the lightbox's controls when it opens from the grid, and the item when it closes", async (t) => {
    const opened = await openLauncher(t, session.browser, {});
    const { page, calls } = opened;
    await loaded(page, calls);
    await page.click('[data-nav="gallery"]');
    await page.waitForSelector(".gallery-grid");
    const items = page.locator(".gallery-item-btn");
    const count = await items.count();
    const openedAt = Math.min(2, count - 1);
    const next = (openedAt + 1) % count;
    const nextId = await items.nth(next).getAttribute("data-gallery-id");
    await items.nth(openedAt).click();
    await page.waitForSelector(".gallery-lightbox-card");
    const focused = await page.evaluate(() => ({
      id: document.activeElement?.id,
      inside: !!document.activeElement?.closest(".gallery-lightbox-card"),
    }));
    assert.deepEqual(focused, { id: "gallery-next-btn", inside: true });
    await page.keyboard.press("Enter");
    assert.equal(await text(page, "#gallery-counter"), `${next + 1} / ${count}`);
    assert.equal(await page.evaluate(() => document.activeElement?.id), "gallery-next-btn");

    // Back in the grid, the focus is on the item the lightbox showed last.
    await page.keyboard.press("Escape");
    await page.waitForSelector(".gallery-lightbox-card", { state: "detached" });
    const back = await page.evaluate(() => document.activeElement?.getAttribute("data-gallery-id"));
    assert.equal(back, nextId);
  });
});
