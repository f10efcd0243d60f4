import assert from "node:assert/strict";
import { describe, it } from "node:test";
import {
  canvasLogicalSize,
  charactersTransform,
  clampStep,
  CLOUDS,
  cloudTransform,
  firstFlashTime,
  makePetals,
  makeSparks,
  parallaxOffsets,
  petalHalfHeight,
  riftFrame,
  sparkStrength,
  stepCloud,
  stepPetal,
  stepSpark,
} from "../../src/background.js";

// A random source that gives the listed values in turn.
const sequence = (...values) => {
  let next = 0;
  return () => values[next++ % values.length];
};
const close = (actual, expected, message) =>
  assert.ok(Math.abs(actual - expected) < 1e-9, `${message}: ${actual} vs ${expected}`);

const W = 1324;
const H = 764;

describe("canvas size", () => {
  it("overhangs the window by 22 px a side and never drops below 1100 x 620", () => {
    assert.deepEqual(canvasLogicalSize(1280, 720), { width: 1324, height: 764 });
    assert.deepEqual(canvasLogicalSize(800, 500), { width: 1100, height: 620 });
    assert.deepEqual(canvasLogicalSize(1056, 576), { width: 1100, height: 620 });
    assert.deepEqual(canvasLogicalSize(1057, 577), { width: 1101, height: 621 });
  });
});

describe("petals", () => {
  it("start from their index and the random source", () => {
    const petals = makePetals(W, H, sequence(0.5, 0.25));
    assert.equal(petals.length, 26);
    const cases = [
      // i, x, y, rx, ry, vx, vy, swayAmp, swaySpeed, angularSpeed, flutterSpeed, colour, alpha
      [0, 22.5, 8.75, 4.6, 2.4, 18, 13, 6, 1.3, 0.7, 1.8, "#c8324a", 0.68],
      [
        5,
        (685 % W) + 22.5,
        (445 % H) + 8.75,
        5.35,
        3.5,
        18,
        16.2,
        12,
        1.65,
        -1.4,
        2.7,
        "#dc4862",
        0.74,
      ],
      [
        10,
        (1370 % W) + 22.5,
        (890 % H) + 8.75,
        6.1,
        2.95,
        18,
        19.4,
        9,
        2.0,
        1.05,
        2.25,
        "#e86a82",
        0.8,
      ],
      [
        25,
        (3425 % W) + 22.5,
        (2225 % H) + 8.75,
        5.35,
        2.95,
        18,
        16.2,
        9,
        1.65,
        -1.05,
        2.25,
        "#dc4862",
        0.74,
      ],
    ];
    for (const [
      i,
      x,
      y,
      rx,
      ry,
      vx,
      vy,
      swayAmp,
      swaySpeed,
      angularSpeed,
      flutterSpeed,
      color,
      alpha,
    ] of cases) {
      const petal = petals[i];
      close(petal.x, x, `x of ${i}`);
      close(petal.y, y, `y of ${i}`);
      close(petal.rx, rx, `rx of ${i}`);
      close(petal.ry, ry, `ry of ${i}`);
      close(petal.vx, vx, `vx of ${i}`);
      close(petal.vy, vy, `vy of ${i}`);
      close(petal.swayAmp, swayAmp, `swayAmp of ${i}`);
      close(petal.swayPhase, i * 0.9, `swayPhase of ${i}`);
      close(petal.swaySpeed, swaySpeed, `swaySpeed of ${i}`);
      close(petal.angle, (i * 0.65) % (2 * Math.PI), `angle of ${i}`);
      close(petal.angularSpeed, angularSpeed, `angularSpeed of ${i}`);
      close(petal.flutterPhase, i * 1.1, `flutterPhase of ${i}`);
      close(petal.flutterSpeed, flutterSpeed, `flutterSpeed of ${i}`);
      assert.equal(petal.color, color);
      close(petal.alpha, alpha, `alpha of ${i}`);
    }
    assert.ok(petals[10].angle < 2 * Math.PI && petals[10].angle > 0);
  });

  it("sway and fall with the time step, and come back on the left or at the top", () => {
    const [petal] = makePetals(W, H, sequence(0));
    stepPetal(petal, 0.05, W, H, sequence(0.5));
    close(petal.swayPhase, 0.065, "sway phase");
    close(petal.flutterPhase, 0.09, "flutter phase");
    close(petal.angle, 0.035, "angle");
    close(petal.x, (18 + Math.sin(0.065) * 6) * 0.05, "x");
    close(petal.y, 13 * 0.05, "y");
    close(petalHalfHeight(petal), 2.4 * (0.42 + 0.58 * Math.abs(Math.cos(0.09))), "half-height");

    const right = { ...petal, x: W + 24, y: 100, vx: 20, swayAmp: 0 };
    stepPetal(right, 0.01, W, H, sequence(0.5));
    assert.equal(right.x, -20);
    close(right.y, 0.5 * 0.75 * H, "y after the right edge");

    const bottom = { ...petal, x: 300, y: H + 24, vx: 0, swayAmp: 0 };
    stepPetal(bottom, 0.01, W, H, sequence(0.5));
    assert.equal(bottom.y, -18);
    close(bottom.x, 0.5 * 0.85 * W, "x after the bottom edge");

    const inside = { ...petal, x: W + 23, y: H + 23, vx: 0, vy: 0, swayAmp: 0 };
    stepPetal(inside, 0.01, W, H, sequence(0.5));
    assert.equal(inside.x, W + 23);
    assert.equal(inside.y, H + 23);
  });
});

