// A small game of the test's own, published the way a release is: its files
// first, then its manifest, signed with the build's signing tool and key
// (CTest names them), on a content server on loopback.
import { execFile } from "node:child_process";
import { createHash } from "node:crypto";
import { mkdirSync, mkdtempSync, renameSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { promisify } from "node:util";
import { startStaticServer } from "../../browser/support/server.mjs";

const SIGN_TOOL = process.env.VARNIS_MANIFEST_SIGN ?? "";
const SIGNING_KEY = process.env.VARNIS_SIGNING_KEY ?? "";
export const CAN_SIGN = !!(SIGN_TOOL && SIGNING_KEY);

// A python game that sleeps `seconds`, then exits with `code`.
export function gameScript(code, seconds = 0) {
  return `#!/usr/bin/env python3\nimport sys, time\ntime.sleep(${seconds})\nsys.exit(${code})\n`;
}

// `files` maps a path to its content; `launch` is the path the game starts
// from.
async function publish(root, { version, launch, files }) {
  const entries = [];
  for (const [path, content] of Object.entries(files).sort(([a], [b]) => (a < b ? -1 : 1))) {
    const file = join(root, "game", path);
    mkdirSync(dirname(file), { recursive: true });
    writeFileSync(file, content);
    const bytes = Buffer.from(content);
    entries.push({
      path,
      size: bytes.length,
      sha256: createHash("sha256").update(bytes).digest("hex"),
      url: `game/${path}`,
    });
  }
  const unsigned = join(root, "manifest-unsigned.json");
  writeFileSync(
    unsigned,
    JSON.stringify({
      game: "Varnis of the Krulen",
      version,
      min_launcher: "0.1.0",
      launch: { windows: launch, macos: launch, linux: launch },
      files: entries,
    }),
  );
  const staged = join(root, ".manifest-macos.json");
  await promisify(execFile)(SIGN_TOOL, ["--key", SIGNING_KEY, "--output", staged, unsigned]);
  rmSync(unsigned);
  renameSync(staged, join(root, "manifest-macos.json"));
}

// Serves `release` and returns the server's address, `publish(release)` for
// the next version and `close`.
export async function serveSignedGame(t, release) {
  const root = mkdtempSync(join(tmpdir(), "varnis-signed-game-"));
  await publish(root, release);
  const server = await startStaticServer(root);
  t.after(async () => {
    await server.close();
    rmSync(root, { recursive: true, force: true });
  });
  return { baseUrl: server.baseUrl, publish: (next) => publish(root, next) };
}
