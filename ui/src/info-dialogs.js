// The settings and account dialogs: their frames, which the views of the
// settings and the account fill.
import { translate } from "./i18n.js";

export function settingsDialog() {
  return {
    role: "dialog",
    title: translate("placeholder.settingsTitle"),
    titleId: "modal-info-title",
    subtitle: translate("placeholder.settingsSubtitle"),
    closeId: "modal-close-btn",
    cardClass: "settings-card",
    divider: true,
    body: "",
  };
}

export function accountDialog() {
  return {
    role: "dialog",
    title: translate("placeholder.accountTitle"),
    titleId: "modal-info-title",
    subtitle: translate("placeholder.accountSubtitle"),
    closeId: "modal-close-btn",
    cardClass: "account-card",
    divider: true,
    body: "",
  };
}
