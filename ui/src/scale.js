// The interface is drawn at 1280 x 720 and enlarged with the window, never
// shrunk: small windows get the compact layout of the style sheet instead.
export const DESIGN_WIDTH = 1280;
export const DESIGN_HEIGHT = 720;
const MIN_SCALE = 1;
const MAX_SCALE = 1.6;

export function interfaceScale(innerWidth, innerHeight) {
  const width = innerWidth || DESIGN_WIDTH;
  const height = innerHeight || DESIGN_HEIGHT;
  const scale = Math.min(width / DESIGN_WIDTH, height / DESIGN_HEIGHT);
  return Math.min(MAX_SCALE, Math.max(MIN_SCALE, scale)).toFixed(4);
}

export function applyInterfaceScale(stage) {
  const scale = interfaceScale(window.innerWidth, window.innerHeight);
  document.documentElement.style.setProperty("--ui-scale", scale);
  if (stage) stage.style.setProperty("--ui-scale", scale);
}
