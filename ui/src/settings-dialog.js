// The settings dialog: every change is saved at once through
// save_launcher_settings, and the dialog then shows what the native side
// stored. It also moves and uninstalls the game, repairs it, checks for a
// launcher update and runs the unsigned-manifest test.
import { html, nothing } from "lit-html";
import { failureText, inShell, invoke } from "./bridge.js";
import { formatSize } from "./format.js";
import { currentLanguage, setLanguage, textOf, translate } from "./i18n.js";
import { QUIET, update, uiState } from "./state.js";
import { repairFiles } from "./launch.js";
import { applySnapshot } from "./snapshot.js";
import { applyStoredSettings, loadAll } from "./load.js";
import { reducedMotionInEffect, systemPrefersReducedMotion } from "./motion.js";
import { noticeBanner } from "./markup.js";

// Shown in the page whatever the native side's package version says.
export const LAUNCHER_VERSION_TEXT = "v0.1.0 · beta";

const SPEED_CHOICES = [
  { value: 0, label: () => translate("settings.unlimited") },
  { value: 2048, label: () => "2 МБ/с (2048 КБ/с)" },
  { value: 5120, label: () => "5 МБ/с (5120 КБ/с)" },
  { value: 10240, label: () => "10 МБ/с (10240 КБ/с)" },
];

const BEHAVIOUR_CHOICES = [
  { value: "keep", label: () => translate("settings.behaviorKeep") },
  { value: "minimize", label: () => translate("settings.behaviorMinimize") },
  { value: "close", label: () => translate("settings.behaviorClose") },
];

const LANGUAGE_CHOICES = [
  { value: "ru", label: () => "Русский (RU)" },
  { value: "en", label: () => "English (EN)" },
];

// The override when the user has made a choice, else the system's wish.
export function backgroundAnimationChecked(
  state,
  systemPrefersReduced = systemPrefersReducedMotion(),
) {
  return !reducedMotionInEffect(state, systemPrefersReduced);
}

export function settingsArguments(state = uiState, lang = currentLanguage()) {
  return {
    lang,
    speedLimitKbps: state.speedLimitKbps,
    onLaunchBehavior: state.onLaunchBehavior,
    autostart: state.autostart,
    extraLaunchArgs: state.extraLaunchArgs,
    offlineMode: state.offlineMode,
    backgroundAnimation:
      state.reduceMotion === true || state.reduceMotion === false ? !state.reduceMotion : null,
  };
}

// Saves go out one at a time, each with the values the page holds when it
// is sent, so the native side takes them in the order they were made. The
// stored values come back only from the newest save: an older reply lacks
// the changes made since, and taking it would show (and the next save would
// send) them undone.
const saves = { queue: Promise.resolve(), started: 0 };

// Drawn by the control's own update that follows.
export function saveSettings() {
  if (!inShell()) return Promise.resolve();
  const number = ++saves.started;
  const saved = saves.queue.then(async () => {
    const stored = await invoke("save_launcher_settings", settingsArguments(uiState));
    if (number === saves.started) update((state) => applyStoredSettings(stored, state), QUIET);
  });
  saves.queue = saved.catch(() => {});
  return saved;
}

// A refused save shows its message as the notice; the control's own
// follow-up still runs, because the native side keeps the new values in
// memory even when it could not write its file.
async function saveOrReport() {
  try {
    await saveSettings();
    return true;
  } catch (error) {
    update({ settingsNotice: failureText(error) }, QUIET);
    return false;
  }
}

function selectGroup(id, label, choices, current, onChange) {
  return html`<div class="settings-input-group">
    <label class="settings-label" for=${id}>${label}</label>
    <select id=${id} class="celestial-input" @change=${onChange}>
      ${choices.map(
        (choice) => html`<option
          value=${String(choice.value)}
          ?selected=${choice.value === current}
          .selected=${choice.value === current}
        >${choice.label()}</option>`,
      )}
    </select>
  </div>`;
}

function checkbox(id, label, checked, onChange, extra = {}) {
  return html`<label class="settings-checkbox-label" title=${extra.title ?? nothing}><input
    type="checkbox"
    id=${id}
    .checked=${checked}
    ?checked=${checked}
    aria-label=${extra.ariaLabel ?? nothing}
    @change=${onChange}
  /><span>${label}</span></label>`;
}

function manifestValue(state) {
  if (state.manifestError)
    return html`<span class="manifest-badge-err">${`✖ ${state.manifestError}`}</span>`;
  if (state.manifestInfo)
    return html`<span class="manifest-badge-ok">✔ ed25519 OK${state.offlineMode ? " (кэш)" : ""}</span>`;
  return html`<span>…</span>`;
}

function valueOf(selector) {
  return document.querySelector(selector)?.value ?? "";
}

