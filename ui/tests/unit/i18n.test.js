import assert from "node:assert/strict";
import { afterEach, describe, it } from "node:test";
import { setLanguage, textOf, TEXTS, translate } from "../../src/i18n.js";

const keysOf = (table) =>
  Object.entries(table).flatMap(([section, entries]) =>
    Object.keys(entries).map((name) => `${section}.${name}`),
  );

const INTERFACE_SECTIONS = ["app", "nav", "window", "account", "news", "launch", "placeholder"];
const sections = (table, names) => Object.fromEntries(names.map((name) => [name, table[name]]));

describe("text tables", () => {
  it("hold the same 62 interface keys in both languages", () => {
    const ru = keysOf(sections(TEXTS.ru, INTERFACE_SECTIONS)).sort();
    assert.equal(ru.length, 62);
    assert.deepEqual(keysOf(sections(TEXTS.en, INTERFACE_SECTIONS)).sort(), ru);
  });

  it("hold the dialogs' own texts with the same keys in both languages", () => {
    assert.deepEqual(keysOf(TEXTS.en).sort(), keysOf(TEXTS.ru).sort());
    assert.deepEqual(Object.keys(TEXTS.ru).slice(INTERFACE_SECTIONS.length), [
      "settings",
      "profile",
      "crash",
    ]);
  });
});

describe("texts kept in the state", () => {
  afterEach(() => setLanguage("ru"));

  it("show a native message as it came and a key in the language of the moment", () => {
    assert.equal(
      textOf("Нельзя удалить игру, пока идёт загрузка"),
      "Нельзя удалить игру, пока идёт загрузка",
    );
    assert.equal(textOf(null), "");
    const saved = { key: "settings.saved" };
    assert.equal(textOf(saved), "Настройки лаунчера сохранены.");
    setLanguage("en");
    assert.equal(textOf(saved), "Launcher settings saved.");
    assert.equal(
      textOf({ key: "settings.directoryUpdated", params: { dir: "/g" } }),
      "Game directory updated: /g",
    );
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
