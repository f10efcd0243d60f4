import assert from "node:assert/strict";
import { afterEach, describe, it } from "node:test";
import { setLanguage, TEXTS, translate } from "../../src/i18n.js";

const keysOf = (table) =>
  Object.entries(table).flatMap(([section, entries]) => Object.keys(entries).map((name) => `${section}.${name}`));

describe("text tables", () => {
  it("hold the same 62 keys in both languages", () => {
    const ru = keysOf(TEXTS.ru).sort();
    assert.equal(ru.length, 62);
    assert.deepEqual(keysOf(TEXTS.en).sort(), ru);
  });
});

describe("translate", () => {
  afterEach(() => setLanguage("ru"));

  const tables = {
    ru: { s: { both: "рус", onlyRu: "только {x} и {x}" } },
    en: { s: { both: "eng" } },
  };

  it("uses the current language, then Russian, then the key itself", () => {
    setLanguage("en");
    assert.equal(translate("s.both", undefined, tables), "eng");
    assert.equal(translate("s.onlyRu", { x: 1 }, tables), "только 1 и 1");
    assert.equal(translate("s.missing", undefined, tables), "s.missing");
    assert.equal(translate("nosection.key", undefined, tables), "nosection.key");
  });

  it("fills every occurrence of a placeholder", () => {
    assert.equal(translate("news.page", { index: 3 }), "Новость 3");
    setLanguage("en");
    assert.equal(translate("news.page", { index: 3 }), "News 3");
    assert.equal(translate("app.version", { version: "0.2" }), "Version 0.2 · beta");
  });

  it("treats an unknown language as Russian", () => {
    setLanguage("de");
    assert.equal(translate("launch.install"), "Установить");
  });
});
