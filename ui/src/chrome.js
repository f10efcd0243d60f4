// The frame around the panels: drag surfaces, logo, the top-right zone with
// the account chip and window buttons, and the side navigation.
import { inShell, windowCommand } from "./bridge.js";
import { translate } from "./i18n.js";
import { attrs, cornerOrnaments, escapeHtml, ICONS, ORNAMENTS } from "./markup.js";
import { isOffline, uiState } from "./state.js";
import { render } from "./render.js";
import { featuredNewsItem } from "./news.js";

export const NAV_ENTRIES = ["home", "news", "gallery", "settings"];
const DRAG = "data-varnis-drag-region";

export function accountChipText(state) {
  return state.account?.logged_in ? state.account.nickname : translate("account.login");
}

export function frameMarkup(state, enter) {
  const logoAlt = `${translate("app.title")} — ${translate("app.subtitle")}`;
  const chip = accountChipText(state);
  const offlineBadge = isOffline(state)
    ? `<span class="offline-pill" title="Офлайн-режим (кэш)">${escapeHtml(translate("app.offlineBadge"))}</span>`
    : "";
  const winButton = (id, key, icon) => {
    const text = translate(key);
    return `<button type="button" id="${id}" class="win-btn"${attrs({ title: text, "aria-label": text })}><img src="${icon}" alt="" draggable="false"></button>`;
  };
  const navButtons = NAV_ENTRIES.map((entry) => {
    const text = translate(`nav.${entry}`);
    return `<button type="button" class="nav-btn${state.activeNav === entry ? " active" : ""}" data-nav="${entry}"${attrs({
      title: text,
      "aria-label": text,
      "aria-current": state.activeNav === entry ? "page" : null,
    })}><img src="${ICONS[entry]}" alt="" draggable="false"></button>`;
  }).join(`<span class="nav-divider" aria-hidden="true"></span>`);

  return `<div id="window-drag-surface" class="window-drag-surface" ${DRAG}></div>
<div id="top-drag-bar" class="top-drag-bar" ${DRAG}></div>
<header id="logo-zone" class="logo-zone${enter.top}" ${DRAG}><img class="logo-img" src="/assets/logo/logo.png" alt="${escapeHtml(logoAlt)}" draggable="false"></header>
<div id="top-right-zone" class="top-right-zone${enter.top}">
  ${offlineBadge}
  <button type="button" id="account-chip-btn" class="account-chip"${attrs({ title: chip })}><span class="account-avatar" aria-hidden="true"><img class="account-ring" src="${ORNAMENTS.ring}" alt="" draggable="false"><img class="account-icon" src="${ICONS.account}" alt="" draggable="false"></span><span class="account-chip-text">${escapeHtml(chip)}</span></button>
  <div class="window-controls">${winButton("win-min-btn", "window.minimize", ICONS.minimize)}${winButton("win-max-btn", "window.maximize", ICONS.maximize)}${winButton("win-close-btn", "window.close", ICONS.close)}</div>
</div>
<nav id="sidebar-zone" class="glass-panel sidebar-zone${enter.side}" aria-label="Навигация лаунчера">
  ${cornerOrnaments(["tr", "br"])}
  <img class="star-finial top" src="${ORNAMENTS.star}" alt="" aria-hidden="true" draggable="false">
  ${navButtons}
  <img class="star-finial bottom" src="${ORNAMENTS.star}" alt="" aria-hidden="true" draggable="false">
</nav>`;
}

export function navigate(entry) {
  uiState.activeNav = entry;
  uiState.gearMenuOpen = false;
  uiState.selectedGalleryItem = null;
  uiState.settingsNotice = null;
  if (entry === "news") {
    const item = featuredNewsItem(uiState);
    if (item) uiState.selectedNews = item;
    uiState.infoModal = null;
  } else if (entry === "gallery" || entry === "settings") {
    uiState.infoModal = entry;
    uiState.selectedNews = null;
  } else {
    uiState.infoModal = null;
    uiState.selectedNews = null;
  }
  render();
}

export function openAccountDialog() {
  uiState.infoModal = "account";
  uiState.accountFormError = null;
  uiState.accountFormNotice = null;
  uiState.gearMenuOpen = false;
  uiState.selectedNews = null;
  uiState.selectedGalleryItem = null;
  render();
}

function pressDragRegion(event) {
  if (event.button !== 0) return;
  if (uiState.gearMenuOpen) {
    uiState.gearMenuOpen = false;
    render();
  }
  if (inShell()) windowCommand("start_dragging");
}

export function bindFrame(root) {
  for (const region of root.querySelectorAll(`[${DRAG}]`)) {
    region.addEventListener("mousedown", pressDragRegion);
  }
  root.querySelector("#win-min-btn")?.addEventListener("click", () => windowCommand("minimize"));
  root.querySelector("#win-max-btn")?.addEventListener("click", () => windowCommand("toggle_maximize"));
  root.querySelector("#win-close-btn")?.addEventListener("click", () => windowCommand("close"));
  root.querySelector("#account-chip-btn")?.addEventListener("click", openAccountDialog);
  for (const button of root.querySelectorAll(".nav-btn[data-nav]")) {
    button.addEventListener("click", () => navigate(button.dataset.nav));
  }
}
