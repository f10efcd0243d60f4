// One key handler for the page: focus trap in dialogs, gear-menu arrows,
// lightbox arrows, and Escape closing the front-most thing.
import { update, uiState } from "./state.js";
import { focusableIn } from "./focus.js";
import { closeDialog, shownDialogKind } from "./dialogs.js";
import { dismissCrashPrompt } from "./crash-prompt.js";
import { closeLightbox, showAdjacentGalleryItem } from "./gallery.js";

function focusOf(elements, index) {
  elements[index]?.focus();
}

function trapTab(event, card) {
  const elements = focusableIn(card);
  if (elements.length === 0) return;
  const active = document.activeElement;
  const outside = !active || active === document.body || !card.contains(active);
  const first = elements[0];
  const last = elements[elements.length - 1];
  if (event.shiftKey && (outside || active === first)) {
    event.preventDefault();
    last.focus();
  } else if (!event.shiftKey && (outside || active === last)) {
    event.preventDefault();
    first.focus();
  }
}

function gearItems(stage) {
  return focusableIn(stage?.querySelector("#gear-popover"));
}

function onTab(event, stage) {
  const card = shownDialogKind() ? stage?.querySelector(".modal-card") : null;
  if (card) {
    trapTab(event, card);
    return;
  }
  if (!uiState.gearMenuOpen) return;
  const items = gearItems(stage);
  if (items.length === 0) return;
  const active = document.activeElement;
  if (event.shiftKey && active === items[0]) {
    event.preventDefault();
    focusOf(items, items.length - 1);
  } else if (!event.shiftKey && active === items[items.length - 1]) {
    event.preventDefault();
    focusOf(items, 0);
  }
}

function onArrow(event, stage, step) {
  const items = gearItems(stage);
  if (items.length === 0) return false;
  event.preventDefault();
  const index = items.indexOf(document.activeElement);
  const next = index < 0 ? 0 : (index + step + items.length) % items.length;
  focusOf(items, next);
  return true;
}

function onEscape(event) {
  const kind = shownDialogKind();
  if (kind === "crash") {
    event.preventDefault();
    dismissCrashPrompt();
  } else if (uiState.gearMenuOpen) {
    event.preventDefault();
    update({ gearMenuOpen: false });
  } else if (kind === "lightbox") {
    event.preventDefault();
    closeLightbox();
  } else if (kind === "article" || kind === "info") {
    event.preventDefault();
    closeDialog();
  }
}

export function handleKey(event) {
  const stage = document.getElementById("ui-stage");
  if (event.key === "Tab") {
    onTab(event, stage);
    return;
  }
  if ((event.key === "ArrowDown" || event.key === "ArrowUp") && uiState.gearMenuOpen) {
    if (onArrow(event, stage, event.key === "ArrowDown" ? 1 : -1)) return;
  }
  if (
    shownDialogKind() === "lightbox" &&
    (event.key === "ArrowLeft" || event.key === "ArrowRight")
  ) {
    event.preventDefault();
    showAdjacentGalleryItem(event.key === "ArrowRight" ? 1 : -1);
    return;
  }
  if (event.key === "Escape") onEscape(event);
}

let installed = false;

export function installKeyboardHandler() {
  if (installed) return;
  window.addEventListener("keydown", handleKey);
  installed = true;
}
