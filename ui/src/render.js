// One render rebuilds the whole interface layer from uiState as markup and
// binds the handlers again; the focus is carried over by selector.
import { applyInterfaceScale } from "./scale.js";
import { uiState } from "./state.js";
import { mountBackground } from "./background.js";
import { bindFrame, frameMarkup } from "./chrome.js";
import { bindNewsPanel, newsPanelMarkup } from "./news.js";
import { bindLaunchPanel, gearMenuMarkup, launchPanelMarkup } from "./launch.js";
import { bindDialogLayer, dialogLayerMarkup, shownDialogKind } from "./dialogs.js";

const page = {
  stage: null,
  background: null,
  firstRenderDone: false,
  dialogWasShown: false,
  gearWasOpen: false,
  focusReturnSelector: null,
  resizeListening: false,
};

export function interfaceStage() {
  return page.stage;
}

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
    window.addEventListener("resize", () => applyInterfaceScale(page.stage));
    page.resizeListening = true;
  }
}

const SELECTOR_ATTRIBUTES = ["data-nav", "data-news-id", "data-carousel-dot", "data-gallery-id"];
const TEXT_INPUT_TYPES = new Set(["text", "search", "password", "email", "url", "tel", ""]);

function isTextInput(element) {
  if (element.tagName === "TEXTAREA") return true;
  return element.tagName === "INPUT" && TEXT_INPUT_TYPES.has((element.getAttribute("type") ?? "").toLowerCase());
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

export function focusableIn(container) {
  if (!container) return [];
  const candidates = container.querySelectorAll(
    "button, input, select, textarea, a[href], [tabindex]",
  );
  return Array.from(candidates).filter((element) => {
    const control = element.matches("button, input, select, textarea");
    if (control && element.disabled) return false;
    if (!control && !element.matches("a[href]") && element.getAttribute("tabindex") === "-1") return false;
    return element.getClientRects().length > 0;
  });
}

function focusNewDialog(stage) {
  const card = stage.querySelector(".modal-card");
  return (
    focusElement(stage.querySelector("#gallery-next-btn")) ||
    focusElement(focusableIn(card)[0]) ||
    focusElement(stage.querySelector("#modal-close-btn"))
  );
}

function restoreFocus(stage, noted, dialogShown) {
  const dialogAppeared = dialogShown && !page.dialogWasShown;
  const dialogsGone = !dialogShown && page.dialogWasShown;
  const gearOpened = uiState.gearMenuOpen && !page.gearWasOpen;
  const gearClosed = !uiState.gearMenuOpen && page.gearWasOpen;
  if (dialogAppeared && focusNewDialog(stage)) return;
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

function entryClasses(first) {
  if (!first) return { top: "", side: "", news: "", launch: "" };
  return {
    top: " animate-enter",
    side: " animate-enter animate-enter-delay-1",
    news: " animate-enter animate-enter-delay-1",
    launch: " animate-enter animate-enter-delay-2",
  };
}

export function render() {
  const app = document.getElementById("app");
  if (!app) return;
  ensureLayers(app);
  const stage = page.stage;
  applyInterfaceScale(stage);

  const noted = noteFocus(stage);
  const dialogShown = shownDialogKind(uiState) !== null;
  if (dialogShown && !page.dialogWasShown && noted) page.focusReturnSelector = noted.selector;

  page.background?.setReduceMotion(uiState.reduceMotion);

  const enter = entryClasses(!page.firstRenderDone);
  page.firstRenderDone = true;

  stage.innerHTML = [
    frameMarkup(uiState, enter),
    newsPanelMarkup(uiState, enter.news),
    launchPanelMarkup(uiState, enter.launch),
    gearMenuMarkup(uiState, uiState.gearMenuOpen && !page.gearWasOpen),
    dialogLayerMarkup(uiState, dialogShown && !page.dialogWasShown),
  ].join("\n");

  bindFrame(stage);
  bindNewsPanel(stage);
  bindLaunchPanel(stage);
  bindDialogLayer(stage);

  restoreFocus(stage, noted, dialogShown);
  page.dialogWasShown = dialogShown;
  page.gearWasOpen = uiState.gearMenuOpen;
}
