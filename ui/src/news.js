// News panel with its carousel, the feed step of the data load, and the
// article dialog.
import { html, nothing } from "lit-html";
import { repeat } from "lit-html/directives/repeat.js";
import { invoke } from "./bridge.js";
import { isEnglish, translate } from "./i18n.js";
import { cornerOrnaments, ornamentImage, ORNAMENTS } from "./markup.js";
import { FALLBACK_NEWS } from "./content.js";
import { NEWS_CACHE_KEY, readCachedList, update, uiState, writeCachedList } from "./state.js";
import { reducedMotionInEffect } from "./motion.js";

export function imageAddress(reference) {
  if (!reference) return "";
  const text = String(reference);
  if (/^(https?:\/\/|\/assets\/|data:image\/)/.test(text)) return text;
  return `/assets/${text.replace(/^\/+/, "")}`;
}

export function shownText(item, field) {
  const english = item?.[`${field}En`];
  return isEnglish() && english ? english : (item?.[field] ?? "");
}

const INLINE_MARKS = [
  { pattern: /\*\*(.+?)\*\*/, wrap: (inner) => html`<strong>${inner}</strong>` },
  { pattern: /\*(.+?)\*/, wrap: (inner) => html`<em>${inner}</em>` },
  { pattern: /`(.+?)`/, wrap: (inner) => html`<code>${inner}</code>` },
];

// Inline marks, each pair matched with the shortest text between; bold
// first, then italics, then code, each inside what the earlier ones left.
function inlineMarks(text, level = 0) {
  if (level >= INLINE_MARKS.length) return text;
  const { pattern, wrap } = INLINE_MARKS[level];
  const parts = [];
  let rest = text;
  for (let match = pattern.exec(rest); match; match = pattern.exec(rest)) {
    if (match.index > 0) parts.push(inlineMarks(rest.slice(0, match.index), level + 1));
    parts.push(wrap(inlineMarks(match[1], level + 1)));
    rest = rest.slice(match.index + match[0].length);
  }
  if (rest) parts.push(inlineMarks(rest, level + 1));
  return parts;
}

// The article bodies' small markdown subset, as templates: the feed's text
// only ever becomes text nodes.
export function markdownView(markdown) {
  const out = [];
  let list = null;
  const closeList = () => {
    if (list) out.push(html`<ul>${list}</ul>`);
    list = null;
  };
  for (const raw of String(markdown ?? "")
    .trim()
    .split("\n")) {
    const line = raw.trim();
    const heading = /^#{2,3} +(.*)$/.exec(line);
    if (line === "") {
      closeList();
    } else if (heading) {
      closeList();
      out.push(html`<h3>${inlineMarks(heading[1].trim())}</h3>`);
    } else if (line.startsWith("- ")) {
      list ??= [];
      list.push(html`<li>${inlineMarks(line.slice(2))}</li>`);
    } else {
      closeList();
      out.push(html`<p>${inlineMarks(line)}</p>`);
    }
  }
  closeList();
  return out;
}

function shownBody(item) {
  return isEnglish() && item?.body_md_en ? item.body_md_en : (item?.body_md ?? "");
}

// The first fallback item with the same id, or whose image ends with the
// received image, lends its English texts where the feed has none.
export function mergeWithFallback(item, fallback, englishFields) {
  const match = fallback.find(
    (candidate) =>
      candidate.id === item.id ||
      (item.image && String(candidate.image ?? "").endsWith(String(item.image))),
  );
  const merged = { ...item };
  for (const field of englishFields) {
    if (!merged[field] && match?.[field]) merged[field] = match[field];
  }
  merged.image = imageAddress(item.image);
  return merged;
}

export function pageCount(state) {
  return Math.max(1, state.news.length);
}

export function currentPage(state) {
  return ((state.carouselIndex % pageCount(state)) + pageCount(state)) % pageCount(state);
}

export function featuredNewsItem(state) {
  return state.news[currentPage(state)] ?? state.news[0] ?? null;
}

export function visibleNews(state) {
  const count = state.news.length;
  if (count === 0) return [];
  const current = currentPage(state);
  if (count <= 3) return state.news.map((item, index) => ({ item, featured: index === current }));
  const start = Math.min(Math.max(0, current - 1), count - 3);
  return state.news
    .slice(start, start + 3)
    .map((item, offset) => ({ item, featured: start + offset === current }));
}

function openArticle(item) {
  update({ selectedNews: item, infoModal: null, selectedGalleryItem: null, gearMenuOpen: false });
}

function turnCarousel(step) {
  update((state) => {
    const pages = pageCount(state);
    state.carouselIndex = (((state.carouselIndex + step) % pages) + pages) % pages;
  });
}

function newsCard(item, featured) {
  const shown = shownText(item, "title");
  const image = imageAddress(item.image);
  return html`<button
    type="button"
    class="news-card${featured ? " featured" : ""}"
    data-news-id=${item.id ?? nothing}
    @click=${() => openArticle(item)}
  >
    <span class="news-card-thumb-wrap">${
      image
        ? html`<img
          class="news-card-thumb"
          src=${image}
          alt=${shown}
          draggable="false"
        />`
        : nothing
    }</span>
    <span class="news-card-title">${shown}</span>
    ${ornamentImage("news-card-divider", ORNAMENTS.divider)}
  </button>`;
}

