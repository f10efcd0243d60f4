import assert from "node:assert/strict";
import { afterEach, describe, it } from "node:test";
import { setLanguage } from "../../src/i18n.js";
import { initialState, uiState } from "../../src/state.js";
import { applySnapshot } from "../../src/snapshot.js";
import {
  mainButtonDisabled,
  mainButtonLabel,
  pollSnapshot,
  pressMainButton,
  runMainAction,
  statusLine,
} from "../../src/launch.js";
import { dismissCrashPrompt } from "../../src/crash-prompt.js";
import { heldBridge, settle } from "./support/held-bridge.js";

function snapshot(fields = {}) {
  return {
    state: "install",
    percent: 0,
    downloaded_bytes: 0,
    total_bytes: 526374,
    speed_bps: 0,
    install_dir: "/games/varnis",
    installed_version: null,
    remote_version: "0.2.0",
    free_space_bytes: 1000,
    current_file: null,
    error_message: null,
    game_running: false,
    last_exit_code: null,
    crash_prompt: false,
    ...fields,
  };
}

const withState = (fields) => ({ ...initialState(), ...fields });

describe("main button", () => {
  afterEach(() => setLanguage("ru"));

  const labels = [
    ["install", "Установить", "Install"],
    ["update", "Обновить", "Update"],
    ["verify_error", "Обновить", "Update"],
    ["error", "Обновить", "Update"],
    ["downloading", "Пауза", "Pause"],
    ["verifying", "Пауза", "Pause"],
    ["paused", "Продолжить", "Resume"],
    ["running", "Игра запущена", "Running"],
    ["ready", "Играть", "Play"],
    ["something-new", "Играть", "Play"],
  ];
  for (const [launchState, ru, en] of labels) {
    it(`reads ${ru} / ${en} in ${launchState}`, () => {
      const state = withState({ launchState });
      assert.equal(mainButtonLabel(state), ru);
      setLanguage("en");
      assert.equal(mainButtonLabel(state), en);
    });
  }

  it("is disabled while running and offline where it would download", () => {
    const disabled = (fields) => mainButtonDisabled(withState(fields));
    assert.equal(disabled({ launchState: "running" }), true);
    // After a failed manifest its press loads everything again.
    assert.equal(disabled({ launchState: "verify_error" }), false);
    assert.equal(disabled({ launchState: "verify_error", offlineMode: true }), false);
    for (const launchState of ["install", "update", "paused"]) {
      assert.equal(disabled({ launchState }), false, launchState);
      assert.equal(disabled({ launchState, offlineMode: true }), true, launchState);
      assert.equal(disabled({ launchState, cdnOffline: true }), true, launchState);
    }
    for (const launchState of ["ready", "downloading", "verifying", "error"]) {
      assert.equal(disabled({ launchState, offlineMode: true }), false, launchState);
    }
  });
});

describe("applySnapshot", () => {
  it("copies the snapshot and trims the remote version", () => {
    const state = initialState();
    applySnapshot(
      snapshot({
        state: "downloading",
        percent: 40,
        downloaded_bytes: 200,
        total_bytes: 500,
        speed_bps: 9,
      }),
      state,
    );
    assert.equal(state.launchState, "downloading");
    assert.equal(state.progressPercent, 40);
    assert.equal(state.downloadedBytes, 200);
    assert.equal(state.totalBytes, 500);
    assert.equal(state.speedBps, 9);
    assert.equal(state.installDir, "/games/varnis");
    assert.equal(state.freeSpaceBytes, 1000);
    assert.equal(state.version, "0.2");
  });

  it("offline with an installed version turns update into ready and shows the installed version", () => {
    for (const flag of ["offlineMode", "cdnOffline"]) {
      const state = withState({ [flag]: true });
      applySnapshot(snapshot({ state: "update", installed_version: "0.1.0" }), state);
      assert.equal(state.launchState, "ready", flag);
      assert.equal(state.version, "0.1", flag);
      assert.equal(mainButtonDisabled(state), false);
      assert.equal(statusLine(state).sub, " · ОФЛАЙН");
    }
  });

  it("offline without an installed version keeps the snapshot's state", () => {
    const state = withState({ offlineMode: true });
    applySnapshot(snapshot({ state: "update" }), state);
    assert.equal(state.launchState, "update");
    assert.equal(state.version, "0.2");
    const nothing = withState({ offlineMode: true });
    applySnapshot(snapshot({ state: "install" }), nothing);
    assert.equal(mainButtonLabel(nothing), "Установить");
    assert.equal(mainButtonDisabled(nothing), true);
  });

  it("online an update stays an update even with an installed version", () => {
    const state = initialState();
    applySnapshot(snapshot({ state: "update", installed_version: "0.1.0" }), state);
    assert.equal(state.launchState, "update");
    assert.equal(state.version, "0.2");
  });

  it("takes nothing but verify_error while a manifest error stands", () => {
    const state = withState({ manifestError: "Не удалось проверить обновление" });
    applySnapshot(snapshot({ state: "ready", percent: 100, crash_prompt: true }), state);
    assert.equal(state.launchState, "verify_error");
    assert.equal(state.progressPercent, 0);
    assert.equal(state.crashPrompt, false);
  });

  it("keeps the status note unless the snapshot carries an error message", () => {
    const state = withState({ statusNote: "old" });
    applySnapshot(snapshot({ state: "ready" }), state);
    assert.equal(state.statusNote, "old");
    applySnapshot(snapshot({ state: "error", error_message: "диск полон" }), state);
    assert.equal(state.statusNote, "диск полон");
  });
});