describe("sparks", () => {
  it("start from their index and the random source", () => {
    const sparks = makeSparks(W, H, sequence(0.5, 0.2));
    assert.equal(sparks.length, 36);
    const cases = [
      // i, x, y, radius, vx, vy, twinkleSpeed, maxAlpha
      [0, 40 + 15, 25 + 5, 1.4, -4, -4.5, 1.7, 0.72],
      [7, ((7 * 97 + 40) % W) + 15, ((7 * 67 + 25) % H) + 5, 2.75, 0.8, -11.1, 2.54, 0.93],
      [35, ((35 * 97 + 40) % W) + 15, ((35 * 67 + 25) % H) + 5, 2.75, -4, -11.1, 1.7, 0.93],
    ];
    for (const [i, x, y, radius, vx, vy, twinkleSpeed, maxAlpha] of cases) {
      const spark = sparks[i];
      close(spark.x, x, `x of ${i}`);
      close(spark.y, y, `y of ${i}`);
      close(spark.radius, radius, `radius of ${i}`);
      close(spark.vx, vx, `vx of ${i}`);
      close(spark.vy, vy, `vy of ${i}`);
      close(spark.twinklePhase, i * 0.75, `twinklePhase of ${i}`);
      close(spark.twinkleSpeed, twinkleSpeed, `twinkleSpeed of ${i}`);
      close(spark.maxAlpha, maxAlpha, `maxAlpha of ${i}`);
    }
  });

  it("rise, twinkle, and come back past the opposite edge", () => {
    const [spark] = makeSparks(W, H, sequence(0));
    stepSpark(spark, 0.05, W, H);
    close(spark.x, 40 - 0.2, "x");
    close(spark.y, 25 - 0.225, "y");
    close(spark.twinklePhase, 0.085, "twinkle phase");

    const top = { ...spark, x: 100, y: -15.9, vx: 0, vy: -10 };
    stepSpark(top, 0.05, W, H);
    assert.equal(top.y, H + 12);
    const left = { ...spark, x: -15.9, y: 100, vx: -10, vy: 0 };
    stepSpark(left, 0.05, W, H);
    assert.equal(left.x, W + 12);
    const right = { ...spark, x: W + 15.9, y: 100, vx: 10, vy: 0 };
    stepSpark(right, 0.05, W, H);
    assert.equal(right.x, -12);

    close(sparkStrength({ twinklePhase: Math.PI / 2, maxAlpha: 0.8 }), 0.8, "full strength");
    close(sparkStrength({ twinklePhase: -Math.PI / 2, maxAlpha: 0.8 }), 0.12, "faint strength");
  });
});

describe("clouds, characters and rift", () => {
  it("drift clouds right and bring them back from the left", () => {
    const cloud = { ...CLOUDS[2] };
    stepCloud(cloud, 0.05, 1280);
    close(cloud.x, 880 + 0.67, "x");
    assert.equal(cloudTransform(cloud), "translate3d(880.7px, 14px, 0)");
    const far = { ...CLOUDS[0], x: 1340 };
    stepCloud(far, 0.001, 1280);
    assert.equal(far.x, -250 - 50);
    const edge = { ...CLOUDS[0], x: 1339.99, speed: 0 };
    stepCloud(edge, 0.05, 1280);
    assert.equal(edge.x, 1339.99);
  });

  it("lets the characters breathe over 4.5 s", () => {
    assert.equal(charactersTransform(0), "translate3d(0px, 0.00px, 0) scale(1.00000)");
    assert.equal(charactersTransform(4.5 / 4), "translate3d(0px, -1.50px, 0) scale(1.00400)");
    assert.equal(charactersTransform((3 * 4.5) / 4), "translate3d(0px, 1.50px, 0) scale(0.99600)");
  });

  it("flashes the rift for 0.12 s and schedules the next flash 8 to 15 s later", () => {
    assert.equal(firstFlashTime(sequence(0)), 8.5);
    assert.equal(firstFlashTime(sequence(1)), 14);
    for (const elapsed of [10, 10.06, 10.12]) {
      assert.deepEqual(riftFrame(elapsed, 10, sequence(0.5)), {
        flash: true,
        opacity: "0.94",
        nextFlash: 10,
      });
    }
    const after = riftFrame(10.13, 10, sequence(0.5));
    assert.equal(after.flash, false);
    close(after.nextFlash, 10.13 + 8 + 3.5, "next flash");
    assert.deepEqual(riftFrame(8, 10, sequence(0.5)), {
      flash: false,
      opacity: "0.425",
      nextFlash: 10,
    });
    assert.equal(riftFrame(1, 10).opacity, "0.600");
    assert.equal(riftFrame(3, 10).opacity, "0.250");
  });

  it("clamps the time step to 0.001 to 0.05 s", () => {
    assert.equal(clampStep(0), 0.001);
    assert.equal(clampStep(-5), 0.001);
    assert.equal(clampStep(16), 0.016);
    assert.equal(clampStep(2000), 0.05);
  });

  it("moves nearer layers further, against the pointer", () => {
    assert.deepEqual(parallaxOffsets(0, 720, 1280, 720), {
      "--parallax-scene-x": "6.00px",
      "--parallax-scene-y": "-6.00px",
      "--parallax-chars-x": "12.00px",
      "--parallax-chars-y": "-12.00px",
      "--parallax-particles-x": "18.00px",
      "--parallax-particles-y": "-18.00px",
    });
    assert.equal(parallaxOffsets(960, 360, 1280, 720)["--parallax-particles-x"], "-9.00px");
    assert.equal(parallaxOffsets(0, 0, 0, 0)["--parallax-scene-x"], "6.00px");
  });
});
