// The data load of start-up: six calls in order, each awaited, each failing
// on its own without stopping the ones after it. Each step changes the
// record quietly; the load draws once, at its end.
import { inShell, invoke } from "./bridge.js";
import { trimVersion } from "./format.js";
import { setLanguage, translate } from "./i18n.js";
import { QUIET, update } from "./state.js";
import { applySnapshot } from "./snapshot.js";
import { loadNews } from "./news.js";
import { loadGallery } from "./gallery.js";
import { VERIFY_ERROR_STATE } from "./launch-states.js";

// The fields a save takes back from the stored record; the language and the
// install folder stay the page's own there.
export function applyStoredSettings(settings, state) {
  if (!settings || typeof settings !== "object") return;
  state.speedLimitKbps = settings.speed_limit_kbps;
  state.onLaunchBehavior = settings.on_launch_behavior;
  state.autostart = settings.autostart;
  state.extraLaunchArgs = settings.extra_launch_args;
  state.offlineMode = settings.offline_mode;
  state.reduceMotion =
    settings.background_animation == null ? null : !settings.background_animation;
}

export function applySettings(settings, state) {
  if (!settings || typeof settings !== "object") return;
  setLanguage(settings.lang === "en" ? "en" : "ru");
  state.installDir = settings.install_dir;
  applyStoredSettings(settings, state);
}

async function loadSettings() {
  try {
    const settings = await invoke("get_launcher_settings", {});
    update((state) => applySettings(settings, state), QUIET);
  } catch {
    // The values already held stay.
  }
}

async function loadProfile() {
  try {
    const profile = await invoke("get_account_profile", {});
    if (profile && typeof profile === "object") update({ account: profile }, QUIET);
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
  const manifestError =
    typeof error === "string" && error ? error : translate("launch.verifyError");
  update({ manifestError, launchState: VERIFY_ERROR_STATE }, QUIET);
}

async function fetchManifest(simulateUnsigned) {
  const reply = manifestSummary(await invoke("fetch_remote_manifest", { simulateUnsigned }));
  update((state) => {
    state.manifestInfo = reply;
    state.cdnOffline = !!reply?.offline;
    state.manifestError = null;
    const version = trimVersion(reply?.manifest?.version);
    if (version) state.version = version;
  }, QUIET);
}

async function loadManifest(simulateUnsigned) {
  try {
    await fetchManifest(simulateUnsigned);
    const snapshot = await invoke("get_installer_snapshot", {});
    update((state) => applySnapshot(snapshot, state), QUIET);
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
  update({ cdnOffline: false }, QUIET);
  await loadSettings();
  await loadProfile();
  update(await loadNews(), QUIET);
  update(await loadGallery(), QUIET);
  await loadManifest(simulateUnsigned);
  update();
}
