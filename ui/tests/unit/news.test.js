import { markupOf } from "./support/dom.js";
import assert from "node:assert/strict";
import { afterEach, beforeEach, describe, it } from "node:test";
import { FALLBACK_GALLERY, FALLBACK_NEWS } from "../../src/content.js";
import { setLanguage } from "../../src/i18n.js";
import {
  carouselMayTurn,
  imageAddress,
  loadNews,
  markdownView,
  mergeWithFallback,
  newsPanelView,
  pageCount,
  shownText,
  visibleNews,
} from "../../src/news.js";
import { galleryCounter, loadGallery } from "../../src/gallery.js";
import {
  GALLERY_CACHE_KEY,
  initialState,
  NEWS_CACHE_KEY,
  readCachedList,
  writeCachedList,
} from "../../src/state.js";

const items = (count) =>
  Array.from({ length: count }, (_, i) => ({
    id: `n${i + 1}`,
    date: "2026-10-28",
    title: `T${i + 1}`,
    image: "",
  }));

// Web storage as the web view has it, with a switch to fail every write.
class MemoryStorage {
  constructor(entries = {}) {
    this.entries = new Map(Object.entries(entries));
    this.full = false;
    this.writes = 0;
  }
  getItem(key) {
    return this.entries.has(key) ? this.entries.get(key) : null;
  }
  setItem(key, value) {
    this.writes++;
    if (this.full) throw new DOMException("quota", "QuotaExceededError");
    this.entries.set(key, String(value));
  }
}

// The command bridge, answering each command by a table of replies or
// failures.
function installBridge(answers) {
  globalThis.window = {
    __VARNIS__: {
      invoke: async (command) => {
        const answer = answers[command];
        if (answer instanceof Error) throw answer.message;
        return structuredClone(answer);
      },
    },
  };
}

afterEach(() => {
  delete globalThis.window;
  delete globalThis.localStorage;
  setLanguage("ru");
});

describe("imageAddress", () => {
  it("maps references to addresses the page can show", () => {
    const cases = [
      ["news/a.jpg", "/assets/news/a.jpg"],
      ["//a.jpg", "/assets/a.jpg"],
      ["/assets/a.jpg", "/assets/a.jpg"],
      ["data:image/png;base64,AAAA", "data:image/png;base64,AAAA"],
      ["https://cdn.example/a.png", "https://cdn.example/a.png"],
      ["http://cdn.example/a.png", "http://cdn.example/a.png"],
      ["", ""],
      [null, ""],
      [undefined, ""],
      ["DATA:image/png;base64,AA", "/assets/DATA:image/png;base64,AA"],
    ];
    for (const [reference, address] of cases)
      assert.equal(imageAddress(reference), address, String(reference));
  });
});

describe("carousel", () => {
  it("shows three cards around the current item of five, and one dot per item", () => {
    const expected = [
      [["n1", "n2", "n3"], "n1"],
      [["n1", "n2", "n3"], "n2"],
      [["n2", "n3", "n4"], "n3"],
      [["n3", "n4", "n5"], "n4"],
      [["n3", "n4", "n5"], "n5"],
    ];
    const state = initialState();
    state.news = items(5);
    for (const [index, [ids, featured]] of expected.entries()) {
      state.carouselIndex = index;
      const cards = visibleNews(state);
      assert.deepEqual(
        cards.map((card) => card.item.id),
        ids,
        `index ${index}`,
      );
      assert.deepEqual(
        cards.filter((card) => card.featured).map((card) => card.item.id),
        [featured],
      );
      const markup = markupOf(newsPanelView(state, ""));
      assert.equal(markup.match(/data-carousel-dot=/g).length, 5);
      assert.match(markup, new RegExp(`class="carousel-dot active" data-carousel-dot="${index}"`));
    }
  });

  it("shows every item when there are three or fewer, and nothing for none", () => {
    const state = initialState();
    state.news = items(2);
    state.carouselIndex = 1;
    assert.deepEqual(
      visibleNews(state).map((card) => [card.item.id, card.featured]),
      [
        ["n1", false],
        ["n2", true],
      ],
    );
    const markup = markupOf(newsPanelView(state, ""));
    assert.equal(markup.match(/data-news-id=/g).length, 2);
    assert.equal(markup.match(/data-carousel-dot=/g).length, 2);
    state.news = [];
    assert.deepEqual(visibleNews(state), []);
    assert.equal(pageCount(state), 1);
  });

  it("reads the current page modulo the count, and turns only when nothing else is in front", () => {
    const state = initialState();
    state.news = items(5);
    state.carouselIndex = 7;
    assert.deepEqual(
      visibleNews(state).map((card) => card.item.id),
      ["n2", "n3", "n4"],
    );
    assert.equal(carouselMayTurn(state, false, false), true);
    assert.equal(carouselMayTurn(state, true, false), false);
    assert.equal(carouselMayTurn(state, false, true), false);
    for (const [field, value] of [
      ["selectedNews", state.news[0]],
      ["infoModal", "settings"],
      ["selectedGalleryItem", FALLBACK_GALLERY[0]],
      ["crashPrompt", true],
    ]) {
      assert.equal(carouselMayTurn({ ...state, [field]: value }, false, false), false, field);
    }
  });
});

