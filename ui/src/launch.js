// The launch panel: the installer as the page sees it through snapshots, the
// main button and the gear menu.
import { failureText, inShell, invoke } from "./bridge.js";
import { formatSize, formatSpeed } from "./format.js";
import { html, nothing } from "lit-html";
import { currentLanguage, translate } from "./i18n.js";
import { cornerOrnaments, ICONS } from "./markup.js";
import { isOffline, update, uiState } from "./state.js";
import { loadAll, refreshManifest } from "./load.js";
import { applySnapshot } from "./snapshot.js";
import { LAUNCH_STATES, VERIFY_ERROR_STATE } from "./launch-states.js";
import { isLatestPress, movePress, pollCounts, PRESS_PHASES } from "./press.js";

const THROTTLE_MS = 8;

export function mainButtonLabel(state = uiState) {
  switch (state.launchState) {
    case LAUNCH_STATES.INSTALL:
      return translate("launch.install");
    case LAUNCH_STATES.UPDATE:
    case VERIFY_ERROR_STATE:
    case LAUNCH_STATES.ERROR:
      return translate("launch.update");
    case LAUNCH_STATES.DOWNLOADING:
    case LAUNCH_STATES.VERIFYING:
      return translate("launch.pause");
    case LAUNCH_STATES.PAUSED:
      return translate("launch.resume");
    case LAUNCH_STATES.RUNNING:
      return translate("launch.running");
    default:
      return translate("launch.play");
  }
}

// A manifest that could not be verified leaves the button enabled: its press
// loads everything again, the player's way out once the server is back.
export function mainButtonDisabled(state = uiState) {
  const current = state.launchState;
  if (current === LAUNCH_STATES.RUNNING) return true;
  return (
    isOffline(state) &&
    (current === LAUNCH_STATES.INSTALL ||
      current === LAUNCH_STATES.UPDATE ||
      current === LAUNCH_STATES.PAUSED)
  );
}

function percentOf(state) {
  const value = Number(state.progressPercent) || 0;
  return Math.min(100, Math.max(0, value));
}

// main/sub texts of the status line and the bar under it.
export function statusLine(state = uiState) {
  if (state.launchState === VERIFY_ERROR_STATE || state.manifestError) {
    return {
      main: state.manifestError || translate("launch.verifyError"),
      sub: "",
      error: true,
      value: 100,
    };
  }
  const value = percentOf(state);
  if (state.launchState === LAUNCH_STATES.ERROR && state.statusNote) {
    return { main: state.statusNote, sub: "", error: true, value };
  }
  const percent = state.progressPercent;
  const sizes = ` · ${formatSize(state.downloadedBytes)} / ${formatSize(state.totalBytes)}`;
  const line = (main, sub) => ({ main, sub, error: false, value });
  switch (state.launchState) {
    case LAUNCH_STATES.INSTALL:
      return line(
        translate("launch.statusNotInstalled"),
        translate("launch.statusNotInstalledSub", { size: formatSize(state.totalBytes) }),
      );
    case LAUNCH_STATES.UPDATE:
      return line(translate("launch.statusUpdateAvailable", { percent }), sizes);
    case LAUNCH_STATES.DOWNLOADING: {
      const speed = formatSpeed(state.speedBps);
      return line(
        translate("launch.statusUpdating", { percent }),
        speed ? `${sizes} · ${speed}` : sizes,
      );
    }
    case LAUNCH_STATES.VERIFYING:
      return line(translate("launch.statusVerifying", { percent }), sizes);
    case LAUNCH_STATES.PAUSED:
      return line(translate("launch.statusPaused", { percent }), sizes);
    case LAUNCH_STATES.RUNNING:
      return line(
        translate("launch.statusRunning"),
        ` · v${state.manifestInfo?.manifest?.version ?? "0.1.0"}`,
      );
    default:
      return line(
        translate("launch.statusReady"),
        isOffline(state)
          ? ` · ${translate("app.offlineBadge")}`
          : translate("launch.statusReadySub", { size: formatSize(state.totalBytes) }),
      );
  }
}

const GEAR_ITEMS = [
  { id: "gear-repair-btn", key: "launch.repair", symbol: "↺", action: () => repairFiles() },
  {
    id: "gear-open-dir-btn",
    key: "launch.openGameDir",
    symbol: "↗",
    action: () => closeGearThen("open_game_folder"),
  },
  {
    id: "gear-open-logs-btn",
    key: "launch.openLogsDir",
    symbol: "≡",
    action: () => closeGearThen("open_logs_folder"),
  },
  {
    id: "gear-settings-btn",
    key: "launch.installOptions",
    symbol: "⚙",
    action: () => openSettingsFromGear(),
  },
];

// The status line's whole text: the line itself may be cut with an ellipsis,
// so the text is also its tooltip and its accessible name, and it names the
// progress bar.
export function statusText(status) {
  return `${status.main}${status.sub}`;
}

