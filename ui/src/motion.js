// Whether the page should hold still: the launcher's own background setting
// when the user has made a choice, else the system's reduced-motion wish.

export function systemPrefersReducedMotion() {
  return (
    typeof window !== "undefined" &&
    !!window.matchMedia?.("(prefers-reduced-motion: reduce)").matches
  );
}

export function reducedMotionInEffect(state, systemPrefersReduced = systemPrefersReducedMotion()) {
  return state.reduceMotion === true || state.reduceMotion === false
    ? state.reduceMotion
    : systemPrefersReduced;
}
