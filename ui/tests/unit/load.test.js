import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { manifestSummary } from "../../src/load.js";

describe("manifestSummary", () => {
  const files = Array.from({ length: 3 }, (_, i) => ({
    path: `GameData/f${i}.bin`,
    size: 4096,
    sha256: "ab".repeat(32),
    url: `files/GameData/f${i}.bin`,
  }));
  const reply = {
    manifest: {
      game: "Varnis of the Krulen",
      version: "9.0.0",
      min_launcher: "0.1.0",
      launch: { macos: "Game.app" },
      files,
      signature: "ed25519:AAAA",
    },
    platform: "macos",
    manifest_url: "http://127.0.0.1:18765/manifest-macos.json",
    total_size: 12288,
    signature_valid: true,
    offline: false,
  };

  it("keeps everything the page reads and drops the file list", () => {
    const summary = manifestSummary(reply);
    const { files: _files, ...manifest } = reply.manifest;
    assert.deepEqual(summary, { ...reply, manifest });
    assert.equal(summary.manifest.version, "9.0.0");
    assert.equal(summary.offline, false);
    // The reply itself is left as it came.
    assert.equal(reply.manifest.files, files);
  });

  it("passes anything else through unchanged", () => {
    for (const odd of [
      null,
      undefined,
      "text",
      3,
      {},
      { manifest: null },
      { manifest: { version: "1" } },
    ]) {
      assert.deepEqual(manifestSummary(odd), odd);
    }
  });
});
