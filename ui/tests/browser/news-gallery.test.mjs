import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import {
  activeCarouselDot,
  CAROUSEL_TURN_MS,
  CLOCK_START,
  dataLoaded,
  launchBrowser,
  openLauncher,
  screenshotPath,
  text,
  until,
} from "./support/harness.mjs";

let session;
before(async () => (session = await launchBrowser()));
after(() => session.close());

const TURN_MS = CAROUSEL_TURN_MS;
const START = CLOCK_START;
const activeDot = activeCarouselDot;
const featuredId = (page) => page.getAttribute(".news-card.featured", "data-news-id");
const loaded = dataLoaded;

describe("news and gallery", () => {
  it("turns the carousel every 7 s unless the pointer rests on it or an article is open", async (t) => {
    const opened = await openLauncher(t, session.browser, {
      // The page's timers run on a controlled clock, so a turn is a step of
      // the clock and not seven seconds of waiting.
      beforeLoad: async (page) => {
        // The installed clock runs until it is paused, and pausing cannot go
        // back: leave room for a slow machine between the two calls.
        await page.clock.install({ time: START });
        await page.clock.pauseAt(START + 60_000);
      },
    });
    const { page, calls, errors, native } = opened;
    await loaded(page, calls);
    await page.mouse.move(1000, 120);
    // The scripted side sends no news, so the built-in five stay.
    const count = await page.locator(".carousel-dot").count();
    if (native) assert.equal(count, 5);
    assert.ok(count >= 2, "news to turn");
    assert.equal(await page.locator(".news-card").count(), Math.min(3, count));
    assert.equal(await activeDot(page), 0);
    assert.equal(
      await page.getAttribute(`[data-carousel-dot="${count - 1}"]`, "aria-label"),
      `Новость ${count}`,
    );
    await page.screenshot({
      path: screenshotPath("news-panel.png"),
      clip: await page.locator("#news-panel").boundingBox(),
    });

    await page.clock.runFor(TURN_MS);
    await until(page, async () => (await activeDot(page)) === 1, "the first turn");
    const id = await featuredId(page);
    const cardTitle = await text(page, ".news-card.featured .news-card-title");

    await page.hover("#news-panel");
    await page.clock.runFor(TURN_MS * 2);
    assert.equal(await activeDot(page), 1);
    await page.mouse.move(1000, 120);
    await page.clock.runFor(TURN_MS);
    await until(
      page,
      async () => (await activeDot(page)) === 2 % count,
      "the turn after the pointer left",
    );

    // The article of a card: its heading, list and inline marks.
    await page.click(`.news-card[data-news-id="${id}"]`);
    await page.waitForSelector(".modal-card[aria-labelledby=modal-news-title]");
    const article = await page.evaluate(() => {
      const body = document.querySelector(".modal-body");
      return {
        title: document.querySelector("#modal-news-title").textContent,
        date: document.querySelector(".modal-date").textContent,
        heading: body.querySelector("h3")?.textContent,
        items: body.querySelectorAll("ul > li").length,
        strong: body.querySelectorAll("strong").length,
        em: body.querySelectorAll("em").length,
        hero: document.querySelector(".modal-hero-img")?.getAttribute("alt"),
      };
    });
    assert.equal(article.title, cardTitle);
    if (native) {
      assert.equal(article.title, "Новая героиня: Ильса, Хранительница Звёздного Кольца");
      assert.equal(article.date, "2026-10-28");
      assert.equal(article.heading, "Ильса из Верхнего Шпиля");
      assert.equal(article.items, 3);
      assert.ok(article.strong >= 2 && article.em >= 1, JSON.stringify(article));
      assert.equal(article.hero, article.title);
    }
    await page.screenshot({ path: screenshotPath("news-article.png") });
    await page.clock.runFor(TURN_MS);
    assert.equal(await activeDot(page), 2 % count);

    await page.keyboard.press("Escape");
    await page.waitForSelector(".modal-card", { state: "detached" });
    await page.mouse.move(1000, 120);
    // Closed from the keyboard, the focus is back on its card: the carousel
    // holds until the focus leaves the panel.
    await page.clock.runFor(TURN_MS);
    assert.equal(await activeDot(page), 2 % count);
    await page.focus("#account-chip-btn");
    await page.clock.runFor(TURN_MS);
    await until(
      page,
      async () => (await activeDot(page)) === 3 % count,
      "the turn after the article closed",
    );

    // Arrows and dots wrap at both ends.
    await page.click(`[data-carousel-dot="${count - 1}"]`);
    await page.click("#news-next-btn");
    assert.equal(await activeDot(page), 0);
    await page.click("#news-prev-btn");
    assert.equal(await activeDot(page), count - 1);
    await page.click("#news-side-next-btn");
    assert.equal(await activeDot(page), 0);
    assert.deepEqual(errors, []);
  });

  it("shows the ten built-in artworks after a failed fetch, with the lightbox and its counter", async (t) => {
    const opened = await openLauncher(t, session.browser, {
      scenario: { galleryFails: true },
      realOk: true,
    });
    const { page, calls, native } = opened;
    await loaded(page, calls);
    await page.click('[data-nav="gallery"]');
    await page.waitForSelector(".gallery-grid");
    const count = await page.locator(".gallery-item-btn").count();
    if (native) assert.equal(count, 10);
    const lastTitle = await text(page, ".gallery-item-btn:last-child .gallery-item-title");
    // The name holds the visible title and subtitle, then the place.
    assert.equal(
      await page.getAttribute(".gallery-item-btn >> nth=0", "aria-label"),
      `${await text(page, ".gallery-item-btn:first-child .gallery-item-title")} ${await text(page, ".gallery-item-btn:first-child .gallery-item-sub")} (1 / ${count})`,
    );
    await page.screenshot({ path: screenshotPath("gallery-grid.png") });

    await page.click(".gallery-item-btn >> nth=0");
    await page.waitForSelector(".gallery-lightbox-card");
    assert.equal(await text(page, "#gallery-counter"), `1 / ${count}`);
    // The focus goes into the lightbox, on its next button.
    assert.equal(await page.evaluate(() => document.activeElement?.id), "gallery-next-btn");
    await page.keyboard.press("ArrowLeft");
    await until(
      page,
      async () => (await text(page, "#gallery-counter")) === `${count} / ${count}`,
      "the last artwork",
    );
    assert.equal(await text(page, "#gallery-lightbox-title"), lastTitle);
    assert.equal(await page.getAttribute(".gallery-lightbox-img", "alt"), lastTitle);
    await page.keyboard.press("ArrowRight");
    assert.equal(await text(page, "#gallery-counter"), `1 / ${count}`);
    await page.click("#gallery-next-btn");
    assert.equal(await text(page, "#gallery-counter"), `2 / ${count}`);
    assert.equal(await page.evaluate(() => document.activeElement?.id), "gallery-next-btn");
    await page.waitForFunction(() => document.querySelector(".gallery-lightbox-img")?.complete);
    await page.screenshot({ path: screenshotPath("gallery-lightbox.png") });

    // Back to the grid, then Escape closes the gallery.
    await page.click("#gallery-back-btn");
    await page.waitForSelector(".gallery-grid");
    await page.click(".gallery-item-btn >> nth=2");
    await page.keyboard.press("Escape");
    await page.waitForSelector(".gallery-grid");
    await page.keyboard.press("Escape");
    await page.waitForSelector(".modal-card", { state: "detached" });
    if (native) {
      assert.equal(
        await page.evaluate(() => localStorage.getItem("varnis_launcher_gallery_cache_v2")),
        null,
      );
    }
  });

  it("keeps received news for the next start, when the fetch fails", async (t) => {
    const news = [
      {
        id: "heroine-mirra",
        date: "2026-12-01",
        title: "Мирра вернулась",
        titleEn: null,
        image: "/assets/news/heroine-mirra.png",
        body_md: "### Снова\n- **да**",
        body_md_en: null,
        url: null,
      },
      {
        id: "fresh",
        date: "2026-12-02",
        title: "Свежая новость",
        titleEn: "Fresh news",
        image: "",
        body_md: "Текст",
        body_md_en: null,
        url: null,
      },
    ];
    const opened = await openLauncher(t, session.browser, {
      scenario: { news, settings: { lang: "en" } },
    });
    if (!opened) return;
    const { page, native } = opened;
    await until(
      page,
      async () => (await page.locator(".news-card").count()) === 2,
      "the received news",
    );
    // The first item lends the built-in item's English title.
    assert.deepEqual(await page.locator(".news-card-title").allInnerTexts(), [
      "New heroine: Mirra, Herald of the Storm",
      "Fresh news",
    ]);
    assert.equal(await page.locator(".carousel-dot").count(), 2);
    const cached = JSON.parse(
      await page.evaluate(() => localStorage.getItem("varnis_launcher_news_cache_v2")),
    );
    assert.deepEqual(
      cached.map((item) => item.id),
      ["heroine-mirra", "fresh"],
    );

    native.scenario.newsFails = true;
    native.scenario.news = [];
    await page.reload();
    await until(
      page,
      async () => native.calls.filter((call) => call.command === "fetch_remote_news").length === 2,
      "the second fetch",
    );
    await until(
      page,
      async () => (await page.locator(".news-card").count()) === 2,
      "the cached news",
    );
    assert.deepEqual(await page.locator(".news-card-title").allInnerTexts(), [
      "New heroine: Mirra, Herald of the Storm",
      "Fresh news",
    ]);
  });
});
