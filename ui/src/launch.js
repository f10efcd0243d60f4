// The launch panel: the installer as the page sees it through snapshots, the
// main button, the gear menu and the crash prompt.
import { failureText, inShell, invoke } from "./bridge.js";
import { formatSize, formatSpeed, trimVersion } from "./format.js";
import { currentLanguage, pick, translate } from "./i18n.js";
import { attrs, cornerOrnaments, escapeHtml, ICONS } from "./markup.js";
import { isOffline, uiState } from "./state.js";
import { render } from "./render.js";

const THROTTLE_MS = 8;

export function applySnapshot(snapshot, state = uiState) {
  if (!snapshot || typeof snapshot !== "object") return;
  if (state.manifestError) {
    state.launchState = "verify_error";
    return;
  }
  const offline = isOffline(state);
  const installed = snapshot.installed_version;
  state.launchState = offline && installed && snapshot.state === "update" ? "ready" : snapshot.state;
  state.progressPercent = snapshot.percent;
  state.downloadedBytes = snapshot.downloaded_bytes;
  state.totalBytes = snapshot.total_bytes;
  state.speedBps = snapshot.speed_bps;
  state.installDir = snapshot.install_dir;
  state.freeSpaceBytes = snapshot.free_space_bytes;
  state.crashPrompt = !!snapshot.crash_prompt;
  state.lastExitCode = snapshot.last_exit_code ?? null;
  const shown = offline && installed ? installed : snapshot.remote_version;
  if (shown) state.version = trimVersion(shown);
  if (snapshot.error_message) state.statusNote = snapshot.error_message;
}

export function mainButtonLabel(state = uiState) {
  switch (state.launchState) {
    case "install":
      return translate("launch.install");
    case "update":
    case "verify_error":
    case "error":
      return translate("launch.update");
    case "downloading":
    case "verifying":
      return translate("launch.pause");
    case "paused":
      return translate("launch.resume");
    case "running":
      return translate("launch.running");
    default:
      return translate("launch.play");
  }
}

export function mainButtonDisabled(state = uiState) {
  const current = state.launchState;
  if (current === "running" || current === "verify_error") return true;
  return isOffline(state) && (current === "install" || current === "update" || current === "paused");
}

function percentOf(state) {
  const value = Number(state.progressPercent) || 0;
  return Math.min(100, Math.max(0, value));
}