describe("shown texts", () => {
  it("takes the English text only in English and only when it is not empty", () => {
    const item = { title: "Русский", titleEn: "English", subtitle: "Под", subtitleEn: "" };
    assert.equal(shownText(item, "title"), "Русский");
    setLanguage("en");
    assert.equal(shownText(item, "title"), "English");
    assert.equal(shownText(item, "subtitle"), "Под");
    assert.equal(shownText({ title: "Т", titleEn: null }, "title"), "Т");
  });
});

describe("merging received items with the fallback", () => {
  it("lends the fallback's English texts by id or by the end of the image", () => {
    const byId = mergeWithFallback(
      { id: "prologue", title: "Свой", titleEn: null, image: "news/x.png", body_md: "x", extra: 1 },
      FALLBACK_NEWS,
      ["titleEn", "body_md_en"],
    );
    assert.equal(byId.titleEn, FALLBACK_NEWS[2].titleEn);
    assert.equal(byId.body_md_en, FALLBACK_NEWS[2].body_md_en);
    assert.equal(byId.title, "Свой");
    assert.equal(byId.extra, 1);
    assert.equal(byId.image, "/assets/news/x.png");

    const byImage = mergeWithFallback(
      { id: "other", title: "Т", titleEn: "", image: "news/heroine-mirra.png" },
      FALLBACK_NEWS,
      ["titleEn", "body_md_en"],
    );
    assert.equal(byImage.titleEn, FALLBACK_NEWS[3].titleEn);

    const own = mergeWithFallback({ id: "prologue", title: "Т", titleEn: "Own" }, FALLBACK_NEWS, [
      "titleEn",
    ]);
    assert.equal(own.titleEn, "Own");
  });

  it("gives an item with an empty image and an unknown id no English text", () => {
    const merged = mergeWithFallback(
      { id: "nobody", title: "Т", titleEn: null, image: "" },
      FALLBACK_NEWS,
      ["titleEn", "body_md_en"],
    );
    assert.equal(merged.titleEn, null);
    assert.equal(merged.body_md_en, undefined);
    assert.equal(merged.image, "");
    setLanguage("en");
    assert.equal(shownText(merged, "title"), "Т");
  });
});

describe("web-storage cache", () => {
  it("counts only a non-empty JSON array", () => {
    globalThis.localStorage = new MemoryStorage({
      a: "[1]",
      empty: "[]",
      object: '{"0":1}',
      text: "not json",
      number: "3",
    });
    assert.deepEqual(readCachedList("a"), [1]);
    for (const key of ["empty", "object", "text", "number", "missing"])
      assert.equal(readCachedList(key), null, key);
  });

  it("ignores storage that is missing, unreadable or full", () => {
    assert.equal(readCachedList(NEWS_CACHE_KEY), null);
    writeCachedList(NEWS_CACHE_KEY, [1]);
    globalThis.localStorage = {
      getItem() {
        throw new Error("denied");
      },
    };
    assert.equal(readCachedList(NEWS_CACHE_KEY), null);
    const full = new MemoryStorage();
    full.full = true;
    globalThis.localStorage = full;
    writeCachedList(NEWS_CACHE_KEY, [1]);
    assert.equal(full.writes, 1);
    assert.equal(readCachedList(NEWS_CACHE_KEY), null);
  });
});

describe("news step of the data load", () => {
  let storage;
  beforeEach(() => {
    storage = new MemoryStorage();
    globalThis.localStorage = storage;
  });

  it("keeps the fallback news and writes nothing for a reply without items", async () => {
    installBridge({ fetch_remote_news: { items: [], offline: false } });
    const state = initialState();
    (await loadNews())(state);
    assert.deepEqual(state.news, FALLBACK_NEWS);
    assert.equal(storage.writes, 0);
    assert.equal(state.cdnOffline, false);
  });

  it("takes the received items merged, in their order, caches them and keeps the index in range", async () => {
    const received = [
      {
        id: "b",
        date: "1",
        title: "B",
        titleEn: null,
        image: "/assets/news/prologue.png",
        body_md: "b",
        body_md_en: null,
        url: null,
      },
      {
        id: "a",
        date: "2",
        title: "A",
        titleEn: "A en",
        image: "",
        body_md: "a",
        body_md_en: null,
        url: null,
      },
    ];
    installBridge({ fetch_remote_news: { items: received, offline: true } });
    const state = initialState();
    state.carouselIndex = 3;
    (await loadNews())(state);
    assert.deepEqual(
      state.news.map((item) => [item.id, item.titleEn]),
      [
        ["b", FALLBACK_NEWS[2].titleEn],
        ["a", "A en"],
      ],
    );
    assert.equal(state.carouselIndex, 1);
    assert.equal(state.cdnOffline, true);
    assert.deepEqual(JSON.parse(storage.getItem(NEWS_CACHE_KEY)), state.news);
  });

  it("falls back to a cached non-empty list on failure, else keeps the list", async () => {
    installBridge({
      fetch_remote_news: new Error("CDN недоступен, офлайн-кэш news.json отсутствует"),
    });
    const cached = [{ id: "c", date: "3", title: "C", image: "" }];
    for (const [value, expected] of [
      [JSON.stringify(cached), cached],
      ["[]", FALLBACK_NEWS],
      ["{}", FALLBACK_NEWS],
      [null, FALLBACK_NEWS],
    ]) {
      storage.entries.clear();
      if (value !== null) storage.entries.set(NEWS_CACHE_KEY, value);
      const state = initialState();
      (await loadNews())(state);
      assert.deepEqual(state.news, expected, String(value));
    }
  });
});

