// Serves the built page from dist/ on loopback with a command bridge whose
// calls go to POST /invoke, the same protocol varnis-headless speaks. The
// calls go to the scripted fake native side, or on to a running
// varnis-headless.
import { createServer, request } from "node:http";
import { existsSync } from "node:fs";
import { readFile } from "node:fs/promises";
import { extname, join, normalize, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";
import { FakeNative } from "./fake-native.mjs";

export const DIST_DIR = resolve(fileURLToPath(new URL("../../../../dist", import.meta.url)));

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".json": "application/json",
  ".png": "image/png",
  ".jpg": "image/jpeg",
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

async function serveFile(response, root, path, injectBridge) {
  const file = normalize(join(root, path === "/" ? "/index.html" : path));
  if (file !== root && !file.startsWith(root + sep)) {
    response.writeHead(403).end();
    return;
  }
  try {
    let body = await readFile(file);
    if (injectBridge && file.endsWith("index.html")) {
      body = body.toString("utf8").replace("<head>", `<head>${BRIDGE_SCRIPT}`);
    }
    response.writeHead(200, { "content-type": TYPES[extname(file)] ?? "application/octet-stream" });
    response.end(body);
  } catch {
    response.writeHead(404).end();
  }
}

async function listen(handler, port = 0) {
  const server = createServer(handler);
  await new Promise((done, fail) => {
    server.once("error", fail);
    server.listen(port, "127.0.0.1", done);
  });
  return {
    baseUrl: `http://127.0.0.1:${server.address().port}`,
    close: () =>
      new Promise((done) => {
        server.closeAllConnections?.();
        server.close(done);
      }),
  };
}

// Plain files of a directory, for a content server on a free port or on
// the given one.
export function startStaticServer(root, port = 0) {
  return listen((request, response) => {
    const url = new URL(request.url, "http://127.0.0.1");
    serveFile(response, resolve(root), decodeURIComponent(url.pathname), false);
  }, port);
}

// The page with the bridge; `answer(body)` turns one POST /invoke body into
// the reply text.
async function startPageServer(answer) {
  if (!existsSync(join(DIST_DIR, "index.html"))) {
    throw new Error(`${DIST_DIR}/index.html is missing: run scripts/build-ui.sh first`);
  }
  return listen(async (request, response) => {
    const url = new URL(request.url, "http://127.0.0.1");
    if (request.method === "POST" && url.pathname === "/invoke") {
      const reply = await answer(await readBody(request));
      response.writeHead(200, { "content-type": "application/json" });
      response.end(reply);
      return;
    }
    await serveFile(response, DIST_DIR, decodeURIComponent(url.pathname), true);
  });
}

export async function startFakeShell(scenario) {
  const native = new FakeNative(scenario);
  const server = await startPageServer(async (body) => {
    try {
      const { cmd, args } = JSON.parse(body);
      return JSON.stringify({ ok: (await native.invoke(cmd, args)) ?? null });
    } catch (error) {
      return JSON.stringify({ error: typeof error === "string" ? error : String(error) });
    }
  });
  return {
    ...server,
    native,
    close: async () => {
      native.release();
      await server.close();
    },
  };
}

// One POST on a connection of its own: a kept-alive connection that the
// server closes just as a request goes out would fail that request.
function post(address, body) {
  return new Promise((done, fail) => {
    const outgoing = request(address, {
      method: "POST",
      agent: false,
      headers: { "content-type": "application/json", "content-length": Buffer.byteLength(body) },
    });
    outgoing.on("response", (response) => readBody(response).then(done, fail));
    outgoing.on("error", fail);
    outgoing.end(body);
  });
}

// The page from dist/, its commands answered by a running varnis-headless.
export function startProxyShell(nativeUrl) {
  return startPageServer((body) =>
    post(`${nativeUrl}/invoke`, body).catch((error) =>
      JSON.stringify({ error: `bridge: ${error.message}` }),
    ),
  );
}
