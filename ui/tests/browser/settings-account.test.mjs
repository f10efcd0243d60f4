import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import {
  commandsOf,
  FIRST_SETTINGS,
  launchBrowser,
  openLauncher,
  screenshotPath,
  text,
  until,
} from "./support/harness.mjs";

let session;
before(async () => (session = await launchBrowser()));
after(() => session.close());

const callsOf = (calls, command) => calls.filter((call) => call.command === command);

// Runs `action` and returns the arguments of the next call of `command`.
async function nextCall(page, calls, command, action) {
  const seen = callsOf(calls, command).length;
  await action();
  await until(page, async () => callsOf(calls, command).length > seen, `a call of ${command}`);
  return callsOf(calls, command)[seen].args;
}

const notice = (page, id = "#settings-notice") => page.locator(id).innerText();
const value = (page, selector) => page.locator(selector).inputValue();
const bodyHas = (page, name) =>
  page.evaluate((name) => document.body.classList.contains(name), name);

// The dialog layer's entry animation, which a change of the animation
// setting plays again, has ended.
const dialogSettled = (page) =>
  page.evaluate(() =>
    Promise.all(
      (document.getElementById("modal-backdrop")?.getAnimations() ?? []).map((a) => a.finished),
    ),
  );

async function loaded(page, calls) {
  await until(
    page,
    async () => commandsOf(calls).includes("fetch_remote_manifest"),
    "the manifest step",
  );
  await until(
    page,
    async () =>
      (await text(page, ".launch-version")) !== "Версия 0.1 · бета" ||
      (await page.locator(".status-main.status-error").count()),
    "the data load's render",
  );
}

