// One render draws the interface layer from uiState. The views are templates
// of the state: lit-html changes only the texts and attributes that differ,
// so elements stay the same from render to render. The focus moves only when
// a dialog or the gear menu comes or goes.
import { html, render as renderTemplate } from "lit-html";
import { applyInterfaceScale } from "./scale.js";
import { uiState } from "./state.js";
import { mountBackground } from "./background.js";
import { frameView } from "./chrome.js";
import { newsPanelView } from "./news.js";
import { gearMenuView, launchPanelView } from "./launch.js";
import { dialogLayerView, shownDialogKind } from "./dialogs.js";
import { focusableIn } from "./focus.js";
import { LAUNCH_STATES } from "./launch-states.js";

const page = {
  stage: null,
  background: null,
  dialogWasShown: false,
  dialogKindWas: null,
  lightboxItemId: null,
  gearWasOpen: false,
  focusReturnSelector: null,
  heldCardKey: null,
  cardHolds: 0,
  resizeListening: false,
};

function ensureLayers(app) {
  if (page.stage && app.contains(page.stage)) return;
  const bg = document.createElement("div");
  bg.id = "bg-stage";
  bg.className = "bg-stage";
  bg.setAttribute("aria-hidden", "true");
  const stage = document.createElement("div");
  stage.id = "ui-stage";
  stage.className = "ui-stage";
  app.replaceChildren(bg, stage);
  page.stage = stage;
  page.background = mountBackground(bg);
  if (!page.resizeListening) {
    window.addEventListener("resize", () => {
      applyInterfaceScale(page.stage);
      holdCardPlace(page.stage, shownDialogKind(uiState), true);
    });
    page.resizeListening = true;
  }
}

const SELECTOR_ATTRIBUTES = ["data-nav", "data-news-id", "data-carousel-dot", "data-gallery-id"];
const TEXT_INPUT_TYPES = new Set(["text", "search", "password", "email", "url", "tel", ""]);

function isTextInput(element) {
  if (element.tagName === "TEXTAREA") return true;
  return (
    element.tagName === "INPUT" &&
    TEXT_INPUT_TYPES.has((element.getAttribute("type") ?? "").toLowerCase())
  );
}

function noteFocus(stage) {
  const active = document.activeElement;
  if (!active || active === stage || !stage.contains(active)) return null;
  let selector = null;
  if (active.id) {
    selector = `#${CSS.escape(active.id)}`;
  } else {
    const attribute = SELECTOR_ATTRIBUTES.find((name) => active.hasAttribute(name));
    if (attribute) selector = `[${attribute}="${CSS.escape(active.getAttribute(attribute))}"]`;
  }
  if (!selector) return null;
  let selection = null;
  if (isTextInput(active)) {
    try {
      selection = [active.selectionStart, active.selectionEnd];
    } catch {
      selection = null;
    }
  }
  return { selector, selection };
}

function focusElement(element) {
  if (!element) return false;
  element.focus({ preventScroll: true });
  return document.activeElement === element;
}

function focusSelector(stage, selector) {
  try {
    return focusElement(stage.querySelector(selector));
  } catch {
    return false;
  }
}

function focusNewDialog(stage) {
  const card = stage.querySelector(".modal-card");
  return (
    focusElement(stage.querySelector("#gallery-next-btn")) ||
    focusElement(focusableIn(card)[0]) ||
    focusElement(stage.querySelector("#modal-close-btn"))
  );
}

// One dialog has taken another's place (the lightbox over the grid, the
// crash prompt over any dialog, and back): the focus was in the card that
// went, so it moves into the one in front. Back from the lightbox it lands on
// the grid item that was shown.
function focusReplacedDialog(stage, kind) {
  if (page.dialogKindWas === "lightbox" && kind === "info" && page.lightboxItemId !== null) {
    const item = `[data-gallery-id="${CSS.escape(String(page.lightboxItemId))}"]`;
    if (focusSelector(stage, item)) return true;
  }
  return focusNewDialog(stage);
}

// Where the focus goes when the last dialog closes: where it was when the
// first one opened. The crash prompt's opener is the main button, which lost
// the focus when it was disabled for the running game, so the focus goes
// back there.
function returnSelector(noted, kind) {
  if (noted) return noted.selector;
  return kind === "crash" ? "#play-action-btn" : null;
}