describe("gallery step of the data load", () => {
  it("shows the ten fallback items after a failure with no cache, else the cache", async () => {
    const storage = new MemoryStorage();
    globalThis.localStorage = storage;
    installBridge({
      fetch_remote_gallery: new Error("CDN недоступен, офлайн-кэш gallery.json отсутствует"),
    });
    const state = initialState();
    state.gallery = [];
    (await loadGallery())(state);
    assert.equal(state.gallery.length, 10);
    state.selectedGalleryItem = state.gallery[0];
    assert.equal(galleryCounter(state), "1 / 10");

    const cached = [{ id: "g", title: "G", subtitle: "S", image: "gallery/g.png" }];
    storage.entries.set(GALLERY_CACHE_KEY, JSON.stringify(cached));
    (await loadGallery())(state);
    assert.deepEqual(state.gallery, cached);
    assert.deepEqual(initialState().gallery, cached);
  });

  it("merges received items, caches them, and ignores a full storage", async () => {
    const storage = new MemoryStorage();
    storage.full = true;
    globalThis.localStorage = storage;
    installBridge({
      fetch_remote_gallery: {
        items: [
          {
            id: "keyart",
            title: "K",
            titleEn: null,
            subtitle: "S",
            subtitleEn: null,
            image: "bg/keyart.png",
          },
        ],
        offline: false,
      },
    });
    const state = initialState();
    (await loadGallery())(state);
    assert.equal(state.gallery.length, 1);
    assert.equal(state.gallery[0].titleEn, FALLBACK_GALLERY[4].titleEn);
    assert.equal(state.gallery[0].subtitleEn, FALLBACK_GALLERY[4].subtitleEn);
    assert.equal(state.gallery[0].image, "/assets/bg/keyart.png");
    assert.equal(storage.writes, 1);
  });

  it("counts an item that is no longer in the list as the first", () => {
    const state = initialState();
    state.selectedGalleryItem = { id: "gone" };
    assert.equal(galleryCounter(state), `1 / ${state.gallery.length}`);
    state.gallery = [];
    assert.equal(galleryCounter(state), "1 / 1");
  });
});

describe("built-in fallback content", () => {
  it("has five news items in their fixed order, each with bodies of the fixed form", () => {
    assert.deepEqual(
      FALLBACK_NEWS.map((item) => item.date),
      ["2026-10-28", "2026-10-28", "2026-11-01", "2026-10-29", "2026-10-27"],
    );
    for (const item of FALLBACK_NEWS) {
      assert.match(item.image, /^\/assets\/news\/[a-z-]+\.png$/);
      assert.equal(item.url, null);
      assert.ok(item.title && item.titleEn);
      for (const body of [item.body_md, item.body_md_en]) {
        const html = markupOf(markdownView(body));
        assert.ok(html.startsWith("<h3>"), item.id);
        assert.ok(html.includes("<p>") && html.includes("<ul><li>"), item.id);
        assert.ok(html.includes("<strong>") && html.includes("<em>"), item.id);
      }
    }
    assert.equal(FALLBACK_NEWS.filter((item) => item.body_md.includes("`")).length, 1);
    assert.equal(new Set(FALLBACK_NEWS.map((item) => item.image)).size, 5);
  });

  it("has ten gallery items on the fixed pictures", () => {
    assert.equal(FALLBACK_GALLERY.length, 10);
    const images = FALLBACK_GALLERY.map((item) => item.image);
    assert.equal(images[0], "/assets/gallery/ilsa-portrait.png");
    for (const image of images.slice(1, 4)) assert.match(image, /^\/assets\/gallery\//);
    assert.deepEqual(images.slice(4, 7), [
      "/assets/bg/keyart.png",
      "/assets/bg/layers/scene.png",
      "/assets/bg/layers/characters.png",
    ]);
    assert.deepEqual(
      images.slice(7),
      FALLBACK_NEWS.slice(2).map((item) => item.image),
    );
    for (const item of FALLBACK_GALLERY) {
      for (const field of ["id", "title", "titleEn", "subtitle", "subtitleEn"])
        assert.ok(item[field], `${item.id} ${field}`);
    }
  });
});