describe("settings dialog", () => {
  it("saves each control at once, moves, uninstalls, checks for updates and recovers from the unsigned test", async (t) => {
    const opened = await openLauncher(t, session.browser, {
      scenario: { installed: true },
      realOk: true,
    });
    const { page, calls, native, errors } = opened;
    await loaded(page, calls);

    await page.focus('[data-nav="settings"]');
    await page.keyboard.press("Enter");
    await page.waitForSelector(".settings-card");
    assert.equal(await page.evaluate(() => document.activeElement?.id), "modal-close-btn");
    assert.equal(await text(page, "#modal-info-title"), "Настройки лаунчера");
    // A real native side without a manifest to verify leaves out the steps
    // that need one.
    const verified = (await page.locator("#manifest-row .manifest-badge-ok").count()) > 0;
    if (native) assert.ok(verified);
    if (verified)
      assert.equal(await text(page, "#manifest-row .manifest-badge-ok"), "✔ ed25519 OK");
    assert.equal(await text(page, "#launcher-version-row code"), "v0.1.0 · beta");

    let expected = { ...FIRST_SETTINGS, speedLimitKbps: 5120 };
    assert.deepEqual(
      await nextCall(page, calls, "save_launcher_settings", () =>
        page.selectOption("#select-speed-limit", "5120"),
      ),
      expected,
    );
    await until(
      page,
      async () => (await value(page, "#select-speed-limit")) === "5120",
      "the stored speed",
    );
    expected = { ...expected, onLaunchBehavior: "minimize" };
    assert.deepEqual(
      await nextCall(page, calls, "save_launcher_settings", () =>
        page.selectOption("#select-launch-behavior", "minimize"),
      ),
      expected,
    );
    expected = { ...expected, autostart: true };
    assert.deepEqual(
      await nextCall(page, calls, "save_launcher_settings", () => page.check("#chk-autostart")),
      expected,
    );
    await until(page, async () => page.isChecked("#chk-autostart"), "the stored autostart");

    // The animation box: off keeps the background still whatever the
    // system says, on animates it.
    assert.equal(await page.isChecked("#chk-background-animation"), true);
    expected = { ...expected, backgroundAnimation: false };
    assert.deepEqual(
      await nextCall(page, calls, "save_launcher_settings", () =>
        page.uncheck("#chk-background-animation"),
      ),
      expected,
    );
    await until(page, () => bodyHas(page, "reduce-motion"), "the still background");
    assert.equal(await bodyHas(page, "background-motion-on"), false);
    expected = { ...expected, backgroundAnimation: true };
    assert.deepEqual(
      await nextCall(page, calls, "save_launcher_settings", () =>
        page.check("#chk-background-animation"),
      ),
      expected,
    );
    await until(page, () => bodyHas(page, "background-motion-on"), "the animated background");
    assert.equal(await bodyHas(page, "reduce-motion"), false);

    // Launch arguments; the folder typed meanwhile survives the render, and
    // the notice that comes moves none of the controls above it.
    const offlineTop = async () => (await page.locator("#chk-offline-mode").boundingBox()).y;
    await dialogSettled(page);
    const offlineBefore = await offlineTop();
    await page.fill("#input-install-dir", "");
    await page.fill("#input-extra-args", "--fullscreen --fps=60");
    expected = { ...expected, extraLaunchArgs: "--fullscreen --fps=60" };
    assert.deepEqual(
      await nextCall(page, calls, "save_launcher_settings", () => page.click("#btn-save-settings")),
      expected,
    );
    await until(
      page,
      async () => (await page.locator("#settings-notice").count()) > 0,
      "the saved notice",
    );
    assert.equal(await notice(page), "Настройки лаунчера сохранены.");
    assert.ok(Math.abs((await offlineTop()) - offlineBefore) <= 1, `offline ${offlineBefore}`);
    assert.equal(await value(page, "#input-extra-args"), "--fullscreen --fps=60");
    assert.equal(await value(page, "#input-install-dir"), "");

    // Move / Apply: refused when empty, then a move to a new folder.
    assert.deepEqual(
      await nextCall(page, calls, "set_install_directory", () =>
        page.click("#btn-save-install-dir"),
      ),
      {
        newDir: "",
        moveExistingFiles: true,
      },
    );
    await until(
      page,
      async () => (await notice(page)) === "Путь установки не может быть пустым",
      "the refusal",
    );
    await page.fill("#input-install-dir", "games/moved");
    await page.click("#btn-save-install-dir");
    await until(
      page,
      async () => (await notice(page)).startsWith("Папка установки обновлена"),
      "the move",
    );
    assert.match(
      await notice(page),
      /^Папка установки обновлена \(файлы перенесены\): .*games\/moved$/,
    );
    // The reply is a snapshot, which the page takes only while its last
    // manifest load succeeded.
    if (verified) assert.match(await value(page, "#input-install-dir"), /games\/moved$/);
    if (native) assert.equal(await text(page, "#play-action-btn"), "Играть");

    assert.deepEqual(
      await nextCall(page, calls, "check_launcher_update", () =>
        page.click("#btn-check-launcher-update"),
      ),
      {},
    );
    await until(
      page,
      async () => (await text(page, "#launcher-version-row code")).includes(" — "),
      "the update check",
    );
    assert.equal(
      await text(page, "#launcher-version-row code"),
      "v0.1.0 · beta — Актуальна (v1.0.0)",
    );
    assert.equal(await notice(page), "Актуальная сборка лаунчера");
    await page.screenshot({ path: screenshotPath("settings-dialog.png") });

    assert.deepEqual(
      await nextCall(page, calls, "uninstall_game", () => page.click("#btn-uninstall-game")),
      {},
    );
    await until(
      page,
      async () => (await notice(page)) === "Файлы игры удалены.",
      "the uninstall notice",
    );
    if (native)
      await until(
        page,
        async () => (await text(page, "#play-action-btn")) === "Установить",
        "the install state",
      );

    if (verified) {
      const args = await nextCall(page, calls, "fetch_remote_manifest", () =>
        page.click("#btn-test-unsigned"),
      );
      assert.deepEqual(args, { simulateUnsigned: true });
      await until(
        page,
        async () => (await page.locator("#manifest-row .manifest-badge-err").count()) > 0,
        "the refused manifest",
      );
      assert.equal(
        await text(page, "#manifest-row .manifest-badge-err"),
        "✖ Не удалось проверить обновление",
      );
      assert.equal(await text(page, ".status-main"), "Не удалось проверить обновление");
      // Its press would load everything again, the way out of this state.
      assert.equal(await page.isDisabled("#play-action-btn"), false);
      assert.equal(await text(page, "#play-action-btn"), "Обновить");
    }

    // The offline switch saves, then runs the whole data load again.
    let before = calls.length;
    expected = { ...expected, offlineMode: true };
    assert.deepEqual(
      await nextCall(page, calls, "save_launcher_settings", () => page.check("#chk-offline-mode")),
      expected,
    );
    await until(
      page,
      async () => (await page.locator(".offline-pill").count()) > 0,
      "the offline badge",
    );
    await until(
      page,
      async () => commandsOf(calls.slice(before)).includes("fetch_remote_manifest"),
      "the second data load",
    );
    assert.deepEqual(commandsOf(calls.slice(before)), [
      "save_launcher_settings",
      "get_launcher_settings",
      "get_account_profile",
      "fetch_remote_news",
      "fetch_remote_gallery",
      "fetch_remote_manifest",
    ]);
    assert.deepEqual(callsOf(calls, "fetch_remote_manifest").at(-1).args, {
      simulateUnsigned: false,
    });
    assert.equal(await text(page, ".offline-pill"), "ОФЛАЙН");
    assert.equal(await page.getAttribute(".offline-pill", "title"), "Офлайн-режим (кэш)");
    if (verified) {
      await until(
        page,
        async () => (await page.locator("#manifest-row .manifest-badge-ok").count()) > 0,
        "the cached manifest",
      );
      assert.equal(await text(page, "#manifest-row .manifest-badge-ok"), "✔ ed25519 OK (кэш)");
      assert.equal(await page.isDisabled("#play-action-btn"), true);
    }
    before = calls.length;
    expected = { ...expected, offlineMode: false };
    assert.deepEqual(
      await nextCall(page, calls, "save_launcher_settings", () =>
        page.uncheck("#chk-offline-mode"),
      ),
      expected,
    );
    await until(
      page,
      async () => commandsOf(calls.slice(before)).includes("fetch_remote_manifest"),
      "the third data load",
    );
    await until(
      page,
      async () => (await page.locator(".offline-pill").count()) === 0,
      "the badge to go",
    );
    if (verified) {
      await until(
        page,
        async () => (await text(page, "#manifest-row .manifest-badge-ok")) === "✔ ed25519 OK",
        "the fresh manifest",
      );
      await until(
        page,
        async () => !(await page.isDisabled("#play-action-btn")),
        "the working main button",
      );
      assert.equal(await text(page, "#play-action-btn"), "Установить");
    }

    // Folder buttons only call their commands (they would open a file
    // manager on a real desktop).
    if (native) {
      assert.deepEqual(
        await nextCall(page, calls, "open_game_folder", () => page.click("#btn-open-game-dir")),
        {},
      );
      assert.deepEqual(
        await nextCall(page, calls, "open_logs_folder", () => page.click("#btn-open-logs")),
        {},
      );
    }

    // The language switch saves and re-renders everything in English.
    expected = { ...expected, lang: "en" };
    assert.deepEqual(
      await nextCall(page, calls, "save_launcher_settings", () =>
        page.selectOption("#select-lang", "en"),
      ),
      expected,
    );
    await until(
      page,
      async () => (await text(page, "#modal-info-title")) === "Launcher Settings",
      "the English dialog",
    );
    assert.equal(await page.getAttribute("html", "lang"), "en");
    assert.equal(await text(page, 'label[for="select-speed-limit"]'), "Download Speed Limit:");
    assert.equal(await page.getAttribute('[data-nav="settings"]', "title"), "Settings");
    assert.equal(await text(page, ".news-header-title"), "News");
    assert.equal(await value(page, "#select-lang"), "en");
    await page.screenshot({ path: screenshotPath("settings-dialog-en.png") });

    // Repair closes the dialog and shows the repair in the launch panel.
    assert.deepEqual(
      await nextCall(page, calls, "repair_game_files", () => page.click("#btn-repair-files")),
      {},
    );
    await page.waitForSelector(".settings-card", { state: "detached" });
    assert.deepEqual(errors, []);
  });
});

