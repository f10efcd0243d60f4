// The dialog layer: at most one dialog shows, the first of the crash prompt,
// the lightbox, the article and the information dialog; the others keep
// their state and come back when the one in front goes.
import { html, nothing } from "lit-html";
import { translate } from "./i18n.js";
import { cornerOrnaments, ICONS, ornamentImage, ORNAMENTS } from "./markup.js";
import { update, uiState } from "./state.js";
import { crashPromptDialog, dismissCrashPrompt } from "./crash-prompt.js";
import { articleDialog } from "./news.js";
import { closeLightbox, galleryDialog, lightboxDialog } from "./gallery.js";
import { settingsDialog } from "./settings-dialog.js";
import { accountDialog } from "./account-dialog.js";

const INFO_DIALOGS = { gallery: galleryDialog, settings: settingsDialog, account: accountDialog };

export function shownDialogKind(state = uiState) {
  if (state.crashPrompt) return "crash";
  if (state.selectedGalleryItem) return "lightbox";
  if (state.selectedNews) return "article";
  if (state.infoModal && INFO_DIALOGS[state.infoModal]) return "info";
  return null;
}

export function describeDialog(kind, state) {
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

export function closeDialog() {
  update({ selectedNews: null, infoModal: null, activeNav: "home" });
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

// The backdrop is made when the first dialog shows and stays while any
// does, so its entry animation plays once per opening. The card's header is
// no header element: outside a section that would be a second banner beside
// the logo's.
export function dialogLayerView(state) {
  const dialog = describeDialog(shownDialogKind(state), state);
  if (!dialog) return nothing;
  const close = translate("news.close");
  return html`<div id="modal-backdrop" class="modal-backdrop appearing" @click=${pressBackdrop}>
    <div
      class="glass-panel modal-card ${dialog.cardClass}"
      role=${dialog.role}
      aria-modal="true"
      aria-labelledby=${dialog.titleId}
    >
      ${cornerOrnaments()}
      <div class="modal-header">
        ${ornamentImage("modal-star", ORNAMENTS.star)}
        <div class="modal-heading">
          <h2 class="modal-title" id=${dialog.titleId}>${dialog.title}</h2>
          ${dialog.subtitle ? html`<div class="modal-date">${dialog.subtitle}</div>` : nothing}
        </div>
        <button
          type="button"
          class="win-btn modal-close"
          id=${dialog.closeId}
          title=${close}
          aria-label=${close}
          @click=${dialog.onClose ?? pressCloseButton}
        ><img
          src=${ICONS.close}
          alt=""
          draggable="false"
        /></button>
      </div>
      ${dialog.hero ?? nothing}
      ${dialog.divider ? html`${ornamentImage("modal-divider", ORNAMENTS.divider)}` : nothing}
      <div class="modal-body">${dialog.body}</div>
    </div>
  </div>`;
}
