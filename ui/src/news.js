// News panel with its carousel, the feed step of the data load, and the
// article dialog.
import { invoke } from "./bridge.js";
import { isEnglish, translate } from "./i18n.js";
import { attrs, cornerOrnaments, escapeHtml, ORNAMENTS } from "./markup.js";
import { FALLBACK_NEWS } from "./content.js";
import { NEWS_CACHE_KEY, readCachedList, uiState, writeCachedList } from "./state.js";
import { render } from "./render.js";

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

// Inline marks, each pair matched with the shortest text between.
function inlineMarks(text) {
  return text
    .replace(/\*\*(.+?)\*\*/g, "<strong>$1</strong>")
    .replace(/\*(.+?)\*/g, "<em>$1</em>")
    .replace(/`(.+?)`/g, "<code>$1</code>");
}

// The article bodies' small markdown subset; the text is escaped first, so
// any markup in it stays text.
export function markdownToHtml(markdown) {
  const out = [];
  let listOpen = false;
  const closeList = () => {
    if (listOpen) out.push("</ul>");
    listOpen = false;
  };
  for (const raw of escapeHtml(markdown).trim().split("\n")) {
    const line = raw.trim();
    const heading = /^#{2,3} +(.*)$/.exec(line);
    if (line === "") {
      closeList();
    } else if (heading) {
      closeList();
      out.push(`<h3>${inlineMarks(heading[1].trim())}</h3>`);
    } else if (line.startsWith("- ")) {
      if (!listOpen) out.push("<ul>");
      listOpen = true;
      out.push(`<li>${inlineMarks(line.slice(2))}</li>`);
    } else {
      closeList();
      out.push(`<p>${inlineMarks(line)}</p>`);
    }
  }
  closeList();
  return out.join("");
}

function shownBody(item) {
  return isEnglish() && item?.body_md_en ? item.body_md_en : (item?.body_md ?? "");
}

// The first fallback item with the same id, or whose image ends with the
// received image, lends its English texts where the feed has none.
export function mergeWithFallback(item, fallback, englishFields) {
  const match = fallback.find(
    (candidate) =>
      candidate.id === item.id || (item.image && String(candidate.image ?? "").endsWith(String(item.image))),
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

export function newsPanelMarkup(state, enterClasses) {
  const title = translate("news.title");
  const cards = visibleNews(state)
    .map(({ item, featured }) => {
      const shown = shownText(item, "title");
      const image = imageAddress(item.image);
      return `<button type="button" class="news-card${featured ? " featured" : ""}"${attrs({ "data-news-id": item.id })}>
  <span class="news-card-thumb-wrap">${image ? `<img class="news-card-thumb"${attrs({ src: image, alt: shown })} draggable="false">` : ""}</span>
  <span class="news-card-title">${escapeHtml(shown)}</span>
  <img class="news-card-divider" src="${ORNAMENTS.divider}" alt="" aria-hidden="true" draggable="false">
</button>`;
    })
    .join("");
  const current = currentPage(state);
  const dots = Array.from({ length: pageCount(state) }, (_, index) => {
    const label = translate("news.page", { index: index + 1 });
    return `<button type="button" role="tab" class="carousel-dot${index === current ? " active" : ""}" data-carousel-dot="${index}"${attrs({
      "aria-label": label,
      "aria-selected": index === current ? "true" : "false",
    })}></button>`;
  }).join("");
  const prev = translate("news.prev");
  const next = translate("news.next");
  return `<section id="news-panel" class="glass-panel news-zone${enterClasses}" aria-label="${escapeHtml(title)}">
  ${cornerOrnaments()}
  <div class="news-header"><img class="news-header-star" src="${ORNAMENTS.star}" alt="" aria-hidden="true" draggable="false"><h2 class="news-header-title">${escapeHtml(title)}</h2></div>
  <div class="news-carousel-wrap">
    <div class="news-cards-grid">${cards}</div>
    <button type="button" id="news-side-next-btn" class="news-side-next"${attrs({ title: next, "aria-label": next })}>▸</button>
  </div>
  <div class="news-footer">
    <button type="button" id="news-prev-btn" class="carousel-arrow"${attrs({ title: prev, "aria-label": prev })}>‹</button>
    <div class="carousel-dots" role="tablist" aria-label="${escapeHtml(title)}">${dots}</div>
    <button type="button" id="news-next-btn" class="carousel-arrow"${attrs({ title: next, "aria-label": next })}>›</button>
  </div>
</section>`;
}

function turnCarousel(step) {
  const pages = pageCount(uiState);
  uiState.carouselIndex = (((uiState.carouselIndex + step) % pages) + pages) % pages;
  render();
}

function openArticle(id) {
  const item = uiState.news.find((candidate) => String(candidate.id) === id);
  if (!item) return;
  uiState.selectedNews = item;
  uiState.infoModal = null;
  uiState.selectedGalleryItem = null;
  uiState.gearMenuOpen = false;
  render();
}

let pointerOverNews = false;

export function bindNewsPanel(root) {
  const panel = root.querySelector("#news-panel");
  if (!panel) return;
  panel.querySelector("#news-prev-btn")?.addEventListener("click", () => turnCarousel(-1));
  panel.querySelector("#news-next-btn")?.addEventListener("click", () => turnCarousel(1));
  panel.querySelector("#news-side-next-btn")?.addEventListener("click", () => turnCarousel(1));
  for (const dot of panel.querySelectorAll("[data-carousel-dot]")) {
    dot.addEventListener("click", () => {
      uiState.carouselIndex = Number(dot.dataset.carouselDot);
      render();
    });
  }
  for (const card of panel.querySelectorAll(".news-card[data-news-id]")) {
    card.addEventListener("click", () => openArticle(card.dataset.newsId));
  }
}

let carouselTimer = null;

// A tick turns the carousel only while nobody is looking at something else:
// no pointer on the panel, no dialog, a visible page.
export function carouselMayTurn(state, pointerOver, hidden) {
  const dialogShown = state.selectedNews || state.infoModal || state.selectedGalleryItem || state.crashPrompt;
  return !pointerOver && !dialogShown && !hidden;
}

// Whether the pointer is over the news panel, from whatever it moves onto:
// every render makes a new panel, and one covered by a dialog that has just
// opened never sees its own leave event.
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
    if (!carouselMayTurn(uiState, pointerOverNews, document.hidden)) return;
    uiState.carouselIndex = (uiState.carouselIndex + 1) % pageCount(uiState);
    render();
  }, intervalMs);
}

export async function loadNews(state = uiState) {
  let reply;
  try {
    reply = await invoke("fetch_remote_news", {});
  } catch {
    const cached = readCachedList(NEWS_CACHE_KEY);
    if (cached) state.news = cached;
    return;
  }
  if (reply?.offline === true) state.cdnOffline = true;
  const items = Array.isArray(reply?.items) ? reply.items : [];
  if (items.length === 0) return;
  state.news = items.map((item) => mergeWithFallback(item, FALLBACK_NEWS, ["titleEn", "body_md_en"]));
  state.carouselIndex %= state.news.length;
  writeCachedList(NEWS_CACHE_KEY, state.news);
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
    hero: image ? `<img class="modal-hero-img"${attrs({ src: image, alt: title })} draggable="false">` : "",
    body: markdownToHtml(shownBody(item)),
  };
}

