// The frame around the panels: drag surfaces, logo, the top-right zone with
// the account chip and window buttons, and the side navigation.
import { html, nothing } from "lit-html";
import { inShell, windowCommand } from "./bridge.js";
import { translate } from "./i18n.js";
import { cornerOrnaments, ICONS, ornamentImage, ORNAMENTS } from "./markup.js";
import { isOffline, update } from "./state.js";
import { featuredNewsItem } from "./news.js";

export const NAV_ENTRIES = ["home", "news", "gallery", "settings"];

export function accountChipText(state) {
  return state.account?.logged_in ? state.account.nickname : translate("account.login");
}

export function navigate(entry) {
  update((state) => {
    state.activeNav = entry;
    state.gearMenuOpen = false;
    state.selectedGalleryItem = null;
    state.settingsNotice = null;
    if (entry === "news") {
      const item = featuredNewsItem(state);
      if (item) state.selectedNews = item;
      state.infoModal = null;
    } else if (entry === "gallery" || entry === "settings") {
      state.infoModal = entry;
      state.selectedNews = null;
    } else {
      state.infoModal = null;
      state.selectedNews = null;
    }
  });
}

export function openAccountDialog() {
  update({
    infoModal: "account",
    accountFormError: null,
    accountFormNotice: null,
    gearMenuOpen: false,
    selectedNews: null,
    selectedGalleryItem: null,
  });
}

function pressDragRegion(event) {
  if (event.button !== 0) return;
  update((state) => {
    if (!state.gearMenuOpen) return false;
    state.gearMenuOpen = false;
  });
  if (inShell()) windowCommand("start_dragging");
}

function windowButton(id, key, icon, command) {
  const text = translate(key);
  return html`<button
    type="button"
    id=${id}
    class="win-btn"
    title=${text}
    aria-label=${text}
    @click=${() => windowCommand(command)}
  ><img
    src=${icon}
    alt=""
    draggable="false"
  /></button>`;
}

function navButton(state, entry) {
  const text = translate(`nav.${entry}`);
  const active = state.activeNav === entry;
  return html`<button
    type="button"
    class="nav-btn${active ? " active" : ""}"
    data-nav=${entry}
    title=${text}
    aria-label=${text}
    aria-current=${active ? "page" : nothing}
    @click=${() => navigate(entry)}
  ><img src=${ICONS[entry]} alt="" draggable="false" /></button>`;
}

// `enter` holds the entry-animation classes of the first render; the panels
// stay the same elements afterwards, so the animation plays once.
export function frameView(state, enter) {
  const logoAlt = `${translate("app.title")} — ${translate("app.subtitle")}`;
  const chip = accountChipText(state);
  const navButtons = NAV_ENTRIES.map((entry, index) => [
    index > 0 ? html`<span class="nav-divider" aria-hidden="true"></span>` : nothing,
    navButton(state, entry),
  ]);
  return html`<div
    id="window-drag-surface"
    class="window-drag-surface"
    data-varnis-drag-region
    @mousedown=${pressDragRegion}
  ></div>
    <div
      id="top-drag-bar"
      class="top-drag-bar"
      data-varnis-drag-region
      @mousedown=${pressDragRegion}
    ></div>
    <header
      id="logo-zone"
      class="logo-zone${enter.top}"
      data-varnis-drag-region
      @mousedown=${pressDragRegion}
    >
      <img class="logo-img" src="/assets/logo/logo.png" alt=${logoAlt} draggable="false" />
    </header>
    <div id="top-right-zone" class="top-right-zone${enter.top}">
      ${
        isOffline(state)
          ? html`<span
            class="offline-pill"
            title="Офлайн-режим (кэш)"
          >${translate("app.offlineBadge")}</span>`
          : nothing
      }
      <button
        type="button"
        id="account-chip-btn"
        class="account-chip"
        title=${chip}
        @click=${openAccountDialog}
      ><span
        class="account-avatar"
        aria-hidden="true"
      ><img
        class="account-ring"
        src=${ORNAMENTS.ring}
        alt=""
        draggable="false"
      /><img
        class="account-icon"
        src=${ICONS.account}
        alt=""
        draggable="false"
      /></span><span class="account-chip-text">${chip}</span></button>
      <div class="window-controls">
        ${windowButton("win-min-btn", "window.minimize", ICONS.minimize, "minimize")}
        ${windowButton("win-max-btn", "window.maximize", ICONS.maximize, "toggle_maximize")}
        ${windowButton("win-close-btn", "window.close", ICONS.close, "close")}
      </div>
    </div>
    <nav
      id="sidebar-zone"
      class="glass-panel sidebar-zone${enter.side}"
      aria-label="Навигация лаунчера"
    >
      ${cornerOrnaments(["tr", "br"])}
      ${ornamentImage("star-finial top", ORNAMENTS.star)}
      ${navButtons}
      ${ornamentImage("star-finial bottom", ORNAMENTS.star)}
    </nav>`;
}
