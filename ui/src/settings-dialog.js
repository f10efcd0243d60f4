// The settings dialog: every change is saved at once through
// save_launcher_settings, and the dialog then shows what the native side
// stored. It also moves and uninstalls the game, repairs it, checks for a
// launcher update and runs the unsigned-manifest test.
import { failureText, inShell, invoke } from "./bridge.js";
import { formatSize } from "./format.js";
import { currentLanguage, pick, setLanguage, translate } from "./i18n.js";
import { attrs, escapeHtml } from "./markup.js";
import { uiState } from "./state.js";
import { render } from "./render.js";
import { applySnapshot, repairFiles } from "./launch.js";
import { applyStoredSettings, loadAll } from "./load.js";
import { draftValue, dropDrafts, keepDrafts } from "./drafts.js";

// Shown in the page whatever the native side's package version says.
export const LAUNCHER_VERSION_TEXT = "v0.1.0 · beta";

const SPEED_CHOICES = [
  { value: 0, label: () => pick("Unlimited", "Без ограничений") },
  { value: 2048, label: () => "2 МБ/с (2048 КБ/с)" },
  { value: 5120, label: () => "5 МБ/с (5120 КБ/с)" },
  { value: 10240, label: () => "10 МБ/с (10240 КБ/с)" },
];

const BEHAVIOUR_CHOICES = [
  { value: "keep", label: () => pick("Keep launcher open", "Оставить лаунчер открытым") },
  { value: "minimize", label: () => pick("Minimize window", "Сворачивать окно") },
  { value: "close", label: () => pick("Close launcher", "Закрывать лаунчер") },
];

const LANGUAGE_CHOICES = [
  { value: "ru", label: () => "Русский (RU)" },
  { value: "en", label: () => "English (EN)" },
];

const TEXT_INPUTS = ["input-install-dir", "input-extra-args"];

export function systemPrefersReducedMotion() {
  return typeof window !== "undefined" && !!window.matchMedia?.("(prefers-reduced-motion: reduce)").matches;
}

// The override when the user has made a choice, else the system's wish.
export function backgroundAnimationChecked(state, systemPrefersReduced = systemPrefersReducedMotion()) {
  const reduced = state.reduceMotion === true || state.reduceMotion === false ? state.reduceMotion : systemPrefersReduced;
  return !reduced;
}

export function settingsArguments(state = uiState, lang = currentLanguage()) {
  return {
    lang,
    speedLimitKbps: state.speedLimitKbps,
    onLaunchBehavior: state.onLaunchBehavior,
    autostart: state.autostart,
    extraLaunchArgs: state.extraLaunchArgs,
    offlineMode: state.offlineMode,
    backgroundAnimation: state.reduceMotion === true || state.reduceMotion === false ? !state.reduceMotion : null,
  };
}

export async function saveSettings(state = uiState) {
  if (!inShell()) return;
  applyStoredSettings(await invoke("save_launcher_settings", settingsArguments(state)), state);
}

// A refused save shows its message as the notice; the control's own
// follow-up still runs, because the native side keeps the new values in
// memory even when it could not write its file.
async function saveOrReport() {
  try {
    await saveSettings();
    return true;
  } catch (error) {
    uiState.settingsNotice = failureText(error);
    return false;
  }
}

function options(choices, current) {
  return choices
    .map(
      (choice) =>
        `<option${attrs({ value: String(choice.value), selected: choice.value === current })}>${escapeHtml(choice.label())}</option>`,
    )
    .join("");
}

function selectGroup(id, label, choices, current) {
  return `<div class="settings-input-group">
  <label class="settings-label" for="${id}">${escapeHtml(label)}</label>
  <select id="${id}" class="celestial-input">${options(choices, current)}</select>
</div>`;
}

function checkbox(id, label, checked, extra = {}) {
  return `<label class="settings-checkbox-label"${attrs({ title: extra.title })}><input type="checkbox"${attrs({
    id,
    checked,
    "aria-label": extra.ariaLabel,
  })}><span>${escapeHtml(label)}</span></label>`;
}