// The panel stays the same elements from poll to poll: a press that starts
// on the main button ends on the same button, whatever changed meanwhile.
export function launchPanelView(state, enterClasses) {
  const status = statusLine(state);
  const whole = statusText(status);
  const gameSettings = translate("launch.gameSettings");
  return html`<section
    id="launch-zone"
    class="glass-panel launch-zone${enterClasses}"
    aria-label=${translate("launch.play")}
  >
    ${cornerOrnaments()}
    <div class="launch-top-row">
      <div class="launch-status-col">
        <div
          id="launch-status-line"
          class="launch-status-line"
          role="status"
          title=${whole}
          aria-label=${whole}
        ><span class="status-main${status.error ? " status-error" : ""}">${status.main}</span><span class="status-sub">${status.sub}</span></div>
        <div
          class="progress-track"
          role="progressbar"
          aria-label=${whole}
          aria-valuemin="0"
          aria-valuemax="100"
          aria-valuenow=${status.value}
        ><div
          class="progress-fill${status.error ? " progress-error" : ""}"
          style="width: ${status.value}%"
          data-value=${status.value}
        ></div></div>
      </div>
      <button
        type="button"
        id="launch-settings-btn"
        class="launch-settings-btn"
        title=${gameSettings}
        aria-label=${gameSettings}
        aria-haspopup="menu"
        aria-expanded=${state.gearMenuOpen ? "true" : "false"}
        aria-controls=${state.gearMenuOpen ? "gear-popover" : nothing}
        @click=${toggleGearMenu}
      ><img src=${ICONS.settings} alt="" draggable="false" /></button>
    </div>
    <div class="play-btn-wrap">
      <span class="play-star-glow left" aria-hidden="true"></span>
      <button
        type="button"
        id="play-action-btn"
        class="play-btn"
        ?disabled=${mainButtonDisabled(state)}
        @click=${pressMainButton}
      ><span class="play-btn-label">${mainButtonLabel(state)}</span></button>
      <span class="play-star-glow right" aria-hidden="true"></span>
    </div>
    <div class="launch-version-row"><span
      class="version-line"
      aria-hidden="true"
    ></span><span class="launch-version">${translate("app.version", { version: state.version })}</span><span
      class="version-line"
      aria-hidden="true"
    ></span></div>
  </section>`;
}

// The menu plays its entry animation when it is created, each time it opens.
// Its section only makes it a landmark of its own; the menu is placed on the
// interface layer as before.
export function gearMenuView(state) {
  if (!state.gearMenuOpen) return nothing;
  const items = GEAR_ITEMS.map(
    (item) =>
      html`<button
        type="button"
        role="menuitem"
        class="gear-menu-item"
        id=${item.id}
        ?disabled=${item.id === "gear-repair-btn" && isOffline(state)}
        @click=${item.action}
      ><span class="gear-menu-text">${translate(item.key)}</span><span
        class="gear-menu-symbol"
        aria-hidden="true"
      >${item.symbol}</span></button>`,
  );
  const label = translate("launch.gameSettings");
  return html`<section class="gear-menu-region" aria-label=${label}><div
    id="gear-popover"
    class="gear-popover appearing"
    role="menu"
    aria-label=${label}
  >${items}</div></section>`;
}

function launchArguments(state) {
  return {
    lang: currentLanguage(),
    ageVerified: state.account?.age_verified ?? null,
    extraArgs: state.extraLaunchArgs ? state.extraLaunchArgs : null,
    onLaunchBehavior: state.onLaunchBehavior,
    simulateCrash: false,
  };
}

// Only the latest press's reply or failure is applied: the reply of a press
// that a later one has overtaken would put back a state the later press
// already left (a paused install answering after Resume). Polls keep the
// state current in between.
function applyReply(snapshot, action) {
  if (!isLatestPress(action, uiState)) return;
  update((state) => applySnapshot(snapshot, state));
}

function failed(error, action) {
  if (!isLatestPress(action, uiState)) return;
  update({ statusNote: failureText(error), launchState: LAUNCH_STATES.ERROR });
}

// The press record changes as the rest of the state does; nothing on the
// page shows it, so its own moves are not drawn.
function pressMoves(action, phase, from) {
  update((state) => {
    movePress(state, action, phase, from);
    return false;
  });
}

async function startSync(command, args, action) {
  pressMoves(action, PRESS_PHASES.STARTING);
  try {
    return await invoke(command, args);
  } finally {
    pressMoves(action, PRESS_PHASES.SENT, PRESS_PHASES.STARTING);
  }
}

// A double click is a desktop habit, not two presses: its second click
// would pause the install the first one started. The browser counts the
// clicks of one double click in `detail`; a keyboard press counts 0, and a
// deliberate later click starts again at 1.
export function pressMainButton(event) {
  if (event?.detail > 1) return undefined;
  return runMainAction();
}