// main/sub texts of the status line and the bar under it.
export function statusLine(state = uiState) {
  if (state.launchState === "verify_error" || state.manifestError) {
    return {
      main: state.manifestError || translate("launch.verifyError"),
      sub: "",
      error: true,
      value: 100,
    };
  }
  const value = percentOf(state);
  if (state.launchState === "error" && state.statusNote) {
    return { main: state.statusNote, sub: "", error: true, value };
  }
  const percent = state.progressPercent;
  const sizes = ` · ${formatSize(state.downloadedBytes)} / ${formatSize(state.totalBytes)}`;
  const line = (main, sub) => ({ main, sub, error: false, value });
  switch (state.launchState) {
    case "install":
      return line(
        translate("launch.statusNotInstalled"),
        translate("launch.statusNotInstalledSub", { size: formatSize(state.totalBytes) }),
      );
    case "update":
      return line(translate("launch.statusUpdateAvailable", { percent }), sizes);
    case "downloading": {
      const speed = formatSpeed(state.speedBps);
      return line(translate("launch.statusUpdating", { percent }), speed ? `${sizes} · ${speed}` : sizes);
    }
    case "verifying":
      return line(translate("launch.statusVerifying", { percent }), sizes);
    case "paused":
      return line(translate("launch.statusPaused", { percent }), sizes);
    case "running":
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

// Every render makes a new bar, so it starts at the width last shown and
// then moves to the new value for the style sheet's transition to animate.
let lastBarValue = null;

function settleProgressBar(root) {
  const fill = root.querySelector(".progress-fill");
  if (!fill) return;
  const target = Number(fill.dataset.value);
  if (target !== lastBarValue && lastBarValue !== null) {
    fill.getBoundingClientRect();
    fill.style.width = `${target}%`;
  }
  lastBarValue = target;
}

export function launchPanelMarkup(state, enterClasses) {
  const status = statusLine(state);
  const label = mainButtonLabel(state);
  const disabled = mainButtonDisabled(state);
  const gameSettings = translate("launch.gameSettings");
  const shownBarValue = lastBarValue ?? status.value;
  return `<section id="launch-zone" class="glass-panel launch-zone${enterClasses}" aria-label="${escapeHtml(translate("launch.play"))}">
  ${cornerOrnaments()}
  <div class="launch-top-row">
    <div class="launch-status-col">
      <div class="launch-status-line"><span class="status-main${status.error ? " status-error" : ""}">${escapeHtml(status.main)}</span><span class="status-sub">${escapeHtml(status.sub)}</span></div>
      <div class="progress-track" role="progressbar" aria-valuemin="0" aria-valuemax="100" aria-valuenow="${status.value}"><div class="progress-fill${status.error ? " progress-error" : ""}" style="width: ${shownBarValue}%" data-value="${status.value}"></div></div>
    </div>
    <button type="button" id="launch-settings-btn" class="launch-settings-btn"${attrs({
      title: gameSettings,
      "aria-label": gameSettings,
      "aria-haspopup": "menu",
      "aria-expanded": state.gearMenuOpen ? "true" : "false",
      "aria-controls": state.gearMenuOpen ? "gear-popover" : null,
    })}><img src="${ICONS.settings}" alt="" draggable="false"></button>
  </div>
  <div class="play-btn-wrap">
    <span class="play-star-glow left" aria-hidden="true"></span>
    <button type="button" id="play-action-btn" class="play-btn"${attrs({ disabled })}><span class="play-btn-label">${escapeHtml(label)}</span></button>
    <span class="play-star-glow right" aria-hidden="true"></span>
  </div>
  <div class="launch-version-row"><span class="version-line" aria-hidden="true"></span><span class="launch-version">${escapeHtml(translate("app.version", { version: state.version }))}</span><span class="version-line" aria-hidden="true"></span></div>
</section>`;
}

const GEAR_ITEMS = [
  { id: "gear-repair-btn", key: "launch.repair", symbol: "↺" },
  { id: "gear-open-dir-btn", key: "launch.openGameDir", symbol: "↗" },
  { id: "gear-open-logs-btn", key: "launch.openLogsDir", symbol: "≡" },
  { id: "gear-settings-btn", key: "launch.installOptions", symbol: "⚙" },
];

export function gearMenuMarkup(state, appearing = false) {
  if (!state.gearMenuOpen) return "";
  const items = GEAR_ITEMS.map(
    (item) =>
      `<button type="button" role="menuitem" class="gear-menu-item" id="${item.id}"${attrs({
        disabled: item.id === "gear-repair-btn" && isOffline(state),
      })}><span class="gear-menu-text">${escapeHtml(translate(item.key))}</span><span class="gear-menu-symbol" aria-hidden="true">${item.symbol}</span></button>`,
  ).join("");
  return `<div id="gear-popover" class="gear-popover${appearing ? " appearing" : ""}" role="menu" aria-label="${escapeHtml(translate("launch.gameSettings"))}">${items}</div>`;
}

export function crashPromptDialog(state) {
  const code = state.lastExitCode ?? 1;
  const codeHtml = `<code>${escapeHtml(code)}</code>`;
  const text = pick(
    `The game exited with an error (exit code: ${codeHtml}). Open the logs folder?`,
    `Игра завершилась с ошибкой (код выхода: ${codeHtml}). Открыть папку логов?`,
  );
  return {
    role: "alertdialog",
    title: pick("Game Exited Unexpectedly", "Ошибка завершения игры"),
    titleId: "crash-title",
    closeId: "crash-close-btn",
    cardClass: "crash-card",
    divider: true,
    body: `<p id="crash-message">${text}</p>
<div class="settings-btn-row crash-actions">
  <button type="button" id="crash-open-logs-btn" class="celestial-action-btn">${escapeHtml(translate("launch.openLogsDir"))}</button>
  <button type="button" id="crash-dismiss-btn" class="celestial-action-btn">${escapeHtml(translate("news.close"))}</button>
</div>`,
    bind: bindCrashPrompt,
  };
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

export async function runMainAction() {
  if (!inShell()) return;
  uiState.gearMenuOpen = false;
  try {
    switch (uiState.launchState) {
      case "install":
      case "update":
      case "error":
        uiState.statusNote = null;
        uiState.launchState = "downloading";
        render();
        applySnapshot(await invoke("start_install_or_update", { throttleMs: THROTTLE_MS }));
        break;
      case "downloading":
      case "verifying":
        applySnapshot(await invoke("pause_download", {}));
        break;
      case "paused":
        uiState.launchState = "downloading";
        render();
        applySnapshot(await invoke("resume_download", { throttleMs: THROTTLE_MS }));
        break;
      case "ready":
        applySnapshot(await invoke("launch_game", launchArguments(uiState)));
        break;
      default:
        break;
    }
  } catch (error) {
    uiState.statusNote = failureText(error);
    uiState.launchState = "error";
  }
  render();
}

export async function repairFiles() {
  if (!inShell()) return;
  uiState.gearMenuOpen = false;
  uiState.infoModal = null;
  uiState.launchState = "verifying";
  render();
  try {
    applySnapshot(await invoke("repair_game_files", {}));
  } catch (error) {
    uiState.statusNote = failureText(error);
    uiState.launchState = "error";
  }
  render();
}

export async function pollSnapshot() {
  if (!inShell()) return;
  let snapshot;
  try {
    snapshot = await invoke("get_installer_snapshot", {});
  } catch {
    return;
  }
  const before = [uiState.launchState, uiState.progressPercent, uiState.downloadedBytes, uiState.crashPrompt];
  applySnapshot(snapshot);
  const after = [uiState.launchState, uiState.progressPercent, uiState.downloadedBytes, uiState.crashPrompt];
  if (before.some((value, index) => value !== after[index])) render();
}

let pollTimer = null;

export function startPolling(intervalMs = 200) {
  if (pollTimer === null) pollTimer = setInterval(pollSnapshot, intervalMs);
}

export async function dismissCrashPrompt() {
  if (inShell()) {
    try {
      applySnapshot(await invoke("dismiss_crash_prompt", {}));
    } catch {
      // The prompt stays until a dismissal goes through.
    }
  } else {
    uiState.crashPrompt = false;
  }
  render();
}

async function openLogsFromCrashPrompt() {
  if (!inShell()) return;
  try {
    await invoke("open_logs_folder", {});
  } catch {
    return;
  }
  try {
    applySnapshot(await invoke("dismiss_crash_prompt", {}));
  } catch {
    // Left for the next dismissal.
  }
  render();
}

function bindCrashPrompt(root) {
  root.querySelector("#crash-open-logs-btn")?.addEventListener("click", openLogsFromCrashPrompt);
  root.querySelector("#crash-dismiss-btn")?.addEventListener("click", dismissCrashPrompt);
  root.querySelector("#crash-close-btn")?.addEventListener("click", dismissCrashPrompt);
}

function folderCommand(command) {
  if (inShell()) invoke(command, {}).catch(() => {});
}

export function toggleGearMenu(event) {
  event.stopPropagation();
  uiState.gearMenuOpen = !uiState.gearMenuOpen;
  render();
}

export function bindLaunchPanel(root) {
  settleProgressBar(root);
  root.querySelector("#play-action-btn")?.addEventListener("click", runMainAction);
  root.querySelector("#launch-settings-btn")?.addEventListener("click", toggleGearMenu);
  const gear = root.querySelector("#gear-popover");
  if (!gear) return;
  gear.querySelector("#gear-repair-btn")?.addEventListener("click", repairFiles);
  gear.querySelector("#gear-open-dir-btn")?.addEventListener("click", () => {
    uiState.gearMenuOpen = false;
    render();
    folderCommand("open_game_folder");
  });
  gear.querySelector("#gear-open-logs-btn")?.addEventListener("click", () => {
    uiState.gearMenuOpen = false;
    render();
    folderCommand("open_logs_folder");
  });
  gear.querySelector("#gear-settings-btn")?.addEventListener("click", () => {
    uiState.gearMenuOpen = false;
    uiState.activeNav = "settings";
    uiState.infoModal = "settings";
    render();
  });
}