function restoreFocus(stage, noted, kind) {
  const dialogShown = kind !== null;
  const dialogAppeared = dialogShown && !page.dialogWasShown;
  const dialogReplaced = dialogShown && page.dialogWasShown && kind !== page.dialogKindWas;
  const dialogsGone = !dialogShown && page.dialogWasShown;
  const gearOpened = uiState.gearMenuOpen && !page.gearWasOpen;
  const gearClosed = !uiState.gearMenuOpen && page.gearWasOpen;
  if (dialogAppeared && focusNewDialog(stage)) return;
  if (dialogReplaced && focusReplacedDialog(stage, kind)) return;
  if (dialogsGone && page.focusReturnSelector) {
    const selector = page.focusReturnSelector;
    page.focusReturnSelector = null;
    focusSelector(stage, selector);
    return;
  }
  // A disabled first item cannot take the focus; it then stays where it was.
  if (gearOpened && focusElement(stage.querySelector("#gear-repair-btn"))) return;
  if (gearClosed && focusElement(stage.querySelector("#launch-settings-btn"))) return;
  if (!noted || !focusSelector(stage, noted.selector) || !noted.selection) return;
  try {
    document.activeElement.setSelectionRange(noted.selection[0], noted.selection[1]);
  } catch {
    // Not every input has a selection.
  }
}

// An information dialog is centred when it opens, when its tab changes and
// when the window's size does; in between it keeps that top, so the notice
// and error lines that come and go move none of the controls above them.
// The top is taken once the centred card has been drawn: read at once, it
// would force a layout of its own into the dialog's first frame, which
// without a GPU is the frame the player waits for.
function holdCardPlace(stage, kind, recentre = false) {
  const card = stage.querySelector("#modal-backdrop > .modal-card");
  const key = kind === "info" && card ? `${uiState.infoModal}/${uiState.accountTab}` : null;
  if (key === page.heldCardKey && !recentre) return;
  page.heldCardKey = key;
  const hold = ++page.cardHolds;
  const backdrop = card?.parentElement;
  if (!backdrop) return;
  backdrop.classList.remove("card-held");
  backdrop.style.removeProperty("--card-top");
  if (key === null) return;
  requestAnimationFrame(() =>
    setTimeout(() => {
      if (hold !== page.cardHolds || !backdrop.isConnected) return;
      const top = card.offsetTop - parseFloat(getComputedStyle(backdrop).paddingTop);
      backdrop.style.setProperty("--card-top", `${top}px`);
      backdrop.classList.add("card-held");
    }, 0),
  );
}

// The background holds still while the game runs, and behind a dialog:
// without a GPU its frames take most of the web process's time. A dialog
// holds it only once its own first frame is drawn, since holding restyles
// the page and would put that frame off.
function holdBackground(dialogShown) {
  const running = uiState.launchState === LAUNCH_STATES.RUNNING;
  if (!dialogShown || running) {
    page.background?.setHeld(running);
    return;
  }
  requestAnimationFrame(() =>
    setTimeout(() => {
      if (shownDialogKind(uiState) !== null) page.background?.setHeld(true);
    }, 0),
  );
}

// The panels are made once, at the first render, and play their entry
// animation then; the classes stay on them.
const ENTER = {
  top: " animate-enter",
  side: " animate-enter animate-enter-delay-1",
  news: " animate-enter animate-enter-delay-1",
  launch: " animate-enter animate-enter-delay-2",
};

export function render() {
  const app = document.getElementById("app");
  if (!app) return;
  ensureLayers(app);
  const stage = page.stage;
  applyInterfaceScale(stage);

  const noted = noteFocus(stage);
  const kind = shownDialogKind(uiState);
  const dialogShown = kind !== null;
  if (dialogShown && !page.dialogWasShown) page.focusReturnSelector = returnSelector(noted, kind);

  page.background?.setReduceMotion(uiState.reduceMotion);
  holdBackground(dialogShown);
  document.body.classList.toggle("dialog-shown", dialogShown);

  const enter = ENTER;

  renderTemplate(
    html`${frameView(uiState, enter)} ${newsPanelView(uiState, enter.news)} ${launchPanelView(uiState, enter.launch)} ${gearMenuView(uiState)}
    ${dialogLayerView(uiState)}`,
    stage,
  );

  holdCardPlace(stage, kind);
  restoreFocus(stage, noted, kind);
  page.dialogWasShown = dialogShown;
  page.dialogKindWas = kind;
  if (kind === "lightbox") page.lightboxItemId = uiState.selectedGalleryItem?.id ?? null;
  page.gearWasOpen = uiState.gearMenuOpen;
}