function manifestValue(state) {
  if (state.manifestError) return `<span class="manifest-badge-err">${escapeHtml(`✖ ${state.manifestError}`)}</span>`;
  if (state.manifestInfo) {
    return `<span class="manifest-badge-ok">✔ ed25519 OK${state.offlineMode ? " (кэш)" : ""}</span>`;
  }
  return "<span>…</span>";
}

function settingsBody(state) {
  const freeSpace = formatSize(state.freeSpaceBytes);
  const version = state.updaterStatusNote ? `${LAUNCHER_VERSION_TEXT} — ${state.updaterStatusNote}` : LAUNCHER_VERSION_TEXT;
  const animation = translate("placeholder.backgroundAnimation");
  const notice = state.settingsNotice
    ? `<div class="settings-notice-banner" id="settings-notice" role="status">${escapeHtml(state.settingsNotice)}</div>`
    : "";
  return `<div class="settings-grid-2col">
  ${selectGroup("select-lang", pick("Interface Language:", "Язык интерфейса:"), LANGUAGE_CHOICES, currentLanguage())}
  ${selectGroup("select-speed-limit", pick("Download Speed Limit:", "Ограничение скорости загрузки:"), SPEED_CHOICES, state.speedLimitKbps)}
  ${selectGroup("select-launch-behavior", pick("On Game Launch:", "При запуске игры:"), BEHAVIOUR_CHOICES, state.onLaunchBehavior)}
  <div class="settings-input-group">
    <span class="settings-label">${escapeHtml(pick("System & Network Mode:", "Система и режим сети:"))}</span>
    <div class="settings-checkbox-col">
      ${checkbox("chk-autostart", pick("Launch at system startup", "Автозапуск с системой"), !!state.autostart)}
      ${checkbox("chk-offline-mode", pick("Offline mode (use local cache)", "Офлайн-режим (кэш на диске)"), !!state.offlineMode)}
      ${checkbox("chk-background-animation", animation, backgroundAnimationChecked(state), {
        title: translate("placeholder.backgroundAnimationHint"),
        ariaLabel: animation,
      })}
    </div>
  </div>
</div>
<div class="settings-input-group">
  <label class="settings-label" for="input-install-dir">${escapeHtml(
    pick(`Game Installation Directory (free space: ${freeSpace}):`, `Папка установки игры (свободно на диске: ${freeSpace}):`),
  )}</label>
  <div class="settings-row-inline">
    <input type="text" id="input-install-dir" class="celestial-input" spellcheck="false"${attrs({ value: draftValue("input-install-dir", state.installDir ?? "") })}>
    <button type="button" id="btn-save-install-dir" class="celestial-action-btn">${escapeHtml(pick("Move / Apply", "Перенести"))}</button>
    <button type="button" id="btn-open-game-dir" class="celestial-action-btn">${escapeHtml(pick("Open", "Открыть"))}</button>
  </div>
</div>
<div class="settings-input-group">
  <label class="settings-label" for="input-extra-args">${escapeHtml(pick("Custom Launch Arguments:", "Параметры запуска игры:"))}</label>
  <div class="settings-row-inline">
    <input type="text" id="input-extra-args" class="celestial-input" spellcheck="false" placeholder="--fullscreen --fps=60"${attrs({ value: draftValue("input-extra-args", state.extraLaunchArgs ?? "") })}>
    <button type="button" id="btn-save-settings" class="celestial-action-btn">${escapeHtml(pick("Save Settings", "Сохранить"))}</button>
  </div>
</div>
${notice}
<div class="manifest-box">
  <div class="manifest-row" id="manifest-row"><strong>${escapeHtml(pick("Manifest & Integrity:", "Манифест и целостность:"))}</strong>${manifestValue(state)}</div>
  <div class="manifest-row" id="launcher-version-row"><span>${escapeHtml(pick("Launcher version (self-updater):", "Версия лаунчера (автообновление):"))}</span><code>${escapeHtml(version)}</code></div>
  <div class="settings-btn-row">
    <button type="button" id="btn-repair-files" class="celestial-action-btn">${escapeHtml(translate("launch.repair"))}</button>
    <button type="button" id="btn-uninstall-game" class="celestial-action-btn">${escapeHtml(pick("Uninstall Game", "Удалить игру"))}</button>
    <button type="button" id="btn-check-launcher-update" class="celestial-action-btn">${escapeHtml(pick("Check Launcher Updates", "Проверить обновления лаунчера"))}</button>
    <button type="button" id="btn-open-logs" class="celestial-action-btn">${escapeHtml(translate("launch.openLogsDir"))}</button>
    <button type="button" id="btn-test-unsigned" class="celestial-action-btn">${escapeHtml(pick("Test Unsigned Reject", "Тест без подписи"))}</button>
  </div>
</div>`;
}

