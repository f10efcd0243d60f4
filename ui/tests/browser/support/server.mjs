// Serves the built page from dist/ on loopback with a command bridge whose
// calls go to POST /invoke, the same protocol varnis-headless speaks.
import { createServer } from "node:http";
import { existsSync } from "node:fs";
import { readFile } from "node:fs/promises";
import { extname, join, normalize, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { FakeNative } from "./fake-native.mjs";

export const DIST_DIR = resolve(fileURLToPath(new URL("../../../../dist", import.meta.url)));

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".png": "image/png",
  ".woff": "font/woff",
  ".woff2": "font/woff2",
};

export const BRIDGE_SCRIPT = `<script>
window.__VARNIS__ = {
  invoke(cmd, args) {
    return fetch("/invoke", {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ cmd, args: args ?? {} }),
    })
      .then((response) => response.json())
      .then((reply) => ("error" in reply ? Promise.reject(reply.error) : reply.ok));
  },
};
</script>`;

function readBody(request) {
  return new Promise((done, fail) => {
    const chunks = [];
    request.on("data", (chunk) => chunks.push(chunk));
    request.on("end", () => done(Buffer.concat(chunks).toString("utf8")));
    request.on("error", fail);
  });
}

async function serveFile(response, path) {
  const file = normalize(join(DIST_DIR, path === "/" ? "/index.html" : path));
  if (!file.startsWith(DIST_DIR)) {
    response.writeHead(403).end();
    return;
  }
  try {
    let body = await readFile(file);
    if (file.endsWith("index.html")) body = body.toString("utf8").replace("<head>", `<head>${BRIDGE_SCRIPT}`);
    response.writeHead(200, { "content-type": TYPES[extname(file)] ?? "application/octet-stream" });
    response.end(body);
  } catch {
    response.writeHead(404).end();
  }
}

export async function startFakeShell(scenario) {
  if (!existsSync(join(DIST_DIR, "index.html"))) {
    throw new Error(`${DIST_DIR}/index.html is missing: run scripts/build-ui.sh first`);
  }
  const native = new FakeNative(scenario);
  const server = createServer(async (request, response) => {
    const url = new URL(request.url, "http://127.0.0.1");
    if (request.method === "POST" && url.pathname === "/invoke") {
      let reply;
      try {
        const { cmd, args } = JSON.parse(await readBody(request));
        reply = { ok: (await native.invoke(cmd, args)) ?? null };
      } catch (error) {
        reply = { error: typeof error === "string" ? error : String(error) };
      }
      response.writeHead(200, { "content-type": "application/json" });
      response.end(JSON.stringify(reply));
      return;
    }
    await serveFile(response, decodeURIComponent(url.pathname));
  });
  await new Promise((done) => server.listen(0, "127.0.0.1", done));
  const { port } = server.address();
  return {
    baseUrl: `http://127.0.0.1:${port}`,
    native,
    close: () =>
      new Promise((done) => {
        native.release();
        server.closeAllConnections?.();
        server.close(done);
      }),
  };
}