function settingsBody(state) {
  const note = textOf(state.updaterStatusNote);
  const version = note ? `${LAUNCHER_VERSION_TEXT} — ${note}` : LAUNCHER_VERSION_TEXT;
  const animation = translate("placeholder.backgroundAnimation");
  const notice = textOf(state.settingsNotice);
  const action = (id, key, onClick) =>
    html`<button
      type="button"
      id=${id}
      class="celestial-action-btn"
      @click=${onClick}
    >${translate(key)}</button>`;
  return html`<div class="settings-grid-2col">
      ${selectGroup("select-lang", translate("settings.language"), LANGUAGE_CHOICES, currentLanguage(), changeLanguage)}
      ${selectGroup(
        "select-speed-limit",
        translate("settings.speedLimit"),
        SPEED_CHOICES,
        state.speedLimitKbps,
        (event) => changeSetting({ speedLimitKbps: Number(event.target.value) || 0 }),
      )}
      ${selectGroup(
        "select-launch-behavior",
        translate("settings.launchBehavior"),
        BEHAVIOUR_CHOICES,
        state.onLaunchBehavior,
        (event) => changeSetting({ onLaunchBehavior: event.target.value }),
      )}
      <div class="settings-input-group">
        <span class="settings-label">${translate("settings.systemMode")}</span>
        <div class="settings-checkbox-col">
          ${checkbox("chk-autostart", translate("settings.autostart"), !!state.autostart, (event) => changeSetting({ autostart: event.target.checked }))}
          ${checkbox("chk-offline-mode", translate("settings.offlineMode"), !!state.offlineMode, changeOfflineMode)}
          ${checkbox(
            "chk-background-animation",
            animation,
            backgroundAnimationChecked(state),
            (event) => changeSetting({ reduceMotion: !event.target.checked }),
            { title: translate("placeholder.backgroundAnimationHint"), ariaLabel: animation },
          )}
        </div>
      </div>
    </div>
    <div class="settings-input-group">
      <label
        class="settings-label"
        for="input-install-dir"
      >${translate("settings.installDir", { size: formatSize(state.freeSpaceBytes) })}</label>
      <div class="settings-row-inline">
        <input
          type="text"
          id="input-install-dir"
          class="celestial-input"
          spellcheck="false"
          .value=${state.installDir ?? ""}
        />
        ${action("btn-save-install-dir", "settings.moveApply", moveInstallDirectory)} ${action("btn-open-game-dir", "settings.open", () => folderCommand("open_game_folder"))}
      </div>
    </div>
    <div class="settings-input-group">
      <label
        class="settings-label"
        for="input-extra-args"
      >${translate("settings.extraArgs")}</label>
      <div class="settings-row-inline">
        <input
          type="text"
          id="input-extra-args"
          class="celestial-input"
          spellcheck="false"
          placeholder="--fullscreen --fps=60"
          .value=${state.extraLaunchArgs ?? ""}
        />
        ${action("btn-save-settings", "settings.save", saveLaunchArguments)}
      </div>
    </div>
    ${noticeBanner("settings-notice", notice)}
    <div class="manifest-box">
      <div
        class="manifest-row"
        id="manifest-row"
      ><strong>${translate("settings.manifest")}</strong>${manifestValue(state)}</div>
      <div
        class="manifest-row"
        id="launcher-version-row"
      ><span>${translate("settings.launcherVersion")}</span><code>${version}</code></div>
      <div class="settings-btn-row">
        ${action("btn-repair-files", "launch.repair", repairFiles)} ${action("btn-uninstall-game", "settings.uninstall", uninstallGame)}
        ${action("btn-check-launcher-update", "settings.checkUpdates", checkLauncherUpdate)} ${action("btn-open-logs", "launch.openLogsDir", () => folderCommand("open_logs_folder"))}
        ${action("btn-test-unsigned", "settings.testUnsigned", () => loadAll(true))}
      </div>
    </div>`;
}

async function changeLanguage(event) {
  setLanguage(event.target.value === "en" ? "en" : "ru");
  await saveOrReport();
  update();
}

async function changeSetting(change) {
  update(change);
  await saveOrReport();
  update();
}

async function changeOfflineMode(event) {
  update({ offlineMode: event.target.checked }, QUIET);
  await saveOrReport();
  if (inShell()) await loadAll(false);
  else update();
}

async function moveInstallDirectory() {
  if (!inShell()) return;
  const newDir = valueOf("#input-install-dir");
  try {
    const snapshot = await invoke("set_install_directory", { newDir, moveExistingFiles: true });
    update((state) => {
      applySnapshot(snapshot, state);
      state.settingsNotice = {
        key: "settings.directoryUpdated",
        params: { dir: snapshot?.install_dir ?? "" },
      };
    });
  } catch (error) {
    update({ settingsNotice: failureText(error) });
  }
}

async function saveLaunchArguments() {
  update({ extraLaunchArgs: valueOf("#input-extra-args") }, QUIET);
  const saved = await saveOrReport();
  update((state) => {
    if (saved) state.settingsNotice = { key: "settings.saved" };
  });
}

async function uninstallGame() {
  if (!inShell()) return;
  try {
    const snapshot = await invoke("uninstall_game", {});
    update((state) => {
      applySnapshot(snapshot, state);
      state.settingsNotice = { key: "settings.uninstalled" };
    });
  } catch (error) {
    update({ settingsNotice: failureText(error) });
  }
}

// Kept as a key, so it follows a later language switch.
export function updaterNote(info) {
  if (info?.update_available)
    return { key: "settings.updateAvailable", params: { version: info.latest_version } };
  return { key: "settings.upToDate", params: { version: info?.current_version } };
}

async function checkLauncherUpdate() {
  if (!inShell()) return;
  try {
    const info = await invoke("check_launcher_update", {});
    update({ updaterStatusNote: updaterNote(info), settingsNotice: info?.notes ?? null });
  } catch (error) {
    update({ updaterStatusNote: failureText(error) });
  }
}

function folderCommand(command) {
  if (inShell()) invoke(command, {}).catch(() => {});
}

export function settingsDialog(state) {
  return {
    role: "dialog",
    title: translate("placeholder.settingsTitle"),
    titleId: "modal-info-title",
    subtitle: translate("placeholder.settingsSubtitle"),
    closeId: "modal-close-btn",
    cardClass: "settings-card",
    divider: true,
    body: settingsBody(state),
  };
}
