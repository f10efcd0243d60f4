// What the keyboard can reach inside a container.
export function focusableIn(container) {
  if (!container) return [];
  const candidates = container.querySelectorAll(
    "button, input, select, textarea, a[href], [tabindex]",
  );
  return Array.from(candidates).filter((element) => {
    const control = element.matches("button, input, select, textarea");
    if (control && element.disabled) return false;
    if (!control && !element.matches("a[href]") && element.getAttribute("tabindex") === "-1")
      return false;
    return element.getClientRects().length > 0;
  });
}
