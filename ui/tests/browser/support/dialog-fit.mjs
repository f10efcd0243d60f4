// Every control of every dialog lies inside its card's visible area at a
// given window size, in each language: at once, or after scrolling it into
// view, with a scrollbar one can see.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { launchBrowser, openLauncher, screenshotPath, until } from "./harness.mjs";

const DIALOGS = [
  { name: "settings", open: (page) => page.click('[data-nav="settings"]') },
  { name: "account", open: (page) => page.click("#account-chip-btn") },
  {
    name: "register",
    open: async (page) => {
      await page.click("#account-chip-btn");
      await page.click("#tab-register-btn");
      await page.waitForSelector("#acc-dob-input");
    },
  },
  // Ten pictures in three columns: the grid scrolls by design.
  { name: "gallery", open: (page) => page.click('[data-nav="gallery"]'), scrolls: true },
  {
    name: "lightbox",
    open: async (page) => {
      await page.click('[data-nav="gallery"]');
      await page.click(".gallery-item-btn");
      await page.waitForSelector("#gallery-next-btn");
    },
  },
  { name: "article", open: (page) => page.click('[data-nav="news"]') },
];

// The controls whose boxes stick out of the card's visible area, after each
// has been scrolled into view when `scroll` is set.
const outside = (page, scroll) =>
  page.evaluate((scroll) => {
    const card = document.querySelector(".modal-card");
    const style = getComputedStyle(card);
    card.scrollTop = 0;
    const controls = card.querySelectorAll(
      "button, input, select, textarea, a[href], .settings-checkbox-label",
    );
    const misses = [];
    for (const control of controls) {
      if (control.getClientRects().length === 0) continue;
      if (scroll) control.scrollIntoView({ block: "nearest", inline: "nearest" });
      const area = card.getBoundingClientRect();
      const top = area.top + parseFloat(style.borderTopWidth);
      const left = area.left + parseFloat(style.borderLeftWidth);
      const visible = {
        top,
        left,
        bottom: top + card.clientHeight,
        right: left + card.clientWidth,
      };
      const box = control.getBoundingClientRect();
      const inside =
        box.top >= visible.top - 0.5 &&
        box.left >= visible.left - 0.5 &&
        box.bottom <= visible.bottom + 0.5 &&
        box.right <= visible.right + 0.5;
      if (!inside)
        misses.push(
          `${control.id || control.className || control.textContent.trim()} ${JSON.stringify(box)}`,
        );
    }
    return {
      misses,
      scrolls: card.scrollHeight > card.clientHeight + 1,
      scrollbar:
        card.offsetWidth -
        card.clientWidth -
        parseFloat(style.borderLeftWidth) -
        parseFloat(style.borderRightWidth),
    };
  }, scroll);

// The cases at `viewport`; with `scroll` each control counts once scrolled
// into view.
export function describeDialogFit(viewport, { scroll }) {
  let session;
  before(async () => (session = await launchBrowser({ showScrollbars: true })));
  after(() => session.close());

  for (const lang of ["ru", "en"]) {
    describe(`dialogs at ${viewport.width} x ${viewport.height} in ${lang}`, () => {
      for (const dialog of DIALOGS) {
        it(`${dialog.name}: every control ${scroll ? "can be scrolled into" : "lies in"} the card`, async (t) => {
          const opened = await openLauncher(t, session.browser, {
            viewport,
            scenario: { settings: { lang } },
          });
          if (!opened) return;
          const { page, errors } = opened;
          await until(
            page,
            async () => (await page.getAttribute("html", "lang")) === lang,
            "the language",
          );
          await dialog.open(page);
          await page.waitForSelector(".modal-card");
          // Let the entry animation end before measuring.
          await page.waitForTimeout(300);
          const found = await outside(page, scroll || !!dialog.scrolls);
          await page.screenshot({
            path: screenshotPath(`fit-${dialog.name}-${lang}-${viewport.width}.png`),
          });
          assert.deepEqual(found.misses, []);
          if (found.scrolls)
            assert.ok(found.scrollbar >= 8, `a scrollbar of ${found.scrollbar} px`);
          assert.deepEqual(errors, []);
        });
      }
    });
  }
}
