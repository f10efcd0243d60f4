// Small template pieces shared by the views.
import { html, nothing } from "lit-html";

export const ICONS = {
  account: "/assets/icons/account.png",
  close: "/assets/icons/close.png",
  folder: "/assets/icons/folder.png",
  gallery: "/assets/icons/gallery.png",
  home: "/assets/icons/home.png",
  maximize: "/assets/icons/maximize.png",
  minimize: "/assets/icons/minimize.png",
  news: "/assets/icons/news.png",
  repair: "/assets/icons/repair.png",
  settings: "/assets/icons/settings.png",
};

export const ORNAMENTS = {
  corner: "/assets/ui/corner.png",
  diamond: "/assets/ui/diamond.png",
  divider: "/assets/ui/divider.png",
  ring: "/assets/ui/ring.png",
  star: "/assets/ui/star.png",
};

export function cornerOrnaments(corners = ["tl", "tr", "bl", "br"]) {
  return corners.map(
    (corner) => html`<span class="corner-ornament ${corner}" aria-hidden="true"></span>`,
  );
}

// A picture that only decorates: hidden from assistive technology and not
// draggable.
export function ornamentImage(className, src) {
  return html`<img class=${className} src=${src} alt="" aria-hidden="true" draggable="false" />`;
}

// A dialog's note on what just happened, read out without moving the focus.
export function noticeBanner(id, notice) {
  return notice
    ? html`<div class="settings-notice-banner" id=${id} role="status">${notice}</div>`
    : nothing;
}
