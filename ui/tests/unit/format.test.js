import assert from "node:assert/strict";
import { afterEach, describe, it } from "node:test";
import { setLanguage } from "../../src/i18n.js";
import { formatSize, formatSpeed, trimVersion } from "../../src/format.js";

const GIB = 1073741824;

describe("formatSize and formatSpeed", () => {
  afterEach(() => setLanguage("ru"));

  const sizes = [
    [0, "0 KB", "0 КБ"],
    [-5, "0 KB", "0 КБ"],
    [1, "1 KB", "1 КБ"],
    [1536, "2 KB", "2 КБ"],
    [526374, "514 KB", "514 КБ"],
    [1048576, "1.0 MB", "1,0 МБ"],
    [1310720, "1.3 MB", "1,3 МБ"],
    [GIB, "1.0 GB", "1,0 ГБ"],
    [5 * GIB, "5.0 GB", "5,0 ГБ"],
  ];
  for (const [bytes, en, ru] of sizes) {
    it(`formats ${bytes} bytes`, () => {
      setLanguage("en");
      assert.equal(formatSize(bytes), en);
      setLanguage("ru");
      assert.equal(formatSize(bytes), ru);
    });
  }

  const speeds = [
    [0, "", ""],
    [500, "1 KB/s", "1 КБ/с"],
    [2097152, "2.0 MB/s", "2,0 МБ/с"],
  ];
  for (const [rate, en, ru] of speeds) {
    it(`formats ${rate} bytes per second`, () => {
      setLanguage("en");
      assert.equal(formatSpeed(rate), en);
      setLanguage("ru");
      assert.equal(formatSpeed(rate), ru);
    });
  }
});

describe("trimVersion", () => {
  it("removes one trailing .0", () => {
    assert.equal(trimVersion("0.2.0"), "0.2");
    assert.equal(trimVersion("1.0"), "1");
    assert.equal(trimVersion("1.0.0"), "1.0");
    assert.equal(trimVersion("0.3.1"), "0.3.1");
  });
});
