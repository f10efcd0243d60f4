import assert from "node:assert/strict";
import { afterEach, describe, it } from "node:test";
import { uiState } from "../../src/state.js";
import { pollSnapshot, repairFiles, runMainAction } from "../../src/launch.js";
import { heldBridge, settle } from "./support/held-bridge.js";

const snapshot = (state) => ({ state, percent: 0, downloaded_bytes: 0, total_bytes: 1 });

describe("the press record", () => {
  afterEach(() => {
    delete globalThis.window;
  });

  // Each step replaces the record, so a poll keeps the one it was asked under.
  const presses = [
    ["install", runMainAction, "start_install_or_update", ["starting", "sent"]],
    ["error", runMainAction, "start_install_or_update", ["refreshing", "starting", "sent"]],
    ["paused", runMainAction, "resume_download", ["starting", "sent"]],
    ["downloading", runMainAction, "pause_download", ["sent"]],
    ["ready", runMainAction, "launch_game", ["sent"]],
    ["ready", repairFiles, "repair_game_files", ["starting", "sent"]],
  ];
  for (const [launchState, run, command, phases] of presses) {
    it(`goes ${phases.join(", ")}, idle for ${command} from ${launchState}`, async () => {
      const bridge = heldBridge();
      Object.assign(uiState, { launchState, manifestError: null, statusNote: null });
      const { action } = uiState.press;
      const seen = [];
      const note = () => {
        if (seen.at(-1) !== uiState.press) seen.push(uiState.press);
      };
      const press = run();
      note();
      await settle();
      if (launchState === "error") {
        bridge.take("fetch_remote_manifest").resolve({ manifest: { version: "1.0" } });
        await settle();
        note();
      }
      // A poll that shows the synchronisation running lets polls through.
      const poll = pollSnapshot();
      bridge.take("get_installer_snapshot").resolve(snapshot("downloading"));
      await poll;
      note();
      bridge.take(command).resolve(snapshot("ready"));
      await press;
      note();
      assert.deepEqual(
        seen.map((record) => record.phase),
        [...phases, "idle"],
      );
      assert.ok(seen.every((record) => record.action === action + 1));
      assert.equal(uiState.launchState, "ready");
    });
  }

  it("takes no second reload while one runs", async () => {
    const bridge = heldBridge();
    Object.assign(uiState, { launchState: "verify_error", manifestError: "x" });
    const first = runMainAction();
    const { press } = uiState;
    assert.equal(press.phase, "reloading");
    await runMainAction();
    assert.equal(uiState.press, press);
    assert.deepEqual(
      bridge.calls.map((call) => call.command),
      ["get_launcher_settings"],
    );
    for (let step = 0; step < 6 && bridge.calls.length; step++) {
      for (const call of bridge.calls.splice(0)) call.reject("offline");
      await settle();
    }
    await first;
    assert.deepEqual(uiState.press, { action: press.action, phase: "idle" });
    uiState.manifestError = null;
  });
});