describe("account dialog", () => {
  it("signs in, refuses a registration without a date, registers with one and signs out", async (t) => {
    const opened = await openLauncher(t, session.browser, { scenario: {}, realOk: true });
    const { page, calls, errors } = opened;
    await loaded(page, calls);
    await page.click("#account-chip-btn");
    await page.waitForSelector(".account-card");
    assert.equal(await page.evaluate(() => document.activeElement?.id), "modal-close-btn");
    assert.equal(await text(page, "#modal-info-title"), "Аккаунт Мервилана");
    assert.equal(
      await text(page, "#acc-profile-row strong"),
      "Мервилан #1042 (player@varnisofthekrulen.com)",
    );
    assert.equal(await value(page, "#acc-password-input"), "••••••••••••");
    assert.equal(await page.locator("#acc-dob-input").count(), 0);

    // The sign-in tab sends the stored date of birth.
    let args = await nextCall(page, calls, "account_sign_in", () => page.click("#acc-submit-btn"));
    assert.deepEqual(args, {
      login: "player@varnisofthekrulen.com",
      password: "••••••••••••",
      birthDate: "2001-05-14",
      isRegistration: false,
    });
    await until(
      page,
      async () => (await page.locator("#acc-form-notice").count()) > 0,
      "the sign-in notice",
    );
    assert.equal(
      await notice(page, "#acc-form-notice"),
      "Профиль активен: Мервилан #1042 (--age-verified=1)",
    );

    // What was typed survives the tab switch's render.
    await page.fill("#acc-login-input", "ann@example.com");
    await page.click("#tab-register-btn");
    await page.waitForSelector("#acc-dob-input");
    assert.equal(await value(page, "#acc-login-input"), "ann@example.com");
    assert.equal(await value(page, "#acc-dob-input"), "14.05.2001");
    assert.equal(await page.locator("#acc-form-notice").count(), 0);
    assert.match(await page.getAttribute("#tab-register-btn", "class"), /active-tab/);

    await page.fill("#acc-dob-input", "");
    args = await nextCall(page, calls, "account_sign_in", () => page.click("#acc-submit-btn"));
    assert.deepEqual(args, {
      login: "ann@example.com",
      password: "••••••••••••",
      birthDate: "",
      isRegistration: true,
    });
    await until(
      page,
      async () => (await page.locator("#acc-form-error").count()) > 0,
      "the date error",
    );
    assert.equal(await text(page, "#acc-form-error"), "Для регистрации укажите дату рождения");
    assert.equal(
      await text(page, "#acc-profile-row strong"),
      "Мервилан #1042 (player@varnisofthekrulen.com)",
    );

    await page.fill("#acc-dob-input", "2010-03-01");
    args = await nextCall(page, calls, "account_sign_in", () => page.click("#acc-submit-btn"));
    assert.equal(args.birthDate, "2010-03-01");
    await until(
      page,
      async () => (await page.locator("#acc-form-notice").count()) > 0,
      "the registration notice",
    );
    const [, nickname] =
      /^Профиль активен: (Мервилан #\d{4}) \(--age-verified=0\)$/.exec(
        await notice(page, "#acc-form-notice"),
      ) ?? [];
    assert.ok(nickname, await notice(page, "#acc-form-notice"));
    assert.equal(await page.locator("#acc-form-error").count(), 0);
    assert.equal(await text(page, "#acc-profile-row strong"), `${nickname} (ann@example.com)`);
    assert.equal(
      await text(page, "#acc-age-row .manifest-badge-err"),
      "До 18 лет (--age-verified=0)",
    );
    assert.match(await text(page, "#acc-age-row"), /· 2010-03-01$/);
    assert.equal(await text(page, ".account-chip-text"), nickname);

    await page.fill("#acc-dob-input", "2000-01-01");
    await page.click("#acc-submit-btn");
    await until(
      page,
      async () =>
        (await notice(page, "#acc-form-notice")) ===
        `Профиль активен: ${nickname} (--age-verified=1)`,
      "the adult flag",
    );
    assert.equal(
      await text(page, "#acc-age-row .manifest-badge-ok"),
      "18+ подтверждён (--age-verified=1)",
    );
    await page.screenshot({ path: screenshotPath("account-dialog.png") });

    assert.deepEqual(
      await nextCall(page, calls, "account_sign_out", () => page.click("#acc-signout-btn")),
      {},
    );
    await until(
      page,
      async () => (await page.locator("#acc-signout-btn").count()) === 0,
      "the sign-out",
    );
    assert.equal(await notice(page, "#acc-form-notice"), "Токен удалён из системного хранилища.");
    assert.equal(await text(page, "#acc-profile-row strong"), "Войти");
    assert.equal(await text(page, ".account-chip-text"), "Войти");
    assert.match(await text(page, "#acc-token-row code"), / \(—\)$/);

    // An empty sign-in shows its error in place of the notice, and the form
    // holds still under the pointer.
    const loginTop = async () => (await page.locator("#acc-login-input").boundingBox()).y;
    const submitTop = async () => (await page.locator("#acc-submit-btn").boundingBox()).y;
    await dialogSettled(page);
    const before = { login: await loginTop(), submit: await submitTop() };
    await page.fill("#acc-login-input", "");
    await page.click("#acc-submit-btn");
    await until(
      page,
      async () => (await page.locator("#acc-form-error").count()) > 0,
      "the empty login's error",
    );
    assert.equal(await text(page, "#acc-form-error"), "Введите логин или эл. почту");
    assert.equal(await page.locator("#acc-form-notice").count(), 0);
    assert.ok(Math.abs((await loginTop()) - before.login) <= 1, `login ${before.login}`);
    assert.ok(Math.abs((await submitTop()) - before.submit) <= 1, `submit ${before.submit}`);
    assert.deepEqual(errors, []);
  });
});

