import { createHash } from "node:crypto";
import { readFileSync } from "node:fs";
import { DEFAULT_ACCOUNT } from "../../../src/state.js";

// A scripted stand-in for the launcher's native side, answering the page's
// commands with the reply shapes and message texts of the native commands.
// Installer progress advances one step per snapshot request, so tests
// follow the page's own polling instead of the clock.

const TOTAL_BYTES = 526374;
const STEPS = 12;
const DEFAULT_INSTALL_DIR = "/home/player/Varnis/installed-game";
const PLACEHOLDER_LOGIN = DEFAULT_ACCOUNT.login;
// The reference day of the native age rule.
const REFERENCE = { year: 2026, month: 10, day: 27 };
// What the demo content server's release document says.
const DEMO_UPDATE = {
  current_version: "1.0.0",
  latest_version: "1.0.0",
  update_available: false,
  notes: "Актуальная сборка лаунчера",
};

function baseSettings() {
  return {
    lang: "ru",
    install_dir: DEFAULT_INSTALL_DIR,
    speed_limit_kbps: 0,
    on_launch_behavior: "keep",
    autostart: false,
    extra_launch_args: "",
    offline_mode: false,
    background_animation: null,
  };
}

function describe(value) {
  if (value === null) return "null";
  if (typeof value === "string") return `string ${JSON.stringify(value)}`;
  if (typeof value === "boolean") return `boolean \`${value}\``;
  if (typeof value === "number")
    return Number.isInteger(value) ? `integer \`${value}\`` : `floating point \`${value}\``;
  return Array.isArray(value) ? "sequence" : "map";
}

// The native commands' argument lists, shared with the native side's own
// test of its dispatcher, so the stand-in cannot drift from it.
const CONTRACT = new Map(
  JSON.parse(
    readFileSync(new URL("../../command-contract.json", import.meta.url), "utf8"),
  ).commands.map((command) => [command.name, command.args]),
);

const EXPECTED = { text: "a string", boolean: "a boolean", u64: "u64" };

function hasType(value, type) {
  if (type === "text") return typeof value === "string";
  if (type === "boolean") return typeof value === "boolean";
  return Number.isInteger(value) && value >= 0;
}

// Argument decoding as the dispatcher does it, in the command's order:
// required keys must be there with their JSON type; optional ones may be
// missing or null. The first key that fails ends the decoding.
function readArgs(command, args) {
  const out = {};
  for (const { name: key, type, optional = false } of CONTRACT.get(command) ?? []) {
    const value = args?.[key];
    const fail = (reason) => {
      throw `invalid args \`${key}\` for command \`${command}\`: ${reason}`;
    };
    if (value === undefined || (value === null && optional)) {
      if (!optional) fail(`command ${command} missing required key ${key}`);
      out[key] = null;
      continue;
    }
    // A negative whole number is a value of the right kind out of range.
    const wrong = type === "u64" && Number.isInteger(value) && value < 0 ? "value" : "type";
    if (!hasType(value, type))
      fail(`invalid ${wrong}: ${describe(value)}, expected ${EXPECTED[type]}`);
    out[key] = value;
  }
  return out;
}

function nickname(login, lang) {
  const digest = createHash("sha256").update(login, "utf8").digest();
  const number =
    login === "1042" || login === PLACEHOLDER_LOGIN
      ? 1042
      : ((digest[0] * 256 + digest[1]) % 9000) + 1000;
  return lang === "en" ? `Varni #${number}` : `Мервилан #${number}`;
}