describe("status line", () => {
  afterEach(() => setLanguage("ru"));

  const base = { progressPercent: 42, downloadedBytes: 1048576, totalBytes: 5 * 1048576 };
  const cases = [
    ["install", {}, "Не установлена", " · нужно 5,0 МБ"],
    ["update", {}, "Доступно обновление: 42%", " · 1,0 МБ / 5,0 МБ"],
    ["downloading", { speedBps: 2097152 }, "Обновление: 42%", " · 1,0 МБ / 5,0 МБ · 2,0 МБ/с"],
    ["downloading", { speedBps: 0 }, "Обновление: 42%", " · 1,0 МБ / 5,0 МБ"],
    ["verifying", {}, "Проверка файлов: 42%", " · 1,0 МБ / 5,0 МБ"],
    ["paused", {}, "Пауза: 42%", " · 1,0 МБ / 5,0 МБ"],
    ["running", {}, "Игра запущена", " · v0.1.0"],
    ["running", { manifestInfo: { manifest: { version: "0.2.0" } } }, "Игра запущена", " · v0.2.0"],
    ["ready", {}, "Готово к запуску", " · 5,0 МБ проверено (sha256)"],
    ["ready", { cdnOffline: true }, "Готово к запуску", " · ОФЛАЙН"],
    ["error", {}, "Готово к запуску", " · 5,0 МБ проверено (sha256)"],
  ];
  for (const [launchState, extra, main, sub] of cases) {
    it(`shows ${main}${sub} in ${launchState}`, () => {
      const line = statusLine(withState({ ...base, ...extra, launchState }));
      assert.deepEqual(line, { main, sub, error: false, value: 42 });
    });
  }

  it("shows the first screen's texts before any snapshot", () => {
    assert.deepEqual(statusLine(initialState()), {
      main: "Не установлена",
      sub: " · нужно 514 КБ",
      error: false,
      value: 0,
    });
  });

  it("shows a failed action's note in the error style with the bar at its percent", () => {
    const line = statusLine(
      withState({ ...base, launchState: "error", statusNote: "Игра уже запущена" }),
    );
    assert.deepEqual(line, { main: "Игра уже запущена", sub: "", error: true, value: 42 });
  });

  it("shows a failed manifest with a full error bar", () => {
    const failed = statusLine(withState({ launchState: "verify_error" }));
    assert.deepEqual(failed, {
      main: "Не удалось проверить обновление",
      sub: "",
      error: true,
      value: 100,
    });
    const message = statusLine(
      withState({ launchState: "ready", manifestError: "Сервер недоступен" }),
    );
    assert.deepEqual(message, { main: "Сервер недоступен", sub: "", error: true, value: 100 });
  });

  it("speaks English when the language is English", () => {
    setLanguage("en");
    const line = statusLine(withState({ ...base, launchState: "downloading", speedBps: 500 }));
    assert.equal(line.main, "Updating: 42%");
    assert.equal(line.sub, " · 1.0 MB / 5.0 MB · 1 KB/s");
  });
});

