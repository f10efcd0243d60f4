// The layered picture behind the interface: scene, drifting clouds, the
// breathing rift, sparks and petals on a canvas, and the characters. One
// animation-frame loop moves everything; it runs only while motion is
// allowed and the page is visible, and picks up where it stopped.

export const CLOUDS = Object.freeze([
  {
    id: "bg-cloud-0",
    src: "/assets/bg/layers/clouds_1.png",
    x: -40,
    y: 24,
    width: 250,
    speed: 11.2,
  },
  {
    id: "bg-cloud-1",
    src: "/assets/bg/layers/clouds_2.png",
    x: 390,
    y: 48,
    width: 270,
    speed: 8.6,
  },
  {
    id: "bg-cloud-2",
    src: "/assets/bg/layers/clouds_3.png",
    x: 880,
    y: 14,
    width: 240,
    speed: 13.4,
  },
]);

export const PETAL_COUNT = 26;
export const SPARK_COUNT = 36;
export const PETAL_COLOURS = Object.freeze(["#c8324a", "#dc4862", "#e86a82", "#b82840"]);
export const PARALLAX_PROPERTIES = Object.freeze([
  "--parallax-scene-x",
  "--parallax-scene-y",
  "--parallax-chars-x",
  "--parallax-chars-y",
  "--parallax-particles-x",
  "--parallax-particles-y",
]);

const TAU = Math.PI * 2;
const MOUNT_STEP = 0.016;
const MIN_STEP = 0.001;
const MAX_STEP = 0.05;
const FLASH_LENGTH = 0.12;
const STILL_RIFT_OPACITY = "0.35";

// The canvas overhangs the window by 22 px on each side and never gets
// smaller than the smallest window.
export function canvasLogicalSize(innerWidth, innerHeight) {
  return { width: Math.max(innerWidth + 44, 1100), height: Math.max(innerHeight + 44, 620) };
}

export function makePetals(width, height, random = Math.random) {
  return Array.from({ length: PETAL_COUNT }, (_, i) => ({
    x: ((i * 137) % width) + random() * 45,
    y: ((i * 89) % height) + random() * 35,
    rx: 4.6 + (i % 4) * 0.75,
    ry: 2.4 + (i % 3) * 0.55,
    vx: 18 + (i % 5) * 3.8,
    vy: 13 + (i % 4) * 3.2,
    swayAmp: 6 + (i % 3) * 3,
    swayPhase: i * 0.9,
    swaySpeed: 1.3 + (i % 4) * 0.35,
    angle: (i * 0.65) % TAU,
    angularSpeed: (i % 2 === 0 ? 1 : -1) * (0.7 + (i % 3) * 0.35),
    flutterPhase: i * 1.1,
    flutterSpeed: 1.8 + (i % 3) * 0.45,
    color: PETAL_COLOURS[i % 4],
    alpha: 0.68 + (i % 4) * 0.06,
  }));
}

export function makeSparks(width, height, random = Math.random) {
  return Array.from({ length: SPARK_COUNT }, (_, i) => ({
    x: ((i * 97 + 40) % width) + random() * 30,
    y: ((i * 67 + 25) % height) + random() * 25,
    radius: 1.4 + (i % 4) * 0.45,
    vx: -4 + (i % 5) * 2.4,
    vy: -4.5 - (i % 4) * 2.2,
    twinklePhase: i * 0.75,
    twinkleSpeed: 1.7 + (i % 5) * 0.42,
    maxAlpha: 0.72 + (i % 4) * 0.07,
  }));
}

// Sparks rise; one that leaves an edge comes back just past the opposite one.
export function stepSpark(spark, dt, width, height) {
  spark.x += spark.vx * dt;
  spark.y += spark.vy * dt;
  spark.twinklePhase += spark.twinkleSpeed * dt;
  if (spark.y < -16) spark.y = height + 12;
  if (spark.x < -16) spark.x = width + 12;
  if (spark.x > width + 16) spark.x = -12;
}

