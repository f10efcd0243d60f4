// The crash prompt: shown while a snapshot says the game ended with an
// error, until the player dismisses it.
import { html } from "lit-html";
import { inShell, invoke } from "./bridge.js";
import { translate } from "./i18n.js";
import { update } from "./state.js";
import { applySnapshot } from "./snapshot.js";

// A dismissal's reply is the newest snapshot, whatever a press awaits.
function applied(snapshot) {
  update((state) => {
    state.crashDismissals += 1;
    applySnapshot(snapshot, state);
  });
}

export function crashPromptDialog(state) {
  const code = state.lastExitCode ?? 1;
  return {
    role: "alertdialog",
    title: translate("crash.title"),
    titleId: "crash-title",
    closeId: "crash-close-btn",
    onClose: dismissCrashPrompt,
    cardClass: "crash-card",
    divider: true,
    body: html`<p id="crash-message">${translate("crash.messageBefore")}<code>${code}</code>${translate("crash.messageAfter")}</p>
      <div class="settings-btn-row crash-actions">
        <button
          type="button"
          id="crash-open-logs-btn"
          class="celestial-action-btn"
          @click=${openLogsFromCrashPrompt}
        >${translate("launch.openLogsDir")}</button>
        <button
          type="button"
          id="crash-dismiss-btn"
          class="celestial-action-btn"
          @click=${dismissCrashPrompt}
        >${translate("news.close")}</button>
      </div>`,
  };
}

export async function dismissCrashPrompt() {
  if (!inShell()) {
    update({ crashPrompt: false });
    return;
  }
  try {
    applied(await invoke("dismiss_crash_prompt", {}));
  } catch {
    // The prompt stays until a dismissal goes through.
    update();
  }
}

async function openLogsFromCrashPrompt() {
  if (!inShell()) return;
  try {
    await invoke("open_logs_folder", {});
  } catch {
    return;
  }
  try {
    applied(await invoke("dismiss_crash_prompt", {}));
  } catch {
    // Left for the next dismissal.
    update();
  }
}
