// The latest press of the main button or of repair, as one record of the
// state, `press` = { action, phase }: `action` counts the presses, `phase`
// says how far the latest one has come. A synchronisation answers only when
// it ends, and polls run all the while, so the record decides which replies
// still count. The record is replaced on every change, never edited, so a
// poll can keep the one it was asked under.
import { LAUNCH_STATES } from "./launch-states.js";

export const PRESS_PHASES = Object.freeze({
  // Nothing awaited: the press has had its reply.
  IDLE: "idle",
  // The press after a failed synchronisation fetches the manifest first.
  REFRESHING: "refreshing",
  // Its synchronisation is asked for, not yet seen running.
  STARTING: "starting",
  // Its command is out; polls are shown as they come.
  SENT: "sent",
  // It loads everything again after a failed manifest.
  RELOADING: "reloading",
});

export const INITIAL_PRESS = Object.freeze({ action: 0, phase: PRESS_PHASES.IDLE });

export function isLatestPress(action, state) {
  return state.press.action === action;
}

// The press moves on to `phase` while it is still the latest (and, with
// `from`, only out of that phase).
export function movePress(state, action, phase, from = null) {
  const { press } = state;
  if (press.action === action && (from === null || press.phase === from)) {
    state.press = { action, phase };
  }
}

const RUNNING_SYNC = new Set([LAUNCH_STATES.DOWNLOADING, LAUNCH_STATES.VERIFYING]);

// Whether a poll's snapshot, asked under the record `asked`, may be applied
// to `state` now.
// - Asked before a press that has been made since, it tells the state that
//   press left: applied, it would turn the button back (Resume again after
//   Resume) and make the next press repeat the last one.
// - While a press fetches the manifest before it installs, a snapshot still
//   tells the failure that the press is mending.
// - Asked after a press but answered before the native side starts the
//   press's synchronisation, it still tells the state the press left (the
//   old failure, Install, Resume): until a snapshot shows the
//   synchronisation running, or the press's reply arrives, only a running
//   state is shown.
export function pollCounts(asked, snapshot, state) {
  const { press } = state;
  if (press.action !== asked.action) return false;
  if (asked.phase === PRESS_PHASES.REFRESHING || press.phase === PRESS_PHASES.REFRESHING) {
    return false;
  }
  if (press.phase === PRESS_PHASES.STARTING) {
    if (!RUNNING_SYNC.has(snapshot?.state)) return false;
    state.press = { action: press.action, phase: PRESS_PHASES.SENT };
  }
  return true;
}
