import assert from "node:assert/strict";
import { describe, it } from "node:test";
import {
  birthDatePattern,
  formatBirthDate,
  maskBirthDate,
  readBirthDate,
} from "../../src/birth-date.js";

describe("the typed date of birth", () => {
  // What the player types, in each language, and the date the native side
  // gets: never another date, at worst a refusal.
  const readings = [
    ["ru", "03042012", "2012-04-03"],
    ["en", "03042012", "2012-03-04"],
    ["ru", "03.04.2012", "2012-04-03"],
    ["ru", "3.4.2012", "2012-04-03"],
    ["ru", " 03-04-2012 ", "2012-04-03"],
    ["ru", "03/04/2012", "2012-04-03"],
    ["en", "3/4/2012", "2012-03-04"],
    ["en", "03.04.2012", "2012-03-04"],
    // The year first is year-month-day in either language.
    ["ru", "2010-03-01", "2010-03-01"],
    ["en", "2008-1-5", "2008-01-05"],
    // Whether the date exists is the native side's to say.
    ["ru", "31.02.2012", "2012-02-31"],
    ["ru", "32.13.2012", "2012-13-32"],
    // Other year-first texts go on as typed, for the native side's messages.
    ["ru", "+2008-+01-05", "+2008-+01-05"],
    ["ru", "2001-05", "2001-05"],
    ["ru", "", ""],
    ["en", "   ", ""],
  ];
  for (const [language, typed, iso] of readings) {
    it(`reads "${typed}" in ${language} as "${iso}"`, () => {
      assert.deepEqual(readBirthDate(typed, language), { iso });
    });
  }

  const refused = [
    "0304201",
    "030420120",
    "03.04.12",
    "3.2012",
    "03.04.2012.1",
    "14 мая 2001",
    "abc",
  ];
  for (const typed of refused) {
    it(`refuses "${typed}"`, () => {
      assert.deepEqual(readBirthDate(typed, "ru"), { error: true });
      assert.deepEqual(readBirthDate(typed, "en"), { error: true });
    });
  }

  it("shows the stored date in the language's order, and any other text as it came", () => {
    assert.equal(formatBirthDate("2001-05-14", "ru"), "14.05.2001");
    assert.equal(formatBirthDate("2001-05-14", "en"), "05/14/2001");
    assert.equal(formatBirthDate("2008-1-5", "ru"), "05.01.2008");
    assert.equal(formatBirthDate("+2008-+01-05", "ru"), "+2008-+01-05");
    assert.equal(formatBirthDate(null, "ru"), "");
    assert.equal(birthDatePattern("ru"), "ДД.ММ.ГГГГ");
    assert.equal(birthDatePattern("en"), "MM/DD/YYYY");
    // What is shown reads back as the stored date.
    for (const language of ["ru", "en"]) {
      assert.deepEqual(readBirthDate(formatBirthDate("2001-05-14", language), language), {
        iso: "2001-05-14",
      });
    }
  });

  it("puts the marks between the parts as the player types", () => {
    const typing = (keys, language) => {
      const seen = [];
      let text = "";
      for (const key of keys) {
        text = maskBirthDate(text + key, language);
        seen.push(text);
      }
      return seen;
    };
    assert.deepEqual(typing("03042012", "ru"), [
      "0",
      "03",
      "03.0",
      "03.04",
      "03.04.2",
      "03.04.20",
      "03.04.201",
      "03.04.2012",
    ]);
    assert.equal(typing("03042012", "en").at(-1), "03/04/2012");
    // A typed mark ends a part early.
    assert.deepEqual(typing("3.4.", "ru"), ["3", "3.", "3.4", "3.4."]);
    // Backspace over a mark does not bring it back.
    assert.equal(maskBirthDate("03.", "ru"), "03.");
    assert.equal(maskBirthDate("03", "ru"), "03");
    // Anything else is left for the reading.
    assert.equal(maskBirthDate("2010-03-01", "ru"), "2010-03-01");
    assert.equal(maskBirthDate("03.04.20121", "ru"), "03.04.20121");
    assert.equal(maskBirthDate("..", "ru"), "..");
  });
});
