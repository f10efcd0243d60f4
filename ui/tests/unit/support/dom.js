// A document for the views' templates under Node. Imported first, before any
// module that loads lit-html, which looks for a document when it loads.
import { JSDOM } from "jsdom";

const dom = new JSDOM("<!doctype html><html><body></body></html>");
globalThis.document = dom.window.document;

const { render } = await import("lit-html");

// The template drawn into a fresh element.
export function drawn(template) {
  const container = document.createElement("div");
  render(template, container);
  return container;
}

// Its markup without lit-html's marker comments.
export function markupOf(template) {
  return drawn(template).innerHTML.replace(/<!--[^]*?-->/g, "");
}