export function sparkStrength(spark) {
  const b = 0.5 + 0.5 * Math.sin(spark.twinklePhase);
  return (0.15 + 0.85 * b * b) * spark.maxAlpha;
}

// Petals fall to the right, swaying and turning; they come back in from the
// left (upper three quarters) or from the top (left 85 %).
export function stepPetal(petal, dt, width, height, random = Math.random) {
  petal.swayPhase += petal.swaySpeed * dt;
  petal.flutterPhase += petal.flutterSpeed * dt;
  petal.angle += petal.angularSpeed * dt;
  petal.x += (petal.vx + Math.sin(petal.swayPhase) * petal.swayAmp) * dt;
  petal.y += petal.vy * dt;
  if (petal.x > width + 24) {
    petal.x = -20;
    petal.y = random() * 0.75 * height;
  }
  if (petal.y > height + 24) {
    petal.y = -18;
    petal.x = random() * 0.85 * width;
  }
}

export function petalHalfHeight(petal) {
  return petal.ry * (0.42 + 0.58 * Math.abs(Math.cos(petal.flutterPhase)));
}

export function stepCloud(cloud, dt, innerWidth) {
  cloud.x += cloud.speed * dt;
  if (cloud.x > innerWidth + 60) cloud.x = -cloud.width - 50;
}

export function cloudTransform(cloud) {
  return `translate3d(${cloud.x.toFixed(1)}px, ${cloud.y}px, 0)`;
}

// A breath of 4.5 s: up to 1.5 px higher and 0.4 % larger, then as much lower
// and smaller.
export function charactersTransform(elapsed) {
  const s = Math.sin((TAU * elapsed) / 4.5);
  return `translate3d(0px, ${(-1.5 * s).toFixed(2)}px, 0) scale(${(1 + 0.004 * s).toFixed(5)})`;
}

export function firstFlashTime(random = Math.random) {
  return 8.5 + random() * 5.5;
}

// The rift flashes for 0.12 s at `nextFlash` and otherwise breathes over 4 s
// between 0.25 and 0.60; after a flash the next one is 8 to 15 s away.
export function riftFrame(elapsed, nextFlash, random = Math.random) {
  if (elapsed >= nextFlash && elapsed <= nextFlash + FLASH_LENGTH) {
    return { flash: true, opacity: "0.94", nextFlash };
  }
  const following = elapsed > nextFlash + FLASH_LENGTH ? elapsed + 8 + random() * 7 : nextFlash;
  const opacity = 0.25 + 0.35 * (0.5 + 0.5 * Math.sin((TAU * elapsed) / 4));
  return { flash: false, opacity: opacity.toFixed(3), nextFlash: following };
}

export function clampStep(milliseconds) {
  return Math.min(MAX_STEP, Math.max(MIN_STEP, milliseconds / 1000));
}

// The nearer a layer, the further it moves, always against the pointer.
export function parallaxOffsets(pointerX, pointerY, innerWidth, innerHeight) {
  const px = (pointerX / Math.max(1, innerWidth) - 0.5) * 2;
  const py = (pointerY / Math.max(1, innerHeight) - 0.5) * 2;
  const value = (factor, p) => `${(factor * p).toFixed(2)}px`;
  return {
    "--parallax-scene-x": value(-6, px),
    "--parallax-scene-y": value(-6, py),
    "--parallax-chars-x": value(-12, px),
    "--parallax-chars-y": value(-12, py),
    "--parallax-particles-x": value(-18, px),
    "--parallax-particles-y": value(-18, py),
  };
}

function drawSpark(context, spark) {
  const strength = sparkStrength(spark);
  const radius = 3.4 * spark.radius;
  const gradient = context.createRadialGradient(spark.x, spark.y, 0, spark.x, spark.y, radius);
  gradient.addColorStop(0, `rgba(255, 248, 220, ${strength.toFixed(3)})`);
  gradient.addColorStop(0.4, `rgba(217, 182, 106, ${(0.75 * strength).toFixed(3)})`);
  gradient.addColorStop(1, "rgba(217, 182, 106, 0)");
  context.fillStyle = gradient;
  context.beginPath();
  context.arc(spark.x, spark.y, radius, 0, TAU);
  context.fill();
}

