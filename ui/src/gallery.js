// The gallery feed step of the data load, and the gallery dialogs.
import { invoke } from "./bridge.js";
import { translate } from "./i18n.js";
import { attrs } from "./markup.js";
import { FALLBACK_GALLERY } from "./content.js";
import { GALLERY_CACHE_KEY, readCachedList, uiState, writeCachedList } from "./state.js";
import { imageAddress, mergeWithFallback, shownText } from "./news.js";
import { render } from "./render.js";

export async function loadGallery() {
  let reply;
  try {
    reply = await invoke("fetch_remote_gallery", {});
  } catch {
    uiState.gallery = readCachedList(GALLERY_CACHE_KEY) ?? FALLBACK_GALLERY.slice();
    return;
  }
  if (reply?.offline === true) uiState.cdnOffline = true;
  const items = Array.isArray(reply?.items) ? reply.items : [];
  if (items.length === 0) return;
  uiState.gallery = items.map((item) => mergeWithFallback(item, FALLBACK_GALLERY, ["titleEn", "subtitleEn"]));
  writeCachedList(GALLERY_CACHE_KEY, uiState.gallery);
}

// Next (+1) or previous (-1) artwork in the lightbox, wrapping at both ends.
export function showAdjacentGalleryItem(step) {
  const list = uiState.gallery;
  if (!uiState.selectedGalleryItem || list.length === 0) return;
  const position = Math.max(0, list.indexOf(uiState.selectedGalleryItem));
  uiState.selectedGalleryItem = list[(position + step + list.length) % list.length];
  render();
}

export function galleryDialog() {
  return {
    role: "dialog",
    title: translate("placeholder.galleryTitle"),
    titleId: "modal-info-title",
    subtitle: translate("placeholder.gallerySubtitle"),
    closeId: "modal-close-btn",
    cardClass: "gallery-card",
    divider: true,
    body: "",
  };
}

export function lightboxDialog(state) {
  const item = state.selectedGalleryItem;
  const title = shownText(item, "title");
  const image = imageAddress(item.image);
  return {
    role: "dialog",
    title,
    titleId: "gallery-lightbox-title",
    subtitle: shownText(item, "subtitle"),
    closeId: "modal-close-btn",
    cardClass: "gallery-lightbox-card",
    divider: false,
    body: `<div class="gallery-lightbox-stage">${image ? `<img class="gallery-lightbox-img"${attrs({ src: image, alt: title })} draggable="false">` : ""}</div>`,
  };
}
