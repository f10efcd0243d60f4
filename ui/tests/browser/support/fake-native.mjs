import { DEFAULT_ACCOUNT } from "../../../src/state.js";

// A scripted stand-in for the launcher's native side, answering the page's
// commands with the reply shapes the native commands give. Installer
// progress advances one step per snapshot request, so tests follow the
// page's own polling instead of the clock.

const TOTAL_BYTES = 526374;
const STEPS = 12;

function baseSettings() {
  return {
    lang: "ru",
    install_dir: "/home/player/Varnis/installed-game",
    speed_limit_kbps: 0,
    on_launch_behavior: "keep",
    autostart: false,
    extra_launch_args: "",
    offline_mode: false,
    background_animation: null,
  };
}

export class FakeNative {
  // scenario: { installed, badManifest, hold, news, nickname, gameRunPolls, holdAtPercent }
  constructor(scenario = {}) {
    this.scenario = scenario;
    this.calls = [];
    this.downloaded = scenario.installed ? TOTAL_BYTES : 0;
    this.installedVersion = scenario.installed ? "0.2.0" : null;
    this.syncing = false;
    this.paused = false;
    this.gameRunning = false;
    this.gamePollsLeft = 0;
    this.crashOnExit = false;
    this.lastExitCode = null;
    this.crashPrompt = false;
    this.waiters = [];
    this.held = scenario.hold ? [] : null;
    // A download stalls at this percent until a test lifts it, so a slow
    // machine cannot miss the states in between.
    this.capBytes = scenario.holdAtPercent ? Math.floor((TOTAL_BYTES * scenario.holdAtPercent) / 100) : TOTAL_BYTES;
  }

  liftHold() {
    this.capBytes = TOTAL_BYTES;
  }

  release() {
    const held = this.held ?? [];
    this.held = null;
    for (const resume of held) resume();
  }

  state() {
    if (this.gameRunning) return "running";
    if (this.syncing) return "downloading";
    if (this.paused) return "paused";
    if (this.downloaded >= TOTAL_BYTES) return "ready";
    return this.downloaded > 0 || this.installedVersion ? "update" : "install";
  }

  snapshot() {
    return {
      state: this.state(),
      percent: Math.floor((this.downloaded * 100) / TOTAL_BYTES),
      downloaded_bytes: this.downloaded,
      total_bytes: TOTAL_BYTES,
      speed_bps: this.syncing ? 262144 : 0,
      install_dir: "/home/player/Varnis/installed-game",
      installed_version: this.installedVersion,
      remote_version: "0.2.0",
      free_space_bytes: 52 * 1073741824,
      current_file: this.syncing ? "bin/varnis" : null,
      error_message: null,
      game_running: this.gameRunning,
      last_exit_code: this.lastExitCode,
      crash_prompt: this.crashPrompt,
    };
  }

  advance() {
    if (this.syncing) {
      this.downloaded = Math.min(this.capBytes, this.downloaded + Math.ceil(TOTAL_BYTES / STEPS));
      if (this.downloaded >= TOTAL_BYTES) {
        this.syncing = false;
        this.installedVersion = "0.2.0";
        this.settle();
      }
    }
    if (this.gameRunning && --this.gamePollsLeft <= 0) {
      this.gameRunning = false;
      this.lastExitCode = this.crashOnExit ? 3 : 0;
      this.crashPrompt = this.crashOnExit;
    }
  }

  // A synchronisation answers only when it has ended (done or paused).
  waitForSyncEnd() {
    return new Promise((resolve) => this.waiters.push(resolve));
  }

  settle() {
    const waiters = this.waiters;
    this.waiters = [];
    for (const resolve of waiters) resolve(this.snapshot());
  }

  manifestReply() {
    return {
      manifest: {
        version: "0.2.0",
        launch: { macos: "Varnis.app/Contents/MacOS/varnis", windows: "varnis.exe", linux: "bin/varnis" },
        files: [{ path: "bin/varnis", size: TOTAL_BYTES, sha256: "0".repeat(64), executable: true }],
        min_launcher: "0.1.0",
        signature: "c2lnbmF0dXJl",
      },
      platform: "macos",
      manifest_url: "http://127.0.0.1:18765/manifest-macos.json",
      total_size: TOTAL_BYTES,
      signature_valid: true,
      offline: false,
    };
  }

  async invoke(command, args) {
    this.calls.push({ command, args });
    if (this.held) await new Promise((resume) => this.held.push(resume));
    switch (command) {
      case "get_launcher_settings":
        return baseSettings();
      case "get_account_profile":
        return { ...DEFAULT_ACCOUNT, ...(this.scenario.nickname ? { nickname: this.scenario.nickname } : {}) };
      case "fetch_remote_news":
        return { items: this.scenario.news ?? [], offline: false };
      case "fetch_remote_gallery":
        return { items: [], offline: false };
      case "fetch_remote_manifest":
        if (this.scenario.badManifest || args?.simulateUnsigned) throw "Не удалось проверить обновление";
        return this.manifestReply();
      case "get_installer_snapshot":
        this.advance();
        return this.snapshot();
      case "start_install_or_update":
      case "resume_download":
        this.paused = false;
        this.syncing = true;
        return this.waitForSyncEnd();
      case "pause_download":
        this.paused = true;
        this.syncing = false;
        this.settle();
        return this.snapshot();
      case "launch_game":
        if (this.gameRunning) throw "Игра уже запущена";
        this.gameRunning = true;
        this.gamePollsLeft = this.scenario.gameRunPolls ?? 8;
        this.crashOnExit = args?.simulateCrash === true;
        this.lastExitCode = null;
        this.crashPrompt = false;
        return this.snapshot();
      case "dismiss_crash_prompt":
        this.crashPrompt = false;
        return this.snapshot();
      case "open_game_folder":
      case "open_logs_folder":
        return null;
      default:
        if (command.startsWith("plugin:window|")) return null;
        throw `Command ${command} not found`;
    }
  }
}
