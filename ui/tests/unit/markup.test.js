import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { escapeHtml } from "../../src/escape.js";
import { initialState } from "../../src/state.js";
import { markdownToHtml, newsPanelMarkup } from "../../src/news.js";
import { frameMarkup } from "../../src/chrome.js";
import { crashPromptDialog, launchPanelMarkup } from "../../src/launch.js";

const HOSTILE = `<img src=x onerror="window.__pwned=1">`;
const QUOTED = `a" onmouseover="window.__pwned=1`;
const noEnter = { top: "", side: "", news: "", launch: "" };

describe("outside texts in markup", () => {
  it("escapes the five markup characters", () => {
    assert.equal(escapeHtml(`<a href='x'>"&"</a>`), "&lt;a href=&#39;x&#39;&gt;&quot;&amp;&quot;&lt;/a&gt;");
    assert.equal(escapeHtml(null), "");
    assert.equal(escapeHtml(7), "7");
  });

  it("keeps feed titles, ids and images from becoming markup", () => {
    const state = initialState();
    state.news = [{ id: QUOTED, date: "2026-10-28", title: HOSTILE, image: `x" onerror="y` }];
    const markup = newsPanelMarkup(state, "");
    assert.ok(!markup.includes("<img src=x"));
    assert.ok(!markup.includes(`" onmouseover=`));
    assert.ok(!markup.includes(`" onerror=`));
    assert.ok(markup.includes("&lt;img src=x onerror=&quot;window.__pwned=1&quot;&gt;"));
    assert.ok(markup.includes(`data-news-id="a&quot; onmouseover=&quot;window.__pwned=1"`));
  });

  it("keeps the profile's nickname from becoming markup in the chip and its tooltip", () => {
    const state = initialState();
    state.account = { ...state.account, nickname: HOSTILE };
    const markup = frameMarkup(state, noEnter);
    assert.ok(!markup.includes("<img src=x"));
    assert.ok(markup.includes(`title="&lt;img src=x onerror=&quot;window.__pwned=1&quot;&gt;"`));
  });

  it("keeps command messages and versions from becoming markup", () => {
    const state = initialState();
    state.launchState = "error";
    state.statusNote = HOSTILE;
    state.version = `"><script>`;
    const markup = launchPanelMarkup(state, "");
    assert.ok(!markup.includes("<img src=x"));
    assert.ok(!markup.includes("<script>"));
    state.lastExitCode = "<b>3</b>";
    assert.ok(crashPromptDialog(state).body.includes("<code>&lt;b&gt;3&lt;/b&gt;</code>"));
  });
});

describe("markdownToHtml", () => {
  it("turns headings, lists and paragraphs into markup with inline marks", () => {
    assert.equal(
      markdownToHtml("### A\n- **B:** c\ntext"),
      "<h3>A</h3><ul><li><strong>B:</strong> c</li></ul><p>text</p>",
    );
    assert.equal(markdownToHtml("## Two\n\n- a\n\n- b"), "<h3>Two</h3><ul><li>a</li></ul><ul><li>b</li></ul>");
    assert.equal(markdownToHtml("*i* and `c`"), "<p><em>i</em> and <code>c</code></p>");
  });

  it("keeps other markdown and markup as text", () => {
    assert.equal(markdownToHtml("# one\n#### four"), "<p># one</p><p>#### four</p>");
    assert.equal(markdownToHtml(HOSTILE), "<p>&lt;img src=x onerror=&quot;window.__pwned=1&quot;&gt;</p>");
  });
});