async function changeLanguage(event) {
  setLanguage(event.target.value === "en" ? "en" : "ru");
  await saveOrReport();
  render();
}

async function changeSetting(update) {
  update(uiState);
  await saveOrReport();
  render();
}

async function changeOfflineMode(event) {
  uiState.offlineMode = event.target.checked;
  await saveOrReport();
  if (inShell()) await loadAll(false);
  else render();
}

async function moveInstallDirectory(root) {
  if (!inShell()) return;
  const newDir = root.querySelector("#input-install-dir")?.value ?? "";
  try {
    const snapshot = await invoke("set_install_directory", { newDir, moveExistingFiles: true });
    applySnapshot(snapshot);
    dropDrafts(["input-install-dir"]);
    const dir = snapshot?.install_dir ?? "";
    uiState.settingsNotice = pick(`Game directory updated: ${dir}`, `Папка установки обновлена (файлы перенесены): ${dir}`);
  } catch (error) {
    uiState.settingsNotice = failureText(error);
  }
  render();
}

async function saveLaunchArguments(root) {
  uiState.extraLaunchArgs = root.querySelector("#input-extra-args")?.value ?? "";
  const saved = await saveOrReport();
  dropDrafts(["input-extra-args"]);
  if (saved) uiState.settingsNotice = pick("Launcher settings saved.", "Настройки лаунчера сохранены.");
  render();
}

async function uninstallGame() {
  if (!inShell()) return;
  try {
    applySnapshot(await invoke("uninstall_game", {}));
    uiState.settingsNotice = pick("Game files uninstalled.", "Файлы игры удалены.");
  } catch (error) {
    uiState.settingsNotice = failureText(error);
  }
  render();
}

export function updaterNote(info) {
  if (info?.update_available) return `Доступна v${info.latest_version}`;
  return pick(`Up to date (v${info?.current_version})`, `Актуальна (v${info?.current_version})`);
}

async function checkLauncherUpdate() {
  if (!inShell()) return;
  try {
    const info = await invoke("check_launcher_update", {});
    uiState.updaterStatusNote = updaterNote(info);
    uiState.settingsNotice = info?.notes ?? null;
  } catch (error) {
    uiState.updaterStatusNote = failureText(error);
  }
  render();
}

function folderCommand(command) {
  if (inShell()) invoke(command, {}).catch(() => {});
}

function bindSettings(root) {
  keepDrafts(root, TEXT_INPUTS);
  const on = (selector, type, handler) => root.querySelector(selector)?.addEventListener(type, handler);
  on("#select-lang", "change", changeLanguage);
  on("#select-speed-limit", "change", (event) =>
    changeSetting((state) => (state.speedLimitKbps = Number(event.target.value) || 0)),
  );
  on("#select-launch-behavior", "change", (event) =>
    changeSetting((state) => (state.onLaunchBehavior = event.target.value)),
  );
  on("#chk-autostart", "change", (event) => changeSetting((state) => (state.autostart = event.target.checked)));
  on("#chk-offline-mode", "change", changeOfflineMode);
  on("#chk-background-animation", "change", (event) =>
    changeSetting((state) => (state.reduceMotion = !event.target.checked)),
  );
  on("#btn-save-install-dir", "click", () => moveInstallDirectory(root));
  on("#btn-save-settings", "click", () => saveLaunchArguments(root));
  on("#btn-uninstall-game", "click", uninstallGame);
  on("#btn-check-launcher-update", "click", checkLauncherUpdate);
  on("#btn-open-game-dir", "click", () => folderCommand("open_game_folder"));
  on("#btn-open-logs", "click", () => folderCommand("open_logs_folder"));
  on("#btn-repair-files", "click", repairFiles);
  on("#btn-test-unsigned", "click", () => loadAll(true));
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
    bind: bindSettings,
  };
}