function drawPetal(context, petal) {
  const halfHeight = petalHalfHeight(petal);
  context.save();
  context.translate(petal.x, petal.y);
  context.rotate(petal.angle);
  context.globalAlpha = petal.alpha;
  context.fillStyle = petal.color;
  context.beginPath();
  context.ellipse(0, 0, petal.rx, halfHeight, 0, 0, TAU);
  context.fill();
  context.fillStyle = "rgba(255, 225, 232, 0.38)";
  context.beginPath();
  context.ellipse(
    -0.22 * petal.rx,
    -0.18 * halfHeight,
    0.45 * petal.rx,
    0.42 * halfHeight,
    0,
    0,
    TAU,
  );
  context.fill();
  context.restore();
}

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

// The layers, bottom to top; each cloud starts where its record puts it.
function buildLayers(layer) {
  const sceneWrap = element("div", "bg-scene-wrap", "bg-scene-wrap");
  sceneWrap.append(image("bg-scene-img", "bg-scene-img", "/assets/bg/layers/scene.png"));
  const cloudsLayer = element("div", "bg-clouds-layer", "bg-clouds-layer");
  const clouds = CLOUDS.map((record) => {
    const cloud = { ...record, node: image("bg-cloud", record.id, record.src) };
    cloud.node.style.width = `${cloud.width}px`;
    cloud.node.style.transform = `translate3d(${cloud.x}px, ${cloud.y}px, 0)`;
    cloudsLayer.append(cloud.node);
    return cloud;
  });
  const rift = element("div", "bg-rift-glow", "bg-rift-glow");
  const canvas = element("canvas", "bg-particles-canvas", "bg-particles-canvas");
  const charactersWrap = element("div", "bg-characters-wrap", "bg-characters-wrap");
  const characters = image(
    "bg-characters-img",
    "bg-characters-img",
    "/assets/bg/layers/characters.png",
  );
  charactersWrap.append(characters);
  const video = element("video", "bg-event-video", "bg-event-video");
  video.muted = true;
  video.playsInline = true;
  video.setAttribute("muted", "");
  video.setAttribute("playsinline", "");
  const atmosphere = element("div", "bg-atmosphere");
  layer.replaceChildren(sceneWrap, cloudsLayer, rift, canvas, charactersWrap, video, atmosphere);
  return { clouds, rift, canvas, characters, video };
}

// The canvas works in logical pixels at up to twice their resolution and
// follows the window's size; the particles are made once and wrap into a
// new size by their own rules.
function particleField(canvas) {
  const context = canvas.getContext("2d");
  let logical = canvasLogicalSize(window.innerWidth, window.innerHeight);
  function sizeCanvas() {
    const scale = Math.min(2, window.devicePixelRatio || 1);
    logical = canvasLogicalSize(window.innerWidth, window.innerHeight);
    canvas.width = Math.round(logical.width * scale);
    canvas.height = Math.round(logical.height * scale);
    context?.setTransform(scale, 0, 0, scale, 0, 0);
  }
  sizeCanvas();
  window.addEventListener("resize", sizeCanvas);
  const petals = makePetals(logical.width, logical.height);
  const sparks = makeSparks(logical.width, logical.height);

  return function drawParticles(dt) {
    if (!context) return;
    const { width, height } = logical;
    context.clearRect(0, 0, width, height);
    for (const spark of sparks) {
      stepSpark(spark, dt, width, height);
      drawSpark(context, spark);
    }
    for (const petal of petals) {
      stepPetal(petal, dt, width, height);
      drawPetal(context, petal);
    }
  };
}

function showStillPicture({ characters, rift }) {
  for (const name of PARALLAX_PROPERTIES) document.documentElement.style.setProperty(name, "0px");
  characters.style.transform = "none";
  rift.classList.remove("rift-flash");
  rift.style.opacity = STILL_RIFT_OPACITY;
}

