// axe-core on the home and gallery pages and the article and lightbox they
// open.
import { describeAudit } from "./support/audit.mjs";

describeAudit([
  { name: "home", open: async () => {} },
  {
    name: "article",
    open: (page) => page.click(".news-card.featured"),
    ready: ".modal-card[aria-labelledby=modal-news-title]",
  },
  { name: "gallery", open: (page) => page.click('[data-nav="gallery"]'), ready: ".gallery-grid" },
  {
    name: "lightbox",
    open: async (page) => {
      await page.click('[data-nav="gallery"]');
      await page.click(".gallery-item-btn >> nth=0");
    },
    ready: ".gallery-lightbox-card",
  },
]);
