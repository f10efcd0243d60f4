import { drawn, markupOf } from "./support/dom.js";
import assert from "node:assert/strict";
import { afterEach, describe, it } from "node:test";
import { setLanguage, textOf } from "../../src/i18n.js";
import { initialState, uiState } from "../../src/state.js";
import { applySettings, applyStoredSettings } from "../../src/load.js";
import {
  backgroundAnimationChecked,
  saveSettings,
  settingsArguments,
  settingsDialog,
  updaterNote,
} from "../../src/settings-dialog.js";
import {
  accountDialog,
  profileText,
  signedInNotice,
  signInArguments,
} from "../../src/account-dialog.js";

import { heldBridge, settle } from "./support/held-bridge.js";

afterEach(() => setLanguage("ru"));

const STORED = {
  lang: "en",
  install_dir: "/games/varnis",
  speed_limit_kbps: 5120,
  on_launch_behavior: "minimize",
  autostart: true,
  extra_launch_args: "--fps=60",
  offline_mode: true,
  background_animation: false,
};

describe("settings", () => {
  it("sends every setting with the current language, the animation choice as its negation", () => {
    const state = initialState();
    state.speedLimitKbps = 5120;
    assert.deepEqual(settingsArguments(state, "ru"), {
      lang: "ru",
      speedLimitKbps: 5120,
      onLaunchBehavior: "keep",
      autostart: false,
      extraLaunchArgs: "",
      offlineMode: false,
      backgroundAnimation: null,
    });
    state.reduceMotion = true;
    assert.equal(settingsArguments(state, "en").backgroundAnimation, false);
    state.reduceMotion = false;
    assert.equal(settingsArguments(state, "en").backgroundAnimation, true);
  });

  it("takes back the stored values from a save but not the language or the folder", () => {
    const state = initialState();
    applyStoredSettings(STORED, state);
    assert.equal(state.installDir, "");
    assert.equal(state.speedLimitKbps, 5120);
    assert.equal(state.onLaunchBehavior, "minimize");
    assert.equal(state.autostart, true);
    assert.equal(state.extraLaunchArgs, "--fps=60");
    assert.equal(state.offlineMode, true);
    assert.equal(state.reduceMotion, true);
    applyStoredSettings({ ...STORED, background_animation: null }, state);
    assert.equal(state.reduceMotion, null);
    applySettings(STORED, state);
    assert.equal(state.installDir, "/games/varnis");
  });

  it("checks the animation box by the override, else by the system", () => {
    const state = initialState();
    assert.equal(backgroundAnimationChecked(state, true), false);
    assert.equal(backgroundAnimationChecked(state, false), true);
    state.reduceMotion = false;
    assert.equal(backgroundAnimationChecked(state, true), true);
    state.reduceMotion = true;
    assert.equal(backgroundAnimationChecked(state, false), false);
  });

  it("selects no speed when the stored one is not offered", () => {
    const state = initialState();
    state.speedLimitKbps = 5120;
    const selected = () =>
      Array.from(
        drawn(settingsDialog(state).body).querySelectorAll("#select-speed-limit option[selected]"),
        (option) => option.value,
      );
    assert.deepEqual(selected(), ["5120"]);
    state.speedLimitKbps = 3000;
    assert.deepEqual(selected(), []);
  });

  it("shows the manifest state, the version with the update note and the notice only when set", () => {
    const state = initialState();
    let body = markupOf(settingsDialog(state).body);
    assert.match(body, /<strong>Манифест и целостность:<\/strong><span>…<\/span>/);
    assert.match(body, /<code>v0\.1\.0 · beta<\/code>/);
    assert.doesNotMatch(body, /settings-notice-banner/);
    state.manifestInfo = { offline: true };
    state.offlineMode = true;
    state.updaterStatusNote = "Доступна v1.2.0";
    state.settingsNotice = "";
    body = markupOf(settingsDialog(state).body);
    assert.match(body, /<span class="manifest-badge-ok">✔ ed25519 OK \(кэш\)<\/span>/);
    assert.match(body, /<code>v0\.1\.0 · beta — Доступна v1\.2\.0<\/code>/);
    assert.doesNotMatch(body, /settings-notice-banner/);
    state.manifestError = "<b>Не удалось</b>";
    state.settingsNotice = "Готово";
    body = markupOf(settingsDialog(state).body);
    assert.match(body, /<span class="manifest-badge-err">✖ &lt;b&gt;Не удалось&lt;\/b&gt;<\/span>/);
    assert.match(body, /<div class="settings-notice-banner"[^>]*>Готово<\/div>/);
  });

  it("words the update check's result", () => {
    const info = {
      current_version: "1.0.0",
      latest_version: "1.2.0",
      update_available: true,
      notes: "",
    };
    const upToDate = updaterNote({ ...info, update_available: false });
    assert.equal(textOf(updaterNote(info)), "Доступна v1.2.0");
    assert.equal(textOf(upToDate), "Актуальна (v1.0.0)");
    setLanguage("en");
    assert.equal(textOf(updaterNote(info)), "Доступна v1.2.0");
    // The note taken before the switch follows the new language.
    assert.equal(textOf(upToDate), "Up to date (v1.0.0)");
  });
});

