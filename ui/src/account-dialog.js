// The account dialog: the offline profile, sign-in and registration with a
// date of birth, and sign-out. The page applies no age rule of its own: the
// native side derives the flag from the date and the page shows it.
import { failureText, inShell, invoke } from "./bridge.js";
import { pick, translate } from "./i18n.js";
import { attrs, escapeHtml } from "./markup.js";
import { uiState } from "./state.js";
import { render } from "./render.js";
import { draftValue, dropDrafts, keepDrafts } from "./drafts.js";

export const PASSWORD_PLACEHOLDER = "•".repeat(12);
export const DEFAULT_BIRTH_DATE = "2001-05-14";
const LOGIN_EXAMPLE = "name@example.com";
const FORM_INPUTS = ["acc-login-input", "acc-password-input", "acc-dob-input"];

export function profileText(account) {
  if (!account?.logged_in) return translate("account.login");
  return `${account.nickname} (${account.login})`;
}

function profileBox(account) {
  const token = `${account?.keychain_backend ?? ""} (${account?.token_stored ? "OK" : "—"})`;
  const flag = account?.age_verified
    ? `<span class="manifest-badge-ok">${escapeHtml(translate("account.ageVerifiedYes"))}</span>`
    : `<span class="manifest-badge-err">${escapeHtml(translate("account.ageVerifiedNo"))}</span>`;
  const birth = account?.birth_date ? ` · <span class="no-wrap">${escapeHtml(account.birth_date)}</span>` : "";
  return `<div class="manifest-box">
  <div class="manifest-row" id="acc-profile-row"><span>${escapeHtml(pick("Active Profile:", "Текущий профиль:"))}</span><strong>${escapeHtml(profileText(account))}</strong></div>
  <div class="manifest-row" id="acc-token-row"><span>${escapeHtml(pick("Token Storage:", "Хранилище токена:"))}</span><code>${escapeHtml(token)}</code></div>
  <div class="manifest-row" id="acc-age-row"><span>${escapeHtml(pick("Age Flag for Game:", "Возрастной флаг для игры:"))}</span><span>${flag}${birth}</span></div>
</div>`;
}

function field(id, label, input) {
  return `<div class="settings-input-group">
  <label class="settings-label" for="${id}">${escapeHtml(`${translate(label)}:`)}</label>
  ${input}
</div>`;
}

function accountBody(state) {
  const account = state.account ?? {};
  const register = state.accountTab === "register";
  const tab = (id, key, active) =>
    `<button type="button" id="${id}" class="celestial-action-btn account-tab${active ? " active-tab" : ""}"${attrs({
      "aria-pressed": active ? "true" : "false",
    })}>${escapeHtml(translate(key))}</button>`;
  const login = `<input type="text" id="acc-login-input" class="celestial-input" autocomplete="username" spellcheck="false"${attrs({
    value: draftValue("acc-login-input", account.login ?? ""),
    placeholder: LOGIN_EXAMPLE,
  })}>`;
  const password = `<input type="password" id="acc-password-input" class="celestial-input" autocomplete="current-password"${attrs({
    value: draftValue("acc-password-input", PASSWORD_PLACEHOLDER),
  })}>`;
  const dob = register
    ? field(
        "acc-dob-input",
        "account.birthDateLabel",
        `<input type="date" id="acc-dob-input" class="celestial-input"${attrs({
          value: draftValue("acc-dob-input", account.birth_date ?? DEFAULT_BIRTH_DATE),
        })}>`,
      )
    : "";
  const error = state.accountFormError
    ? `<div class="manifest-badge-err account-form-error" id="acc-form-error" role="alert">${escapeHtml(state.accountFormError)}</div>`
    : "";
  const notice = state.accountFormNotice
    ? `<div class="settings-notice-banner" id="acc-form-notice" role="status">${escapeHtml(state.accountFormNotice)}</div>`
    : "";
  const signOut = account.logged_in
    ? `<button type="button" id="acc-signout-btn" class="celestial-action-btn">${escapeHtml(translate("account.signOut"))}</button>`
    : "";
  return `${profileBox(account)}
<div class="account-tabs-row" role="group">
  ${tab("tab-signin-btn", "account.tabSignIn", !register)}
  ${tab("tab-register-btn", "account.tabRegister", register)}
</div>
${field("acc-login-input", "account.loginLabel", login)}
${field("acc-password-input", "account.passwordLabel", password)}
${dob}
${error}
${notice}
<div class="settings-btn-row">
  <button type="button" id="acc-submit-btn" class="celestial-action-btn">${escapeHtml(translate(register ? "account.submitRegister" : "account.submitSignIn"))}</button>
  ${signOut}
</div>`;
}

// What the submit button sends: the typed texts, and on the register tab the
// date field (an empty field sends an empty text); the sign-in tab sends the
// stored date so the native side derives the same flag again.
export function signInArguments(state, form) {
  const register = state.accountTab === "register";
  return {
    login: form.login ?? "",
    password: form.password ?? "",
    birthDate: register ? (form.birthDate ?? "") : (state.account?.birth_date ?? null),
    isRegistration: register,
  };
}

export function signedInNotice(profile) {
  const flag = profile?.age_verified ? "1" : "0";
  return pick(
    `Signed in as ${profile?.nickname} (--age-verified=${flag})`,
    `Профиль активен: ${profile?.nickname} (--age-verified=${flag})`,
  );
}

function switchTab(tab) {
  uiState.accountTab = tab;
  uiState.accountFormError = null;
  uiState.accountFormNotice = null;
  render();
}

async function submit(root) {
  if (!inShell()) return;
  uiState.accountFormError = null;
  uiState.accountFormNotice = null;
  const form = {
    login: root.querySelector("#acc-login-input")?.value,
    password: root.querySelector("#acc-password-input")?.value,
    birthDate: root.querySelector("#acc-dob-input")?.value,
  };
  try {
    const profile = await invoke("account_sign_in", signInArguments(uiState, form));
    uiState.account = profile;
    dropDrafts(FORM_INPUTS);
    uiState.accountFormNotice = signedInNotice(profile);
  } catch (error) {
    uiState.accountFormError = failureText(error);
  }
  render();
}

async function signOut() {
  if (!inShell()) return;
  try {
    uiState.account = await invoke("account_sign_out", {});
    uiState.accountFormNotice = pick("Signed out.", "Токен удалён из системного хранилища.");
  } catch (error) {
    uiState.accountFormError = failureText(error);
  }
  render();
}

function bindAccount(root) {
  keepDrafts(root, FORM_INPUTS);
  root.querySelector("#tab-signin-btn")?.addEventListener("click", () => switchTab("signin"));
  root.querySelector("#tab-register-btn")?.addEventListener("click", () => switchTab("register"));
  root.querySelector("#acc-submit-btn")?.addEventListener("click", () => submit(root));
  root.querySelector("#acc-signout-btn")?.addEventListener("click", signOut);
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
    bind: bindAccount,
  };
}
