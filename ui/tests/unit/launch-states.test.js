import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { describe, it } from "node:test";
import { LAUNCH_STATES } from "../../src/launch-states.js";

// The same list that the native side's contract test holds to its enum.
const CONTRACT = JSON.parse(
  readFileSync(new URL("../command-contract.json", import.meta.url), "utf8"),
);

describe("LAUNCH_STATES", () => {
  it("names every state of the native side, in its order", () => {
    assert.deepEqual(Object.values(LAUNCH_STATES), CONTRACT.launch_states);
  });

  it("is frozen", () => {
    assert.ok(Object.isFrozen(LAUNCH_STATES));
    assert.throws(() => {
      LAUNCH_STATES.READY = "x";
    }, TypeError);
  });
});