function ageVerified(date) {
  const parts = date.trim().split("-");
  if (parts.length !== 3) throw "Укажите дату рождения в формате ГГГГ-ММ-ДД";
  if (!/^[+-]?\d+$/.test(parts[0])) throw "Некорректный год рождения";
  if (!/^\+?\d+$/.test(parts[1])) throw "Некорректный месяц рождения";
  if (!/^\+?\d+$/.test(parts[2])) throw "Некорректный день рождения";
  const [year, month, day] = parts.map(Number);
  if (year < 1900 || year > REFERENCE.year || month < 1 || month > 12 || day < 1 || day > 31) {
    throw "Проверьте корректность даты рождения";
  }
  const late = month > REFERENCE.month || (month === REFERENCE.month && day > REFERENCE.day);
  return REFERENCE.year - year - (late ? 1 : 0) >= 18;
}

export class FakeNative {
  // scenario: { installed, badManifest, hold, news, newsFails, gallery,
  // galleryFails, nickname, gameRunPolls, holdAtPercent, settings, update,
  // syncError (the message a synchronisation fails with) }
  constructor(scenario = {}) {
    this.scenario = scenario;
    this.calls = [];
    this.settings = { ...baseSettings(), ...(scenario.settings ?? {}) };
    this.account = {
      ...DEFAULT_ACCOUNT,
      ...(scenario.nickname ? { nickname: scenario.nickname } : {}),
    };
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
    this.cache = {};
    this.held = scenario.hold ? [] : null;
    // A download stalls at this percent until a test lifts it, so a slow
    // machine cannot miss the states in between.
    this.capBytes = scenario.holdAtPercent
      ? Math.floor((TOTAL_BYTES * scenario.holdAtPercent) / 100)
      : TOTAL_BYTES;
  }

  liftHold() {
    this.capBytes = TOTAL_BYTES;
  }

  release() {
    const held = this.held ?? [];
    this.held = null;
    for (const resume of held) resume();
  }

  commands() {
    return this.calls
      .map((call) => call.command)
      .filter((command) => command !== "get_installer_snapshot");
  }

