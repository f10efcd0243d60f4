import { drawn, markupOf } from "./support/dom.js";
import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { initialState } from "../../src/state.js";
import { markdownView, newsPanelView } from "../../src/news.js";
import { frameView } from "../../src/chrome.js";
import { crashPromptDialog } from "../../src/crash-prompt.js";
import { launchPanelView } from "../../src/launch.js";

const HOSTILE = `<img src=x onerror="window.__pwned=1">`;
const QUOTED = `a" onmouseover="window.__pwned=1`;
const noEnter = { top: "", side: "", news: "", launch: "" };

describe("outside texts in the views", () => {
  it("keeps feed titles, ids and images from becoming markup", () => {
    const state = initialState();
    state.news = [{ id: QUOTED, date: "2026-10-28", title: HOSTILE, image: `x" onerror="y` }];
    const panel = drawn(newsPanelView(state, ""));
    assert.equal(panel.querySelector("img[src=x]"), null);
    assert.equal(panel.querySelector("[onmouseover], [onerror]"), null);
    assert.equal(panel.querySelector(".news-card-title").textContent, HOSTILE);
    assert.equal(panel.querySelector(".news-card").getAttribute("data-news-id"), QUOTED);
    assert.equal(
      panel.querySelector(".news-card-thumb").getAttribute("src"),
      `/assets/x" onerror="y`,
    );
    assert.ok(
      markupOf(newsPanelView(state, "")).includes('&lt;img src=x onerror="window.__pwned=1"&gt;'),
    );
  });

  it("keeps the profile's nickname from becoming markup in the chip and its tooltip", () => {
    const state = initialState();
    state.account = { ...state.account, nickname: HOSTILE };
    const frame = drawn(frameView(state, noEnter));
    assert.equal(frame.querySelector("img[src=x]"), null);
    const chip = frame.querySelector("#account-chip-btn");
    assert.equal(chip.getAttribute("title"), HOSTILE);
    assert.equal(chip.textContent, HOSTILE);
  });

  it("keeps command messages and versions from becoming markup", () => {
    const state = initialState();
    state.launchState = "error";
    state.statusNote = HOSTILE;
    state.version = `"><script>`;
    const panel = drawn(launchPanelView(state, ""));
    assert.equal(panel.querySelector("img[src=x], script"), null);
    assert.equal(panel.querySelector(".status-main").textContent, HOSTILE);
    state.lastExitCode = "<b>3</b>";
    const prompt = drawn(crashPromptDialog(state).body);
    assert.equal(prompt.querySelector("b"), null);
    assert.equal(prompt.querySelector("code").textContent, "<b>3</b>");
  });
});

describe("markdownView", () => {
  it("turns headings, lists and paragraphs into elements with inline marks", () => {
    assert.equal(
      markupOf(markdownView("### A\n- **B:** c\ntext")),
      "<h3>A</h3><ul><li><strong>B:</strong> c</li></ul><p>text</p>",
    );
    assert.equal(
      markupOf(markdownView("## Two\n\n- a\n\n- b")),
      "<h3>Two</h3><ul><li>a</li></ul><ul><li>b</li></ul>",
    );
    assert.equal(markupOf(markdownView("*i* and `c`")), "<p><em>i</em> and <code>c</code></p>");
  });

  it("keeps other markdown and markup as text", () => {
    assert.equal(markupOf(markdownView("# one\n#### four")), "<p># one</p><p>#### four</p>");
    assert.equal(
      markupOf(markdownView(HOSTILE)),
      '<p>&lt;img src=x onerror="window.__pwned=1"&gt;</p>',
    );
  });
});
