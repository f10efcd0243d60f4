// The layered picture behind the interface. It is built once on the
// background layer; the returned controller takes the motion override.
const CLOUDS = [
  { id: "bg-cloud-0", src: "/assets/bg/layers/clouds_1.png", x: -40, y: 24, width: 250 },
  { id: "bg-cloud-1", src: "/assets/bg/layers/clouds_2.png", x: 390, y: 48, width: 270 },
  { id: "bg-cloud-2", src: "/assets/bg/layers/clouds_3.png", x: 880, y: 14, width: 240 },
];

function element(tag, className, id) {
  const node = document.createElement(tag);
  node.className = className;
  if (id) node.id = id;
  return node;
}

function image(className, id, src) {
  const node = element("img", className, id);
  node.src = src;
  node.alt = "";
  node.draggable = false;
  return node;
}

export function mountBackground(layer) {
  const sceneWrap = element("div", "bg-scene-wrap", "bg-scene-wrap");
  sceneWrap.append(image("bg-scene-img", "bg-scene-img", "/assets/bg/layers/scene.png"));

  const clouds = element("div", "bg-clouds-layer", "bg-clouds-layer");
  for (const cloud of CLOUDS) {
    const node = image("bg-cloud", cloud.id, cloud.src);
    node.style.width = `${cloud.width}px`;
    node.style.transform = `translate3d(${cloud.x}px, ${cloud.y}px, 0)`;
    clouds.append(node);
  }

  const rift = element("div", "bg-rift-glow", "bg-rift-glow");
  const canvas = element("canvas", "bg-particles-canvas", "bg-particles-canvas");
  const charactersWrap = element("div", "bg-characters-wrap", "bg-characters-wrap");
  charactersWrap.append(image("bg-characters-img", "bg-characters-img", "/assets/bg/layers/characters.png"));
  const video = element("video", "bg-event-video", "bg-event-video");
  video.muted = true;
  video.playsInline = true;
  const atmosphere = element("div", "bg-atmosphere");

  layer.replaceChildren(sceneWrap, clouds, rift, canvas, charactersWrap, video, atmosphere);

  const systemPrefersReduced = window.matchMedia?.("(prefers-reduced-motion: reduce)");
  let override = null;

  function applyMotionMode() {
    const reduced = override === true || (override === null && !!systemPrefersReduced?.matches);
    document.body.classList.toggle("background-motion-on", override === false);
    document.body.classList.toggle("reduce-motion", reduced);
  }

  systemPrefersReduced?.addEventListener?.("change", applyMotionMode);
  applyMotionMode();

  return {
    setReduceMotion(value) {
      override = value === true || value === false ? value : null;
      applyMotionMode();
    },
    playEventVideo() {},
  };
}
