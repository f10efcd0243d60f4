// The gallery feed step of the data load, the gallery grid and its lightbox.
import { html, nothing } from "lit-html";
import { repeat } from "lit-html/directives/repeat.js";
import { invoke } from "./bridge.js";
import { translate } from "./i18n.js";
import { FALLBACK_GALLERY } from "./content.js";
import { GALLERY_CACHE_KEY, readCachedList, update, writeCachedList } from "./state.js";
import { imageAddress, mergeWithFallback, shownText } from "./news.js";

// The gallery step of the data load: the feed's reply as the change it
// makes to the state record.
export async function loadGallery() {
  let reply;
  try {
    reply = await invoke("fetch_remote_gallery", {});
  } catch {
    const gallery = readCachedList(GALLERY_CACHE_KEY) ?? FALLBACK_GALLERY.slice();
    return (state) => {
      state.gallery = gallery;
    };
  }
  const items = Array.isArray(reply?.items) ? reply.items : [];
  const gallery = items.map((item) =>
    mergeWithFallback(item, FALLBACK_GALLERY, ["titleEn", "subtitleEn"]),
  );
  if (gallery.length > 0) writeCachedList(GALLERY_CACHE_KEY, gallery);
  return (state) => {
    if (reply?.offline === true) state.cdnOffline = true;
    if (gallery.length > 0) state.gallery = gallery;
  };
}

// The selected item's place in the list; a later feed reply may have
// replaced the item it was taken from, so an equal id counts as well.
export function galleryPosition(state) {
  const selected = state.selectedGalleryItem;
  if (!selected) return -1;
  const same = state.gallery.indexOf(selected);
  return same >= 0 ? same : state.gallery.findIndex((item) => item.id === selected.id);
}

export function galleryCounter(state) {
  const position = galleryPosition(state);
  return `${position < 0 ? 1 : position + 1} / ${Math.max(1, state.gallery.length)}`;
}

// Next (+1) or previous (-1) artwork in the lightbox, wrapping at both ends.
export function showAdjacentGalleryItem(step) {
  update((state) => {
    const list = state.gallery;
    if (!state.selectedGalleryItem || list.length === 0) return false;
    const position = Math.max(0, galleryPosition(state));
    state.selectedGalleryItem = list[(position + step + list.length) % list.length];
  });
}

// The button's name holds the caption's visible words in their order (so
// that a voice command naming what is seen finds the button) and then the
// item's place in the list. The space between the caption's two lines is
// not drawn (they are flex items) but keeps their words apart in the text.
export function galleryItemName(title, subtitle, index, count) {
  const words = subtitle ? `${title} ${subtitle}` : title;
  return `${words} (${index + 1} / ${count})`;
}

function gridItem(item, index, count) {
  const title = shownText(item, "title");
  const subtitle = shownText(item, "subtitle");
  const image = imageAddress(item.image);
  return html`<button
    type="button"
    class="gallery-item-btn"
    data-gallery-id=${item.id ?? nothing}
    data-gallery-index=${index}
    aria-label=${galleryItemName(title, subtitle, index, count)}
    @click=${() => update({ selectedGalleryItem: item })}
  >
      ${
        image
          ? html`<img
            class="gallery-item-img"
            src=${image}
            alt=${title}
            draggable="false"
          />`
          : html`<span
            class="gallery-item-img"
            aria-hidden="true"
          ></span>`
      }
      <span class="gallery-item-caption"><span class="gallery-item-title">${title}</span> <span class="gallery-item-sub">${subtitle}</span></span>
    </button>`;
}

// Keyed by id: a feed reply that reorders the list moves the focused item's
// button with it instead of giving it another item.
function gridView(state) {
  const count = state.gallery.length;
  const items = repeat(
    state.gallery,
    (item, index) => item.id ?? `#${index}`,
    (item, index) => gridItem(item, index, count),
  );
  return html`<div class="gallery-grid">${items}</div>`;
}

export function galleryDialog(state) {
  return {
    role: "dialog",
    title: translate("placeholder.galleryTitle"),
    titleId: "modal-info-title",
    subtitle: translate("placeholder.gallerySubtitle"),
    closeId: "modal-close-btn",
    cardClass: "gallery-card",
    divider: true,
    body: gridView(state),
  };
}

export function closeLightbox() {
  update({ selectedGalleryItem: null, infoModal: "gallery" });
}

export function lightboxDialog(state) {
  const item = state.selectedGalleryItem;
  const title = shownText(item, "title");
  const image = imageAddress(item.image);
  const prev = translate("placeholder.galleryPrev");
  const next = translate("placeholder.galleryNext");
  return {
    role: "dialog",
    title,
    titleId: "gallery-lightbox-title",
    subtitle: shownText(item, "subtitle"),
    closeId: "modal-close-btn",
    cardClass: "gallery-lightbox-card",
    divider: false,
    body: html`<div class="gallery-lightbox-stage">${
      image
        ? html`<img
          class="gallery-lightbox-img"
          src=${image}
          alt=${title}
          draggable="false"
        />`
        : nothing
    }</div>
      <div class="gallery-lightbox-footer">
        <button
          type="button"
          id="gallery-back-btn"
          class="celestial-action-btn"
          @click=${closeLightbox}
        >← ${translate("placeholder.galleryBack")}</button>
        <div class="gallery-lightbox-nav">
          <button
            type="button"
            id="gallery-prev-btn"
            class="gallery-nav-btn"
            title=${prev}
            aria-label=${prev}
            @click=${() => showAdjacentGalleryItem(-1)}
          >←</button>
          <span id="gallery-counter" class="gallery-counter-pill">${galleryCounter(state)}</span>
          <button
            type="button"
            id="gallery-next-btn"
            class="gallery-nav-btn"
            title=${next}
            aria-label=${next}
            @click=${() => showAdjacentGalleryItem(1)}
          >→</button>
        </div>
      </div>`,
  };
}
