// The data load of start-up: six calls in order, each awaited, each failing
// on its own without stopping the ones after it.
import { inShell, invoke } from "./bridge.js";
import { trimVersion } from "./format.js";
import { setLanguage, translate } from "./i18n.js";
import { update, uiState } from "./state.js";
import { applySnapshot } from "./launch.js";
import { loadNews } from "./news.js";
import { loadGallery } from "./gallery.js";
import { VERIFY_ERROR_STATE } from "./launch-states.js";

// The fields a save takes back from the stored record; the language and the
// install folder stay the page's own there.
export function applyStoredSettings(settings, state = uiState) {
  if (!settings || typeof settings !== "object") return;
  state.speedLimitKbps = settings.speed_limit_kbps;
  state.onLaunchBehavior = settings.on_launch_behavior;
  state.autostart = settings.autostart;
  state.extraLaunchArgs = settings.extra_launch_args;
  state.offlineMode = settings.offline_mode;
  state.reduceMotion =
    settings.background_animation == null ? null : !settings.background_animation;
}

export function applySettings(settings, state = uiState) {
  if (!settings || typeof settings !== "object") return;
  setLanguage(settings.lang === "en" ? "en" : "ru");
  state.installDir = settings.install_dir;
  applyStoredSettings(settings, state);
}

async function loadSettings() {
  try {
    applySettings(await invoke("get_launcher_settings", {}));
  } catch {
    // The values already held stay.
  }
}

async function loadProfile() {
  try {
    const profile = await invoke("get_account_profile", {});
    if (profile && typeof profile === "object") uiState.account = profile;
  } catch {
    // The values already held stay.
  }
}

// The manifest reply as the page keeps it: without the file list, which
// nothing on the page reads. A game of 50,000 files would otherwise keep
// 200,000 values alive for the page's whole life, and every collection of
// its garbage would walk them again.
export function manifestSummary(reply) {
  if (!reply || typeof reply !== "object") return reply;
  const { manifest } = reply;
  if (!manifest || typeof manifest !== "object" || !("files" in manifest)) return reply;
  const { files: _files, ...kept } = manifest;
  return { ...reply, manifest: kept };
}

function manifestFailed(error) {
  uiState.manifestError =
    typeof error === "string" && error ? error : translate("launch.verifyError");
  uiState.launchState = VERIFY_ERROR_STATE;
}

async function fetchManifest(simulateUnsigned) {
  const reply = manifestSummary(await invoke("fetch_remote_manifest", { simulateUnsigned }));
  uiState.manifestInfo = reply;
  uiState.cdnOffline = !!reply?.offline;
  uiState.manifestError = null;
  const version = trimVersion(reply?.manifest?.version);
  if (version) uiState.version = version;
}

async function loadManifest(simulateUnsigned) {
  try {
    await fetchManifest(simulateUnsigned);
    applySnapshot(await invoke("get_installer_snapshot", {}));
  } catch (error) {
    manifestFailed(error);
  }
}

// The manifest alone, fetched again and shown; false when it failed, which
// then shows as a failed load does.
export async function refreshManifest() {
  try {
    await fetchManifest(false);
    return true;
  } catch (error) {
    manifestFailed(error);
    return false;
  } finally {
    update();
  }
}

export async function loadAll(simulateUnsigned = false) {
  if (!inShell()) return;
  uiState.cdnOffline = false;
  await loadSettings();
  await loadProfile();
  await loadNews();
  await loadGallery();
  await loadManifest(simulateUnsigned);
  update();
}