describe("the typed date of birth", () => {
  // Typed as a player types it, digits only, in the interface language's
  // order; what cannot be read is refused on the page, never sent as another
  // date.
  it("reads the digits in the order of the interface language and refuses what it cannot read", async (t) => {
    const opened = await openLauncher(t, session.browser, { scenario: {}, realOk: true });
    const { page, calls, errors } = opened;
    await loaded(page, calls);
    const register = async () => {
      await page.click("#account-chip-btn");
      await page.waitForSelector(".account-card");
      await page.click("#tab-register-btn");
      await page.waitForSelector("#acc-dob-input");
    };
    const typeDate = async (digits) => {
      await page.click("#acc-dob-input");
      await page.keyboard.press("ControlOrMeta+a");
      await page.keyboard.press("Backspace");
      await page.keyboard.type(digits, { delay: 30 });
    };
    const cases = [
      {
        lang: "ru",
        shown: "14.05.2001",
        pattern: "ДД.ММ.ГГГГ",
        typed: "03.04.2012",
        iso: "2012-04-03",
      },
      {
        lang: "en",
        shown: "04/03/2012",
        pattern: "MM/DD/YYYY",
        typed: "03/04/2012",
        iso: "2012-03-04",
      },
    ];
    for (const { lang, shown, pattern, typed, iso } of cases) {
      if (lang === "en") {
        await page.click("#modal-close-btn");
        await page.click('[data-nav="settings"]');
        await nextCall(page, calls, "save_launcher_settings", () =>
          page.selectOption("#select-lang", "en"),
        );
        await page.click("#modal-close-btn");
      }
      await register();
      assert.equal(await value(page, "#acc-dob-input"), shown, lang);
      assert.equal(await page.getAttribute("#acc-dob-input", "placeholder"), pattern);
      await typeDate("03042012");
      assert.equal(await value(page, "#acc-dob-input"), typed, lang);
      const args = await nextCall(page, calls, "account_sign_in", () =>
        page.click("#acc-submit-btn"),
      );
      assert.equal(args.birthDate, iso, lang);
      assert.equal(args.isRegistration, true);
      await until(
        page,
        async () => (await text(page, "#acc-age-row")).endsWith(`· ${iso}`),
        `the profile born ${iso}`,
      );
      assert.match(await notice(page, "#acc-form-notice"), /\(--age-verified=0\)$/);
    }

    // Seven digits are no date: refused in the field's own order, nothing sent.
    await typeDate("0304201");
    const sent = calls.length;
    await page.click("#acc-submit-btn");
    await until(
      page,
      async () => (await page.locator("#acc-form-error").count()) > 0,
      "the refusal",
    );
    assert.equal(await text(page, "#acc-form-error"), "Enter the date of birth as MM/DD/YYYY");
    assert.deepEqual(
      callsOf(calls.slice(sent), "account_sign_in"),
      [],
      "an unreadable date reached the native side",
    );
    assert.deepEqual(errors, []);
  });
});

