// The native side is reached only through the shell's command bridge, which
// the shell installs before the page's scripts run.
function bridge() {
  return typeof window !== "undefined" ? window.__VARNIS__ : undefined;
}

export function inShell() {
  const shell = bridge();
  return !!shell && typeof shell.invoke === "function";
}

export function invoke(command, args = {}) {
  return bridge().invoke(command, args);
}

export const WINDOW_LABEL = "main";

// Failures of window operations are not shown to the user.
export function windowCommand(name) {
  if (!inShell()) return;
  Promise.resolve()
    .then(() => invoke(`plugin:window|${name}`, { label: WINDOW_LABEL }))
    .catch(() => {});
}

// A rejected call carries one message text; anything else is written as text.
export function failureText(error) {
  return typeof error === "string" ? error : String(error);
}
