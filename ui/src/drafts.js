// Text typed into a dialog's inputs but not yet applied: every render
// rebuilds the inputs (the polling renders on every progress step), so the
// typed text is kept here until its action has gone through or the dialog
// changes.
const drafts = new Map();

export function draftValue(id, fallback) {
  return drafts.has(id) ? drafts.get(id) : fallback;
}

export function keepDrafts(root, ids) {
  for (const id of ids) {
    const input = root.querySelector(`#${id}`);
    input?.addEventListener("input", () => drafts.set(id, input.value));
  }
}

export function dropDrafts(ids) {
  for (const id of ids) drafts.delete(id);
}

export function dropAllDrafts() {
  drafts.clear();
}