// Everything that moves per frame, on the elapsed clock.
function moveLayers({ clouds, characters, rift }, motion, dt) {
  motion.elapsed += dt;
  for (const cloud of clouds) {
    stepCloud(cloud, dt, window.innerWidth);
    cloud.node.style.transform = cloudTransform(cloud);
  }
  characters.style.transform = charactersTransform(motion.elapsed);
  const glow = riftFrame(motion.elapsed, motion.nextFlash);
  motion.nextFlash = glow.nextFlash;
  rift.classList.toggle("rift-flash", glow.flash);
  rift.style.opacity = glow.opacity;
}

function followPointer(isStill) {
  window.addEventListener("mousemove", (event) => {
    if (isStill()) return;
    const offsets = parallaxOffsets(
      event.clientX,
      event.clientY,
      window.innerWidth,
      window.innerHeight,
    );
    for (const [name, value] of Object.entries(offsets))
      document.documentElement.style.setProperty(name, value);
  });
}

function eventVideo(video, reducedMotion) {
  function stop() {
    video.classList.remove("active");
    video.pause();
    video.removeAttribute("src");
    video.load();
  }
  return function playEventVideo(address) {
    if (!address || reducedMotion()) {
      stop();
      return;
    }
    video.onloadeddata = () => {
      video.classList.add("active");
      video.play()?.catch?.(() => video.classList.remove("active"));
    };
    video.onended = () => video.classList.remove("active");
    video.src = address;
  };
}

export function mountBackground(layer) {
  const layers = buildLayers(layer);
  const drawParticles = particleField(layers.canvas);

  const systemQuery = window.matchMedia?.("(prefers-reduced-motion: reduce)") ?? null;
  let systemPrefersReduced = !!systemQuery?.matches;
  let override = null;
  // While the game runs the player looks at the game: the background stands
  // still where it is (the loop and every endless animation) and goes on
  // from there when the game ends.
  let held = false;
  let frameHandle = null;
  let lastFrameTime = performance.now();
  const motion = { elapsed: 0, nextFlash: firstFlashTime() };

  const reducedMotion = () => override === true || (override === null && systemPrefersReduced);

  function cancelFrame() {
    if (frameHandle !== null) cancelAnimationFrame(frameHandle);
    frameHandle = null;
  }

  function frame(time) {
    if (document.hidden || held || reducedMotion()) {
      frameHandle = null;
      return;
    }
    const dt = clampStep(time - lastFrameTime);
    lastFrameTime = time;
    moveLayers(layers, motion, dt);
    drawParticles(dt);
    frameHandle = requestAnimationFrame(frame);
  }

  function applyMotionMode() {
    document.body.classList.toggle("background-motion-on", override === false);
    if (reducedMotion()) {
      document.body.classList.remove("background-held");
      document.body.classList.add("reduce-motion");
      cancelFrame();
      showStillPicture(layers);
      return;
    }
    document.body.classList.remove("reduce-motion");
    document.body.classList.toggle("background-held", held);
    if (document.hidden || held) {
      cancelFrame();
      return;
    }
    if (frameHandle === null) {
      // Restarting from now keeps the clouds, particles and the rift's clock
      // where they stopped.
      lastFrameTime = performance.now();
      frameHandle = requestAnimationFrame(frame);
    }
  }

  followPointer(() => reducedMotion() || document.hidden || held);
  document.addEventListener("visibilitychange", applyMotionMode);
  systemQuery?.addEventListener?.("change", (event) => {
    systemPrefersReduced = !!event.matches;
    applyMotionMode();
  });

  // The canvas is not empty before the first frame.
  if (!reducedMotion()) drawParticles(MOUNT_STEP);
  applyMotionMode();

  return {
    setReduceMotion(value) {
      override = value === true || value === false ? value : null;
      applyMotionMode();
    },
    setHeld(value) {
      if (held === value) return;
      held = value;
      applyMotionMode();
    },
    playEventVideo: eventVideo(layers.video, reducedMotion),
  };
}
