import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { interfaceScale } from "../../src/scale.js";

describe("interfaceScale", () => {
  const cases = [
    [1280, 720, "1.0000"],
    [1920, 1080, "1.5000"],
    [2560, 1440, "1.6000"],
    [1100, 620, "1.0000"],
    [1600, 720, "1.0000"],
    [1500, 900, "1.1719"],
    [0, 0, "1.0000"],
    [0, 1080, "1.0000"],
  ];
  for (const [width, height, expected] of cases) {
    it(`gives ${expected} for ${width} x ${height}`, () => {
      assert.equal(interfaceScale(width, height), expected);
    });
  }
});