describe("account", () => {
  it("sends the typed texts, and the date field only on the register tab", () => {
    const state = initialState();
    const form = { login: " ann ", password: "••••••••••••", birthDate: "2008-10-28" };
    assert.deepEqual(signInArguments(state, form), {
      login: " ann ",
      password: "••••••••••••",
      birthDate: "2001-05-14",
      isRegistration: false,
    });
    state.account = { ...state.account, birth_date: null };
    assert.equal(signInArguments(state, form).birthDate, null);
    state.accountTab = "register";
    assert.deepEqual(signInArguments(state, form), { ...form, isRegistration: true });
    assert.equal(signInArguments(state, { ...form, birthDate: "" }).birthDate, "");
    assert.deepEqual(signInArguments(state, {}), {
      login: "",
      password: "",
      birthDate: "",
      isRegistration: true,
    });
  });

  it("shows the profile, the signed-out state and the notices of both languages", () => {
    const state = initialState();
    assert.equal(profileText(state.account), "Мервилан #1042 (player@varnisofthekrulen.com)");
    let body = markupOf(accountDialog(state).body);
    assert.match(body, /<code>macOS Keychain \(OK\)<\/code>/);
    assert.match(
      body,
      /<span class="manifest-badge-ok">18\+ подтверждён \(--age-verified=1\)<\/span> · <span class="no-wrap">2001-05-14<\/span>/,
    );
    assert.match(body, /id="acc-signout-btn"/);
    assert.equal(
      drawn(accountDialog(state).body).querySelector("#acc-password-input").value,
      "••••••••••••",
    );
    assert.doesNotMatch(body, /acc-dob-input/);
    state.account = {
      ...state.account,
      logged_in: false,
      token_stored: false,
      age_verified: false,
      birth_date: null,
    };
    state.accountTab = "register";
    body = markupOf(accountDialog(state).body);
    assert.match(body, /<strong>Войти<\/strong>/);
    assert.match(body, /<code>macOS Keychain \(—\)<\/code>/);
    assert.match(
      body,
      /<span class="manifest-badge-err">До 18 лет \(--age-verified=0\)<\/span><\/span>/,
    );
    // The date reads in the interface language's order.
    const dob = drawn(accountDialog(state).body).querySelector("input[type=text]#acc-dob-input");
    assert.equal(dob.value, "14.05.2001");
    assert.equal(dob.placeholder, "ДД.ММ.ГГГГ");
    assert.match(body, /id="tab-register-btn" class="[^"]*active-tab/);
    assert.doesNotMatch(body, /acc-signout-btn/);
    assert.equal(
      textOf(signedInNotice({ nickname: "Мервилан #5", age_verified: false })),
      "Профиль активен: Мервилан #5 (--age-verified=0)",
    );
    const notice = signedInNotice({ nickname: "Varni #5", age_verified: true });
    setLanguage("en");
    assert.equal(textOf(notice), "Signed in as Varni #5 (--age-verified=1)");
  });
});

describe("settings saved in quick succession", () => {
  afterEach(() => {
    delete globalThis.window;
  });

  it("sends each save after the one before, and an older reply undoes no later change", async () => {
    const bridge = heldBridge();
    const stored = (state) => ({
      speed_limit_kbps: state.speedLimitKbps,
      on_launch_behavior: state.onLaunchBehavior,
      autostart: state.autostart,
      extra_launch_args: state.extraLaunchArgs,
      offline_mode: state.offlineMode,
      background_animation: null,
    });
    Object.assign(uiState, initialState());
    const before = stored(uiState);

    uiState.onLaunchBehavior = "minimize";
    const first = saveSettings();
    await settle();
    uiState.speedLimitKbps = 2048;
    const second = saveSettings();
    await settle();
    assert.equal(bridge.calls.length, 1, "the second save waits for the first");
    const sent = bridge.take("save_launcher_settings");
    assert.equal(sent.args.onLaunchBehavior, "minimize");
    sent.resolve({ ...before, on_launch_behavior: "minimize" });
    await first;
    assert.equal(uiState.speedLimitKbps, 2048, "the first reply took back the later change");

    await settle();
    const next = bridge.take("save_launcher_settings");
    assert.equal(next.args.onLaunchBehavior, "minimize");
    assert.equal(next.args.speedLimitKbps, 2048);
    next.resolve({ ...before, on_launch_behavior: "minimize", speed_limit_kbps: 10240 });
    await second;
    assert.equal(uiState.speedLimitKbps, 10240, "the newest reply is what the page shows");
    assert.equal(uiState.onLaunchBehavior, "minimize");
  });

  it("a refused save lets the next one go out", async () => {
    const bridge = heldBridge();
    Object.assign(uiState, initialState());
    const first = saveSettings();
    const second = saveSettings();
    await settle();
    bridge.take("save_launcher_settings").reject(new Error("disk full"));
    await assert.rejects(first, /disk full/);
    await settle();
    assert.equal(bridge.calls.length, 1);
    bridge.take("save_launcher_settings").resolve(null);
    await second;
  });
});