describe("a language switch", () => {
  it("carries the notices, the update note and the document's language along", async (t) => {
    const opened = await openLauncher(t, session.browser, { scenario: { installed: true } });
    if (!opened) return;
    const { page, calls, errors } = opened;
    await loaded(page, calls);
    assert.equal(await page.getAttribute("html", "lang"), "ru");
    await page.click('[data-nav="settings"]');
    await page.click("#btn-check-launcher-update");
    await until(
      page,
      async () => (await text(page, "#launcher-version-row code")).includes(" — "),
      "the update note",
    );
    const note = await text(page, "#launcher-version-row code");
    await page.click("#btn-save-settings");
    await until(
      page,
      async () => (await notice(page)) === "Настройки лаунчера сохранены.",
      "the notice",
    );

    await page.selectOption("#select-lang", "en");
    await until(
      page,
      async () => (await page.getAttribute("html", "lang")) === "en",
      "the document's language",
    );
    // The notice follows in the render after the switch.
    await until(
      page,
      async () => (await notice(page)) === "Launcher settings saved.",
      "the notice in English",
    );
    const english = await text(page, "#launcher-version-row code");
    if (note.includes("Актуальна")) assert.match(english, /Up to date \(v/);
    else assert.equal(english, note);
    assert.equal(await text(page, "#modal-info-title"), "Launcher Settings");

    assert.deepEqual(errors, []);
  });
});
