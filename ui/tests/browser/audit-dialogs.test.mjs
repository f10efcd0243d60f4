// axe-core on the settings and account dialogs, the gear menu and the crash
// prompt.
import { describeAudit } from "./support/audit.mjs";

describeAudit([
  { name: "settings", open: (page) => page.click('[data-nav="settings"]'), ready: "#select-lang" },
  { name: "account", open: (page) => page.click("#account-chip-btn"), ready: "#acc-login-input" },
  {
    name: "gear-menu",
    open: (page) => page.click("#launch-settings-btn"),
    ready: "#gear-popover",
  },
  {
    name: "crash",
    scenario: { installed: true },
    open: (page) =>
      page.evaluate(() => window.__VARNIS__.invoke("launch_game", { simulateCrash: true })),
    ready: "[role=alertdialog]",
  },
]);