  state() {
    if (this.gameRunning) return "running";
    if (this.syncing) return "downloading";
    if (this.paused) return "paused";
    if (this.errorMessage) return "error";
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
      install_dir: this.settings.install_dir,
      installed_version: this.installedVersion,
      remote_version: "0.2.0",
      free_space_bytes: 52 * 1073741824,
      current_file: this.syncing ? "bin/varnis" : null,
      error_message: this.errorMessage ?? null,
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

  manifestReply(offline) {
    return {
      manifest: {
        game: "Varnis of the Krulen",
        version: "0.2.0",
        min_launcher: "0.1.0",
        launch: { windows: "varnis.exe", macos: "Varnis.app", linux: "bin/varnis" },
        files: [
          { path: "bin/varnis", size: TOTAL_BYTES, sha256: "0".repeat(64), download_path: null },
        ],
        signature: "c2lnbmF0dXJl",
      },
      platform: "macos",
      manifest_url: "http://127.0.0.1:18765/manifest-macos.json",
      total_size: TOTAL_BYTES,
      signature_valid: true,
      offline,
    };
  }

  // A document the content server gives, or in offline mode (and when the
  // server "fails") the copy cached by an earlier fetch.
  document(name, fails, fresh) {
    if (!this.settings.offline_mode && !fails) {
      this.cache[name] = fresh();
      return { ...this.cache[name], offline: false };
    }
    if (!this.cache[name]) throw `CDN недоступен, офлайн-кэш ${name} отсутствует`;
    return { ...this.cache[name], offline: true };
  }

  async invoke(command, args) {
    this.calls.push({ command, args });
    if (this.held) await new Promise((resume) => this.held.push(resume));
    const input = readArgs(command, args);
    switch (command) {
      case "get_launcher_settings":
        return { ...this.settings };
      case "save_launcher_settings": {
        Object.assign(this.settings, {
          lang: input.lang === "en" ? "en" : "ru",
          speed_limit_kbps: input.speedLimitKbps,
          on_launch_behavior: input.onLaunchBehavior,
          autostart: input.autostart,
          extra_launch_args: input.extraLaunchArgs,
          offline_mode: input.offlineMode,
          background_animation: input.backgroundAnimation,
        });
        return { ...this.settings };
      }
      case "get_account_profile":
        return { ...this.account };
      case "account_sign_in": {
        const login = input.login.trim();
        if (!login) throw "Введите логин или эл. почту";
        const date = (input.birthDate ?? "").trim();
        if (input.isRegistration && !date) throw "Для регистрации укажите дату рождения";
        const verified = date ? ageVerified(date) : this.account.age_verified;
        this.account = {
          auth_mode: "offline",
          logged_in: true,
          login,
          nickname: nickname(login, this.settings.lang),
          birth_date: date || this.account.birth_date,
          age_verified: verified,
          keychain_backend: "macOS Keychain",
          token_stored: true,
        };
        return { ...this.account };
      }
      case "account_sign_out":
        this.account = { ...this.account, logged_in: false, token_stored: false };
        return { ...this.account };
      case "fetch_remote_news":
        return this.document("news.json", this.scenario.newsFails, () => ({
          items: this.scenario.news ?? [],
        }));
      case "fetch_remote_gallery":
        return this.document("gallery.json", this.scenario.galleryFails, () => ({
          items: this.scenario.gallery ?? [],
        }));
      case "fetch_remote_manifest":
        if (this.scenario.badManifest || input.simulateUnsigned)
          throw "Не удалось проверить обновление";
        return this.document("manifest-macos.json", false, () => this.manifestReply(false));
      case "get_installer_snapshot":
        this.advance();
        return this.snapshot();
      case "start_install_or_update":
      case "resume_download":
        if (this.settings.offline_mode) throw "Невозможно скачать обновление в офлайн-режиме";
        // A failed download stays the installer's error until the next
        // synchronisation, as on the native side.
        if (this.scenario.syncError) throw (this.errorMessage = this.scenario.syncError);
        this.paused = false;
        this.syncing = true;
        return this.waitForSyncEnd();
      case "repair_game_files":
        if (this.settings.offline_mode) throw "Починка с докачкой недоступна в офлайн-режиме";
        // A failed download stays the installer's error until the next
        // synchronisation, as on the native side.
        if (this.scenario.syncError) throw (this.errorMessage = this.scenario.syncError);
        this.paused = false;
        this.syncing = this.downloaded < TOTAL_BYTES;
        return this.syncing ? this.waitForSyncEnd() : this.snapshot();
      case "pause_download":
        this.paused = true;
        this.syncing = false;
        this.settle();
        return this.snapshot();
      case "launch_game":
        if (this.gameRunning) throw "Игра уже запущена";
        this.gameRunning = true;
        this.gamePollsLeft = this.scenario.gameRunPolls ?? 8;
        this.crashOnExit = input.simulateCrash === true;
        this.lastExitCode = null;
        this.crashPrompt = false;
        return this.snapshot();
      case "dismiss_crash_prompt":
        this.crashPrompt = false;
        return this.snapshot();
      case "set_install_directory": {
        const dir = input.newDir.trim();
        if (!dir) throw "Путь установки не может быть пустым";
        // Files left behind when they are not moved.
        if (input.moveExistingFiles === false && dir !== this.settings.install_dir) {
          this.downloaded = 0;
          this.installedVersion = null;
        }
        this.settings.install_dir = dir;
        return this.snapshot();
      }
      case "uninstall_game":
        if (this.gameRunning) throw "Нельзя удалить игру, пока она запущена";
        this.downloaded = 0;
        this.installedVersion = null;
        return this.snapshot();
      case "check_launcher_update":
        if (this.scenario.update instanceof Error) throw this.scenario.update.message;
        return { ...DEMO_UPDATE, ...(this.scenario.update ?? {}) };
      case "open_game_folder":
      case "open_logs_folder":
        return null;
      default:
        if (command.startsWith("plugin:window|")) return null;
        throw `Command ${command} not found`;
    }
  }
}