export async function runMainAction() {
  if (!inShell()) return;
  const current = uiState.launchState;
  // One reload at a time: presses while it runs are not queued.
  if (current === VERIFY_ERROR_STATE && uiState.press.phase === PRESS_PHASES.RELOADING) {
    update({ gearMenuOpen: false });
    return;
  }
  const action = uiState.press.action + 1;
  // The press begins with what it shows at once, in one change.
  const begin = (phase, shown = {}) =>
    update({ gearMenuOpen: false, ...shown, press: { action, phase } });
  try {
    switch (current) {
      case LAUNCH_STATES.INSTALL:
      case LAUNCH_STATES.UPDATE:
      case LAUNCH_STATES.ERROR: {
        const afterFailure = current === LAUNCH_STATES.ERROR;
        begin(afterFailure ? PRESS_PHASES.REFRESHING : PRESS_PHASES.STARTING, {
          statusNote: null,
          launchState: LAUNCH_STATES.DOWNLOADING,
        });
        if (afterFailure && !(await manifestRefreshed(action))) break;
        applyReply(
          await startSync("start_install_or_update", { throttleMs: THROTTLE_MS }, action),
          action,
        );
        break;
      }
      case LAUNCH_STATES.DOWNLOADING:
      case LAUNCH_STATES.VERIFYING:
        begin(PRESS_PHASES.SENT);
        applyReply(await invoke("pause_download", {}), action);
        break;
      case LAUNCH_STATES.PAUSED:
        begin(PRESS_PHASES.STARTING, { launchState: LAUNCH_STATES.DOWNLOADING });
        applyReply(await startSync("resume_download", { throttleMs: THROTTLE_MS }, action), action);
        break;
      case LAUNCH_STATES.READY:
        begin(PRESS_PHASES.SENT);
        applyReply(await invoke("launch_game", launchArguments(uiState)), action);
        break;
      case VERIFY_ERROR_STATE:
        begin(PRESS_PHASES.RELOADING);
        await loadAll(false);
        break;
      default:
        begin(PRESS_PHASES.IDLE);
        break;
    }
  } catch (error) {
    failed(error, action);
  } finally {
    pressMoves(action, PRESS_PHASES.IDLE);
  }
}

// A failed synchronisation may have failed on a manifest the server has
// replaced since the page loaded it (a new version published while the
// launcher is open: the files it lists then never match), so the press
// after a failure fetches the manifest again first and installs what it
// lists now. A failed fetch shows as a failed load; a later press meanwhile
// takes over.
async function manifestRefreshed(action) {
  const refreshed = await refreshManifest();
  return refreshed && isLatestPress(action, uiState);
}

export async function repairFiles() {
  if (!inShell()) return;
  const action = uiState.press.action + 1;
  update({
    gearMenuOpen: false,
    infoModal: null,
    launchState: LAUNCH_STATES.VERIFYING,
    press: { action, phase: PRESS_PHASES.STARTING },
  });
  try {
    applyReply(await startSync("repair_game_files", {}, action), action);
  } catch (error) {
    failed(error, action);
  } finally {
    pressMoves(action, PRESS_PHASES.IDLE);
  }
}

const WATCHED = ["launchState", "progressPercent", "downloadedBytes", "crashPrompt"];

export async function pollSnapshot() {
  if (!inShell()) return;
  // The record is replaced, never edited: this is the press as it stood
  // when the poll was asked.
  const asked = uiState.press;
  const dismissals = uiState.crashDismissals;
  let snapshot;
  try {
    snapshot = await invoke("get_installer_snapshot", {});
  } catch {
    return;
  }
  // Only a change of the state, the percent, the bytes or the crash flag is
  // shown at once; the other fields wait for the next such change.
  update((state) => {
    // Asked before a dismissal of the crash prompt went through, it can still
    // carry the prompt: applied, it would show it again for the same exit.
    // The dismissal's reply is the newer snapshot.
    if (state.crashDismissals !== dismissals) return false;
    if (!pollCounts(asked, snapshot, state)) return false;
    const before = WATCHED.map((field) => state[field]);
    applySnapshot(snapshot, state);
    return WATCHED.some((field, index) => state[field] !== before[index]);
  });
}

let pollTimer = null;

export function startPolling(intervalMs = 200) {
  if (pollTimer === null) pollTimer = setInterval(pollSnapshot, intervalMs);
}

function folderCommand(command) {
  if (inShell()) invoke(command, {}).catch(() => {});
}

function closeGearThen(command) {
  update({ gearMenuOpen: false });
  folderCommand(command);
}

function openSettingsFromGear() {
  update({ gearMenuOpen: false, activeNav: "settings", infoModal: "settings" });
}

export function toggleGearMenu(event) {
  event.stopPropagation();
  update((state) => {
    state.gearMenuOpen = !state.gearMenuOpen;
  });
}
