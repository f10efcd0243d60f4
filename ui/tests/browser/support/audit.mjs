// axe-core's verdict on views of the launcher as the player reaches them,
// each on a fresh page: no serious and no moderate finding. A screenshot of
// each view is kept, for comparing the glass with the real window's.
import assert from "node:assert/strict";
import { fileURLToPath } from "node:url";
import { after, before, describe, it } from "node:test";
import * as harness from "./harness.mjs";

const AXE = fileURLToPath(new URL("../../../node_modules/axe-core/axe.min.js", import.meta.url));

// `views`: each with its `name`, `open(page)` to reach it from home, the
// selector that says it is `ready`, and the `scenario` of the scripted
// native side it needs, if any (such a view is skipped on a real one).
export function describeAudit(views) {
  describe("axe-core", () => {
    let session;
    before(async () => (session = await harness.launchBrowser()));
    after(() => session?.close());

    for (const view of views) {
      it(`finds no serious violation on the ${view.name} view`, async (t) => {
        const opened = await harness.openLauncher(t, session.browser, {
          scenario: view.scenario ?? {},
          realOk: !view.scenario,
        });
        if (!opened) return;
        const { page, calls } = opened;
        await harness.dataLoaded(page, calls);
        await page.mouse.move(1000, 120);
        await view.open(page);
        if (view.ready) await page.waitForSelector(view.ready, { timeout: 60000 });
        // The entry animations have ended: colours are measured at rest.
        await page.waitForTimeout(400);
        const shell = harness.REAL_NATIVE ? "chromium-native" : "chromium";
        await page.screenshot({ path: harness.screenshotPath(`${shell}-${view.name}.png`) });
        await page.addScriptTag({ path: AXE });
        const result = await page.evaluate(() =>
          window.axe.run(document, { resultTypes: ["violations"] }),
        );
        const found = result.violations.map((violation) => ({
          id: violation.id,
          impact: violation.impact,
          nodes: violation.nodes.map((node) => node.target.join(" ")).slice(0, 5),
        }));
        const serious = found.filter((v) => v.impact === "serious" || v.impact === "critical");
        assert.deepEqual(serious, [], JSON.stringify(found, null, 2));
        // Moderate findings are listed for the record; none is expected.
        const moderate = found.filter((v) => v.impact === "moderate");
        assert.deepEqual(moderate, [], JSON.stringify(moderate, null, 2));
      });
    }
  });
}