describe("presses and polls that cross", () => {
  afterEach(() => {
    delete globalThis.window;
  });

  it("a poll asked before a press does not turn the button back when it answers after it", async () => {
    const bridge = heldBridge();
    Object.assign(uiState, { launchState: "paused", manifestError: null });
    const poll = pollSnapshot();
    const press = runMainAction();
    assert.equal(uiState.launchState, "downloading");
    bridge.take("get_installer_snapshot").resolve(snapshot({ state: "paused", percent: 40 }));
    await poll;
    assert.equal(uiState.launchState, "downloading");
    assert.equal(mainButtonLabel(uiState), "Пауза");

    // A poll asked after the press is shown as it is.
    const later = pollSnapshot();
    bridge.take("get_installer_snapshot").resolve(snapshot({ state: "downloading", percent: 41 }));
    await later;
    assert.equal(uiState.progressPercent, 41);
    bridge.take("resume_download").resolve(snapshot({ state: "ready", percent: 100 }));
    await press;
    assert.equal(uiState.launchState, "ready");
  });

  // Asked after the press but answered before the native side starts its
  // synchronisation, a poll still tells the state the press left.
  const starts = [
    ["install", "start_install_or_update"],
    ["error", "start_install_or_update"],
    ["paused", "resume_download"],
  ];
  for (const [launchState, command] of starts) {
    it(`a poll that answers ${launchState} before ${command} starts keeps the press's state`, async () => {
      const bridge = heldBridge();
      Object.assign(uiState, { launchState, manifestError: null, statusNote: null });
      const press = runMainAction();
      await settle();
      if (launchState === "error") {
        bridge.take("fetch_remote_manifest").resolve(manifestReply("1.2.0"));
        await settle();
      }
      const early = pollSnapshot();
      bridge.take("get_installer_snapshot").resolve(snapshot({ state: launchState, percent: 40 }));
      await early;
      assert.equal(mainButtonLabel(uiState), "Пауза");

      // Once a poll shows it running, polls are shown as they are again.
      const running = pollSnapshot();
      bridge
        .take("get_installer_snapshot")
        .resolve(snapshot({ state: "downloading", percent: 41 }));
      await running;
      assert.equal(uiState.progressPercent, 41);
      const failing = pollSnapshot();
      bridge
        .take("get_installer_snapshot")
        .resolve(snapshot({ state: "error", error_message: "x" }));
      await failing;
      assert.equal(uiState.launchState, "error");
      bridge.take(command).reject("x");
      await press;
    });
  }

  it("a poll asked before the crash prompt's dismissal does not show the prompt again", async () => {
    const bridge = heldBridge();
    const exit = { state: "ready", last_exit_code: 3 };
    Object.assign(uiState, { launchState: "ready", manifestError: null, crashPrompt: true });
    const poll = pollSnapshot();
    const dismissal = dismissCrashPrompt();
    bridge.take("dismiss_crash_prompt").resolve(snapshot(exit));
    await dismissal;
    assert.equal(uiState.crashPrompt, false);
    bridge.take("get_installer_snapshot").resolve(snapshot({ ...exit, crash_prompt: true }));
    await poll;
    assert.equal(uiState.crashPrompt, false);

    // The prompt of a later exit is shown.
    const later = pollSnapshot();
    bridge.take("get_installer_snapshot").resolve(snapshot({ ...exit, crash_prompt: true }));
    await later;
    assert.equal(uiState.crashPrompt, true);
  });

  it("the failure of a press that a later one overtook leaves the later press's state", async () => {
    const bridge = heldBridge();
    Object.assign(uiState, { launchState: "paused", manifestError: null, statusNote: null });
    const resume = runMainAction();
    const pause = runMainAction();
    await settle();
    bridge.take("pause_download").resolve(snapshot({ state: "paused", percent: 40 }));
    await pause;
    bridge.take("resume_download").reject("Ошибка сети");
    await resume;
    assert.equal(uiState.launchState, "paused");
    assert.equal(uiState.statusNote, null);
  });
});