export function newsPanelView(state, enterClasses) {
  const title = translate("news.title");
  const current = currentPage(state);
  const dots = Array.from({ length: pageCount(state) }, (_, index) => {
    const label = translate("news.page", { index: index + 1 });
    return html`<button
      type="button"
      role="tab"
      class="carousel-dot${index === current ? " active" : ""}"
      data-carousel-dot=${index}
      aria-label=${label}
      aria-selected=${index === current ? "true" : "false"}
      @click=${() => update({ carouselIndex: index })}
    ></button>`;
  });
  const prev = translate("news.prev");
  const next = translate("news.next");
  return html`<section
    id="news-panel"
    class="glass-panel news-zone${enterClasses}"
    aria-label=${title}
  >
    ${cornerOrnaments()}
    <div class="news-header">${ornamentImage("news-header-star", ORNAMENTS.star)}<h2 class="news-header-title">${title}</h2></div>
    <div class="news-carousel-wrap">
      <div class="news-cards-grid">${repeat(
        visibleNews(state),
        ({ item }, index) => item.id ?? `#${index}`,
        ({ item, featured }) => newsCard(item, featured),
      )}</div>
      <button
        type="button"
        id="news-side-next-btn"
        class="news-side-next"
        title=${next}
        aria-label=${next}
        @click=${() => turnCarousel(1)}
      >▸</button>
    </div>
    <div class="news-footer">
      <button
        type="button"
        id="news-prev-btn"
        class="carousel-arrow"
        title=${prev}
        aria-label=${prev}
        @click=${() => turnCarousel(-1)}
      >‹</button>
      <div class="carousel-dots" role="tablist" aria-label=${title}>${dots}</div>
      <button
        type="button"
        id="news-next-btn"
        class="carousel-arrow"
        title=${next}
        aria-label=${next}
        @click=${() => turnCarousel(1)}
      >›</button>
    </div>
  </section>`;
}

let pointerOverNews = false;

let carouselTimer = null;

// A tick turns the carousel only while nobody is looking at something else:
// no pointer and no keyboard focus on the panel (a card that turns away
// under the focus would open another article), no dialog, a visible page,
// and not for a player who asked for still pictures.
export function carouselMayTurn(state, pointerOver, hidden, focusInside = false, reduced = false) {
  const dialogShown =
    state.selectedNews || state.infoModal || state.selectedGalleryItem || state.crashPrompt;
  return !pointerOver && !focusInside && !reduced && !dialogShown && !hidden;
}

// Keyboard focus only: a card or arrow clicked with the pointer keeps the
// focus after the pointer has gone, and the carousel turns again then.
function keyboardFocusInNewsPanel() {
  const active = document.activeElement;
  if (!active?.closest?.("#news-panel")) return false;
  try {
    return active.matches(":focus-visible");
  } catch {
    return true;
  }
}

// Whether the pointer is over the news panel, from whatever it moves onto:
// a panel covered by a dialog that has just opened never sees its own leave
// event.
function trackPointer(event) {
  pointerOverNews = !!event.target?.closest?.("#news-panel");
}

export function startCarouselTimer(intervalMs = 7000) {
  if (carouselTimer !== null) return;
  window.addEventListener("mouseover", trackPointer);
  window.addEventListener("mouseout", (event) => {
    if (!event.relatedTarget) pointerOverNews = false;
  });
  carouselTimer = setInterval(() => {
    const still = reducedMotionInEffect(uiState);
    if (
      !carouselMayTurn(uiState, pointerOverNews, document.hidden, keyboardFocusInNewsPanel(), still)
    )
      return;
    update((state) => {
      state.carouselIndex = (state.carouselIndex + 1) % pageCount(state);
    });
  }, intervalMs);
}

// The news step of the data load: the feed's reply as the change it makes
// to the state record.
export async function loadNews() {
  let reply;
  try {
    reply = await invoke("fetch_remote_news", {});
  } catch {
    const cached = readCachedList(NEWS_CACHE_KEY);
    return (state) => {
      if (cached) state.news = cached;
    };
  }
  const items = Array.isArray(reply?.items) ? reply.items : [];
  const news = items.map((item) =>
    mergeWithFallback(item, FALLBACK_NEWS, ["titleEn", "body_md_en"]),
  );
  if (news.length > 0) writeCachedList(NEWS_CACHE_KEY, news);
  return (state) => {
    if (reply?.offline === true) state.cdnOffline = true;
    if (news.length === 0) return;
    state.news = news;
    state.carouselIndex %= news.length;
  };
}

export function articleDialog(state) {
  const item = state.selectedNews;
  const title = shownText(item, "title");
  const image = imageAddress(item.image);
  return {
    role: "dialog",
    title,
    titleId: "modal-news-title",
    subtitle: item.date,
    closeId: "modal-close-btn",
    cardClass: "news-article-card",
    divider: true,
    hero: image
      ? html`<img class="modal-hero-img" src=${image} alt=${title} draggable="false" />`
      : nothing,
    body: markdownView(shownBody(item)),
  };
}
