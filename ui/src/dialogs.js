// The dialog layer: at most one dialog shows, the first of the crash prompt,
// the lightbox, the article and the information dialog; the others keep
// their state and come back when the one in front goes.
import { translate } from "./i18n.js";
import { cornerOrnaments, escapeHtml, ICONS, ORNAMENTS } from "./markup.js";
import { uiState } from "./state.js";
import { render } from "./render.js";
import { crashPromptDialog, dismissCrashPrompt } from "./launch.js";
import { articleDialog } from "./news.js";
import { closeLightbox, galleryDialog, lightboxDialog } from "./gallery.js";
import { settingsDialog } from "./settings-dialog.js";
import { accountDialog } from "./account-dialog.js";
import { dropAllDrafts } from "./drafts.js";

const INFO_DIALOGS = { gallery: galleryDialog, settings: settingsDialog, account: accountDialog };

export function shownDialogKind(state = uiState) {
  if (state.crashPrompt) return "crash";
  if (state.selectedGalleryItem) return "lightbox";
  if (state.selectedNews) return "article";
  if (state.infoModal && INFO_DIALOGS[state.infoModal]) return "info";
  return null;
}

function describe(kind, state) {
  switch (kind) {
    case "crash":
      return crashPromptDialog(state);
    case "lightbox":
      return lightboxDialog(state);
    case "article":
      return articleDialog(state);
    case "info":
      return INFO_DIALOGS[state.infoModal](state);
    default:
      return null;
  }
}

let shownDescription = null;
let shownKey = null;

// `appearing` plays the entry animation only when the layer first shows,
// not on every render while it stays.
export function dialogLayerMarkup(state, appearing = false) {
  const kind = shownDialogKind(state);
  // Typed but unapplied text belongs to the dialog it was typed into.
  const key = kind === "info" ? `info:${state.infoModal}` : kind;
  if (key !== shownKey) dropAllDrafts();
  shownKey = key;
  shownDescription = kind ? describe(kind, state) : null;
  if (!shownDescription) return "";
  const dialog = shownDescription;
  const close = translate("news.close");
  return `<div id="modal-backdrop" class="modal-backdrop${appearing ? " appearing" : ""}">
  <div class="glass-panel modal-card ${dialog.cardClass}" role="${dialog.role}" aria-modal="true" aria-labelledby="${dialog.titleId}">
    ${cornerOrnaments()}
    <header class="modal-header">
      <img class="modal-star" src="${ORNAMENTS.star}" alt="" aria-hidden="true" draggable="false">
      <div class="modal-heading">
        <h2 class="modal-title" id="${dialog.titleId}">${escapeHtml(dialog.title)}</h2>
        ${dialog.subtitle ? `<div class="modal-date">${escapeHtml(dialog.subtitle)}</div>` : ""}
      </div>
      <button type="button" class="win-btn modal-close" id="${dialog.closeId}" title="${escapeHtml(close)}" aria-label="${escapeHtml(close)}"><img src="${ICONS.close}" alt="" draggable="false"></button>
    </header>
    ${dialog.hero ?? ""}
    ${dialog.divider ? `<img class="modal-divider" src="${ORNAMENTS.divider}" alt="" aria-hidden="true" draggable="false">` : ""}
    <div class="modal-body">${dialog.body}</div>
  </div>
</div>`;
}

export function closeDialog() {
  uiState.selectedNews = null;
  uiState.infoModal = null;
  uiState.activeNav = "home";
  render();
}

function pressCloseButton() {
  if (shownDialogKind() === "lightbox") closeLightbox();
  else closeDialog();
}

function pressBackdrop(event) {
  if (event.target !== event.currentTarget) return;
  const kind = shownDialogKind();
  if (kind === "crash") dismissCrashPrompt();
  else if (kind === "lightbox") closeLightbox();
  else closeDialog();
}

export function bindDialogLayer(root) {
  const backdrop = root.querySelector("#modal-backdrop");
  if (!backdrop || !shownDescription) return;
  backdrop.addEventListener("click", pressBackdrop);
  backdrop.querySelector("#modal-close-btn")?.addEventListener("click", pressCloseButton);
  shownDescription.bind?.(backdrop);
}
