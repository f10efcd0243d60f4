// A progress snapshot, from a poll or a command's reply, applied to the
// state record; the caller draws it.
import { trimVersion } from "./format.js";
import { isOffline } from "./state.js";
import { LAUNCH_STATES, VERIFY_ERROR_STATE } from "./launch-states.js";

export function applySnapshot(snapshot, state) {
  if (!snapshot || typeof snapshot !== "object") return;
  if (state.manifestError) {
    state.launchState = VERIFY_ERROR_STATE;
    return;
  }
  const offline = isOffline(state);
  const installed = snapshot.installed_version;
  state.launchState =
    offline && installed && snapshot.state === LAUNCH_STATES.UPDATE
      ? LAUNCH_STATES.READY
      : snapshot.state;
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
