// The main button's states as a snapshot's `state` names them, one for one
// with the native side's LaunchState (src/installer/launch_state.h); the
// command contract holds the two together.
export const LAUNCH_STATES = Object.freeze({
  INSTALL: "install",
  UPDATE: "update",
  READY: "ready",
  DOWNLOADING: "downloading",
  VERIFYING: "verifying",
  PAUSED: "paused",
  RUNNING: "running",
  ERROR: "error",
});

// The page's own state for a manifest that failed verification; no snapshot
// carries it.
export const VERIFY_ERROR_STATE = "verify_error";