describe("a double click on the main button", () => {
  afterEach(() => {
    delete globalThis.window;
  });

  const states = [
    ["install", "start_install_or_update"],
    ["update", "start_install_or_update"],
    ["error", "fetch_remote_manifest"],
    ["downloading", "pause_download"],
    ["verifying", "pause_download"],
    ["paused", "resume_download"],
    ["ready", "launch_game"],
  ];
  for (const [launchState, command] of states) {
    it(`is one press in ${launchState}: ${command} once, the second click sends nothing`, async () => {
      const bridge = heldBridge();
      Object.assign(uiState, { launchState, manifestError: null, statusNote: null });
      const first = pressMainButton({ detail: 1 });
      const shown = uiState.launchState;
      pressMainButton({ detail: 2 });
      await settle();
      assert.deepEqual(
        bridge.calls.map((call) => call.command),
        [command],
      );
      assert.equal(uiState.launchState, shown);
      bridge.take(command).resolve(snapshot({ state: launchState }));
      // After a failure the manifest comes first, then the install.
      await settle();
      for (const call of bridge.calls.splice(0)) call.resolve(snapshot({ state: "ready" }));
      await first;
    });
  }

  it("leaves a keyboard press and a later single click as presses", async () => {
    const bridge = heldBridge();
    Object.assign(uiState, { launchState: "install", manifestError: null, statusNote: null });
    const install = pressMainButton({ detail: 0 });
    await settle();
    assert.equal(uiState.launchState, "downloading");
    const pause = pressMainButton({ detail: 1 });
    await settle();
    assert.deepEqual(
      bridge.calls.map((call) => call.command),
      ["start_install_or_update", "pause_download"],
    );
    bridge.take("pause_download").resolve(snapshot({ state: "paused", percent: 7 }));
    await pause;
    bridge.take("start_install_or_update").resolve(snapshot({ state: "paused", percent: 7 }));
    await install;
    assert.equal(uiState.launchState, "paused");
  });
});

function manifestReply(version) {
  return {
    manifest: { game: "Varnis of the Krulen", version, files: [] },
    platform: "macos",
    manifest_url: "http://127.0.0.1:18765/manifest-macos.json",
    total_size: 0,
    signature_valid: true,
    offline: false,
  };
}

describe("the press after a failed synchronisation", () => {
  afterEach(() => {
    delete globalThis.window;
  });

  const failedSync = {
    launchState: "error",
    manifestError: null,
    statusNote: "Контрольная сумма файла data/pack.bin не совпала после 3 попыток",
    version: "1.1",
  };

  it("fetches the manifest again, then installs what it lists now", async () => {
    const bridge = heldBridge();
    Object.assign(uiState, failedSync);
    const press = runMainAction();
    await settle();
    assert.deepEqual(
      bridge.calls.map((call) => [call.command, call.args]),
      [["fetch_remote_manifest", { simulateUnsigned: false }]],
    );
    assert.equal(uiState.launchState, "downloading");
    assert.equal(uiState.statusNote, null);
    // A poll meanwhile still tells the failure the press is mending.
    const poll = pollSnapshot();
    bridge.take("get_installer_snapshot").resolve(snapshot({ state: "error", error_message: "x" }));
    await poll;
    assert.equal(uiState.launchState, "downloading");

    bridge.take("fetch_remote_manifest").resolve(manifestReply("1.2.0"));
    await settle();
    assert.equal(uiState.version, "1.2");
    assert.equal(uiState.manifestInfo.manifest.version, "1.2.0");
    const install = bridge.take("start_install_or_update");
    assert.deepEqual(install.args, { throttleMs: 8 });
    assert.equal(uiState.launchState, "downloading");
    assert.deepEqual(bridge.calls, []);
    install.resolve(snapshot({ state: "ready", percent: 100, remote_version: "1.2.0" }));
    await press;
    assert.equal(uiState.launchState, "ready");
  });

  it("shows a failed fetch as a failed load and installs nothing", async () => {
    const bridge = heldBridge();
    Object.assign(uiState, failedSync);
    const press = runMainAction();
    await settle();
    bridge.take("fetch_remote_manifest").reject("Не удалось проверить обновление");
    await press;
    assert.equal(uiState.launchState, "verify_error");
    assert.equal(uiState.manifestError, "Не удалось проверить обновление");
    assert.deepEqual(bridge.calls, []);
    uiState.manifestError = null;
  });

  it("leaves the first press of an install or an update as it was", async () => {
    for (const launchState of ["install", "update"]) {
      const bridge = heldBridge();
      Object.assign(uiState, { ...failedSync, launchState });
      const press = runMainAction();
      await settle();
      bridge.take("start_install_or_update").resolve(snapshot({ state: "ready" }));
      await press;
      assert.deepEqual(bridge.calls, []);
    }
  });
});
