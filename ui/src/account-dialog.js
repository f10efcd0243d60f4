// The account dialog: the offline profile, sign-in and registration with a
// date of birth, and sign-out. The page applies no age rule of its own: the
// native side derives the flag from the date and the page shows it.
import { html, nothing } from "lit-html";
import { failureText, inShell, invoke } from "./bridge.js";
import { textOf, translate } from "./i18n.js";
import { update, uiState } from "./state.js";
import { noticeBanner } from "./markup.js";
import { birthDatePattern, formatBirthDate, maskBirthDate, readBirthDate } from "./birth-date.js";

export const PASSWORD_PLACEHOLDER = "•".repeat(12);
export const DEFAULT_BIRTH_DATE = "2001-05-14";
const LOGIN_EXAMPLE = "name@example.com";

export function profileText(account) {
  if (!account?.logged_in) return translate("account.login");
  return `${account.nickname} (${account.login})`;
}

function profileBox(account) {
  const token = `${account?.keychain_backend ?? ""} (${account?.token_stored ? "OK" : "—"})`;
  const flag = account?.age_verified
    ? html`<span class="manifest-badge-ok">${translate("account.ageVerifiedYes")}</span>`
    : html`<span class="manifest-badge-err">${translate("account.ageVerifiedNo")}</span>`;
  const birth = account?.birth_date
    ? html` · <span class="no-wrap">${account.birth_date}</span>`
    : nothing;
  return html`<div class="manifest-box">
    <div
      class="manifest-row"
      id="acc-profile-row"
    ><span>${translate("profile.active")}</span><strong>${profileText(account)}</strong></div>
    <div
      class="manifest-row"
      id="acc-token-row"
    ><span>${translate("profile.tokenStorage")}</span><code>${token}</code></div>
    <div
      class="manifest-row"
      id="acc-age-row"
    ><span>${translate("profile.ageFlag")}</span><span>${flag}${birth}</span></div>
  </div>`;
}

function field(id, label, input) {
  return html`<div class="settings-input-group">
    <label class="settings-label" for=${id}>${`${translate(label)}:`}</label>
    ${input}
  </div>`;
}

function accountBody(state) {
  const account = state.account ?? {};
  const register = state.accountTab === "register";
  const tab = (id, key, active, name) =>
    html`<button
      type="button"
      id=${id}
      class="celestial-action-btn account-tab${active ? " active-tab" : ""}"
      aria-pressed=${active ? "true" : "false"}
      @click=${() => switchTab(name)}
    >${translate(key)}</button>`;
  const error = textOf(state.accountFormError);
  const notice = textOf(state.accountFormNotice);
  return html`${profileBox(account)}
    <div
      class="account-tabs-row"
      role="group"
    >${tab("tab-signin-btn", "account.tabSignIn", !register, "signin")} ${tab("tab-register-btn", "account.tabRegister", register, "register")}</div>
    ${field(
      "acc-login-input",
      "account.loginLabel",
      html`<input
        type="text"
        id="acc-login-input"
        class="celestial-input"
        autocomplete="username"
        spellcheck="false"
        placeholder=${LOGIN_EXAMPLE}
        .value=${account.login ?? ""}
      />`,
    )}
    ${field(
      "acc-password-input",
      "account.passwordLabel",
      html`<input
        type="password"
        id="acc-password-input"
        class="celestial-input"
        autocomplete="current-password"
        .value=${PASSWORD_PLACEHOLDER}
      />`,
    )}
    ${
      register
        ? field(
            "acc-dob-input",
            "account.birthDateLabel",
            html`<input
              type="text"
              id="acc-dob-input"
              class="celestial-input"
              inputmode="numeric"
              autocomplete="bday"
              spellcheck="false"
              maxlength="10"
              placeholder=${birthDatePattern()}
              .value=${formatBirthDate(account.birth_date ?? DEFAULT_BIRTH_DATE)}
              @input=${maskTypedDate}
            />`,
          )
        : nothing
    }
    <div class="form-message-slot">${
      error
        ? html`<div
          class="manifest-badge-err account-form-error"
          id="acc-form-error"
          role="alert"
        >${error}</div>`
        : nothing
    }${noticeBanner("acc-form-notice", notice)}</div>
    <div class="settings-btn-row">
      <button
        type="button"
        id="acc-submit-btn"
        class="celestial-action-btn"
        @click=${submit}
      >${translate(register ? "account.submitRegister" : "account.submitSignIn")}</button>
      ${
        account.logged_in
          ? html`<button
            type="button"
            id="acc-signout-btn"
            class="celestial-action-btn"
            @click=${signOut}
          >${translate("account.signOut")}</button>`
          : nothing
      }
    </div>`;
}

// Only typing at the end is shaped; an edit inside the text is left as the
// player makes it.
function maskTypedDate(event) {
  const input = event.target;
  if (input.selectionStart !== input.value.length) return;
  const masked = maskBirthDate(input.value);
  if (masked === input.value) return;
  input.value = masked;
  input.setSelectionRange(masked.length, masked.length);
}

// What the submit button sends: the typed texts, and on the register tab the
// date field as year-month-day (an empty field sends an empty text); the
// sign-in tab sends the stored date so the native side derives the same flag
// again. `form.birthDate` is the date already read from the field.
export function signInArguments(state, form) {
  const register = state.accountTab === "register";
  return {
    login: form.login ?? "",
    password: form.password ?? "",
    birthDate: register ? (form.birthDate ?? "") : (state.account?.birth_date ?? null),
    isRegistration: register,
  };
}

// Kept as a key, so it follows a later language switch.
export function signedInNotice(profile) {
  return {
    key: "profile.signedIn",
    params: { nickname: profile?.nickname, flag: profile?.age_verified ? "1" : "0" },
  };
}

function switchTab(tab) {
  update({ accountTab: tab, accountFormError: null, accountFormNotice: null });
}

function valueOf(selector) {
  return document.querySelector(selector)?.value;
}

async function submit() {
  if (!inShell()) return;
  const date = readBirthDate(valueOf("#acc-dob-input"));
  const form = {
    login: valueOf("#acc-login-input"),
    password: valueOf("#acc-password-input"),
    birthDate: date.iso,
  };
  update({ accountFormError: null, accountFormNotice: null });
  // A date the page cannot read is refused here, in the field's own order,
  // rather than sent on as some other date.
  if (date.error && uiState.accountTab === "register") {
    update({ accountFormError: { key: "profile.birthDateFormat" } });
    return;
  }
  try {
    const profile = await invoke("account_sign_in", signInArguments(uiState, form));
    update({ account: profile, accountFormNotice: signedInNotice(profile) });
  } catch (error) {
    update({ accountFormError: failureText(error) });
  }
}

async function signOut() {
  if (!inShell()) return;
  try {
    const profile = await invoke("account_sign_out", {});
    update({ account: profile, accountFormNotice: { key: "profile.signedOut" } });
  } catch (error) {
    update({ accountFormError: failureText(error) });
  }
}

export function accountDialog(state) {
  return {
    role: "dialog",
    title: translate("placeholder.accountTitle"),
    titleId: "modal-info-title",
    subtitle: translate("placeholder.accountSubtitle"),
    closeId: "modal-close-btn",
    cardClass: "account-card",
    divider: true,
    body: accountBody(state),
  };
}
