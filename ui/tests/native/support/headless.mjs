// varnis-headless for the tests that drive the real page against the real
// native side: a fresh process in a working directory and HOME of its own,
// on the demo content through the launcher's own local content server, or
// on another content server named by `cdn`.
import { spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { FIRST_SETTINGS } from "../../browser/support/harness.mjs";

export const HEADLESS = process.env.VARNIS_HEADLESS ?? "";
export const DEMO_CONTENT = process.env.VARNIS_DEMO_CONTENT ?? "";

export async function startHeadless(cdn = null) {
  const dir = mkdtempSync(join(tmpdir(), "varnis-native-ui-"));
  mkdirSync(join(dir, "mock-server"));
  const env = {
    ...process.env,
    LAUNCHER_CDN: cdn ?? "http://127.0.0.1:18765",
    HOME: dir,
  };
  if (!cdn) env.LAUNCHER_CDN_DIR = DEMO_CONTENT;
  for (const name of ["http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"])
    delete env[name];
  const child = spawn(HEADLESS, ["--port", "0"], {
    cwd: dir,
    env,
    stdio: ["ignore", "pipe", "inherit"],
  });
  const lines = createInterface({ input: child.stdout });
  const baseUrl = await new Promise((resolve, reject) => {
    lines.once("line", resolve);
    child.once("exit", (code) => reject(new Error(`varnis-headless exited with ${code}`)));
  });
  // The game's own output arrives here later; keep reading so it never blocks.
  lines.on("line", () => {});
  const invoke = async (cmd, args = {}) => {
    const response = await fetch(`${baseUrl}/invoke`, {
      method: "POST",
      body: JSON.stringify({ cmd, args }),
    });
    return response.json();
  };
  // A killed process can take a while to go (a write it sleeps in must end
  // first), and until it has gone it holds the local content server's port:
  // the next test's shell would find the port taken and serve nothing.
  const exited = new Promise((done) => child.once("exit", done));
  const close = async () => {
    child.kill("SIGKILL");
    await exited;
    rmSync(dir, { recursive: true, force: true });
  };
  return { baseUrl, dir, invoke, close };
}

// The first start's settings with `changes`, through the shell's command.
export async function saveSettings(shell, changes = {}) {
  return shell.invoke("save_launcher_settings", { ...FIRST_SETTINGS, ...changes });
}

// The shell's page in a fresh browser context, with the page's errors and
// the commands it sends kept.
export async function openPage(t, browser, shell) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 720 } });
  t.after(() => context.close());
  const page = await context.newPage();
  const errors = [];
  const commands = [];
  page.on("pageerror", (error) => errors.push(error));
  page.on("request", (request) => {
    if (request.method() !== "POST" || new URL(request.url()).pathname !== "/invoke") return;
    const { cmd } = JSON.parse(request.postData() ?? "{}");
    if (cmd !== "get_installer_snapshot") commands.push(cmd);
  });
  await page.goto(shell.baseUrl + "/");
  return { page, errors, commands };
}
