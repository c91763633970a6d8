// SPDX-License-Identifier: MIT
// navlet view's page: reads the event stream of navlet view and shows it.
// Nothing here writes to the chip. window.navletView holds what the page
// counted (updates, delays, the link states it went through), for people
// and scripts alike.
"use strict";

const PLOT_SECONDS = 10;
const AXIS_COLOURS = ["#d32f2f", "#2e7d32", "#1565c0"];
const $ = (id) => document.getElementById(id);

const stats = {
  updates: 0,        // readings received
  arrivals: [],      // their arrival times over the last second (ms)
  delays: [],        // bus read to arrival, ms, the last 1000
  paintDelays: [],   // bus read to the frame that shows it, ms, the last 1000
  states: [],        // link states in order, [state, text shown]: state "ok", "silent" or "lost"
  rate() { return this.arrivals.length; },
  delayPercentile(p, delays = this.delays) {
    if (delays.length === 0) return null;
    const sorted = [...delays].sort((a, b) => a - b);
    return sorted[Math.min(sorted.length - 1, Math.floor(p / 100 * sorted.length))];
  },
};
window.navletView = stats;

// ---- numbers ------------------------------------------------------------

function fixed(values, digits) {
  return values.map((v) => v.toFixed(digits)).join("  ");
}

function setLink(state, text) {
  const el = $("link");
  const last = stats.states[stats.states.length - 1];
  if (!last || last[0] !== state) stats.states.push([state, text]);
  el.className = "link " + state;
  el.textContent = text;
}

function showStatus(ev) {
  $("mode").textContent = ev.mode;
  if (ev.cal) {
    ["sys", "gyro", "accel", "mag"].forEach((name, i) => {
      $("cal-" + name).textContent = ev.cal[i];
      $("bar-" + name).value = ev.cal[i];
    });
    $("hint").textContent = ev.hint ? "hint: " + ev.hint : "fully calibrated";
  }
  for (const key of ["read", "write", "reconnect", "reset"]) $("diag-" + key).textContent = ev.diag[key];
  if (ev.link) {
    for (const key of ["transactions", "retries", "refused", "freezes"]) $("link-" + key).textContent = ev.link[key];
    $("link-rate").textContent = ev.link.rate.toFixed(1);
    $("link-jitter").textContent = ev.link.median_ms.toFixed(2) + " / " + ev.link.p99_ms.toFixed(2);
  }
  if (ev.answering) setLink("ok", "answering");
  else setLink("silent", "not answering for " + ev.silent.toFixed(1) + " s");
}

// ---- rolling plots ------------------------------------------------------

class Plot {
  constructor(canvas, minRange) {
    this.canvas = canvas;
    this.minRange = minRange;
    this.points = [];  // [t, x, y, z]
  }
  add(t, v) {
    this.points.push([t, v[0], v[1], v[2]]);
    while (this.points.length && this.points[0][0] < t - PLOT_SECONDS) this.points.shift();
  }
  draw() {
    const c = this.canvas, g = c.getContext("2d");
    g.clearRect(0, 0, c.width, c.height);
    if (this.points.length < 2) return;
    const end = this.points[this.points.length - 1][0];
    let range = this.minRange;
    for (const p of this.points) range = Math.max(range, Math.abs(p[1]), Math.abs(p[2]), Math.abs(p[3]));
    const x = (t) => (1 - (end - t) / PLOT_SECONDS) * c.width;
    const y = (v) => c.height / 2 - (v / range) * (c.height / 2 - 4);
    g.lineWidth = 1;
    g.strokeStyle = "#ccd";
    g.beginPath();
    g.moveTo(0, c.height / 2);
    g.lineTo(c.width, c.height / 2);
    g.stroke();
    g.fillStyle = "#666";
    g.font = "bold 16px sans-serif";
    g.fillText("±" + range.toPrecision(3), 6, 18);
    for (let k = 1; k <= 3; k++) {
      g.strokeStyle = AXIS_COLOURS[k - 1];
      g.lineWidth = 2;
      g.beginPath();
      this.points.forEach((p, i) => (i ? g.lineTo(x(p[0]), y(p[k])) : g.moveTo(x(p[0]), y(p[k]))));
      g.stroke();
    }
  }
}

const plots = {
  acc: new Plot($("plot-acc"), 1),
  gyro: new Plot($("plot-gyro"), 0.1),
  mag: new Plot($("plot-mag"), 10),
};

// ---- the board in 3-D (WebGL) -------------------------------------------

function multiply(a, b) {  // column-major 4x4
  const out = new Float32Array(16);
  for (let c = 0; c < 4; c++)
    for (let r = 0; r < 4; r++)
      for (let k = 0; k < 4; k++) out[c * 4 + r] += a[k * 4 + r] * b[c * 4 + k];
  return out;
}

function perspective(fovY, aspect, near, far) {
  const f = 1 / Math.tan(fovY / 2), nf = 1 / (near - far);
  return new Float32Array([f / aspect, 0, 0, 0, 0, f, 0, 0, 0, 0, (far + near) * nf, -1, 0, 0, 2 * far * near * nf, 0]);
}

function lookAt(eye, up) {  // towards the origin
  const norm = (v) => { const l = Math.hypot(...v); return v.map((x) => x / l); };
  const cross = (a, b) => [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]];
  const dot = (a, b) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
  const z = norm(eye), x = norm(cross(up, z)), y = cross(z, x);
  return new Float32Array([x[0], y[0], z[0], 0, x[1], y[1], z[1], 0, x[2], y[2], z[2], 0, -dot(x, eye), -dot(y, eye), -dot(z, eye), 1]);
}

function rotation(q) {  // unit quaternion [w, x, y, z] to a column-major matrix
  let [w, x, y, z] = q;
  const l = Math.hypot(w, x, y, z) || 1;
  w /= l; x /= l; y /= l; z /= l;
  return new Float32Array([
    1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y), 0,
    2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x), 0,
    2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y), 0,
    0, 0, 0, 1]);
}

// A box from lo to hi as 36 vertices, each position then normal.
function box(lo, hi) {
  const v = [];
  const faces = [  // axis, side
    [0, 1], [0, -1], [1, 1], [1, -1], [2, 1], [2, -1]];
  for (const [axis, side] of faces) {
    const a = (axis + 1) % 3, b = (axis + 2) % 3;
    const corner = (i, j) => {
      const p = [0, 0, 0];
      p[axis] = side > 0 ? hi[axis] : lo[axis];
      p[a] = i ? hi[a] : lo[a];
      p[b] = j ? hi[b] : lo[b];
      const n = [0, 0, 0];
      n[axis] = side;
      return [...p, ...n];
    };
    for (const [i, j] of [[0, 0], [1, 0], [1, 1], [0, 0], [1, 1], [0, 1]]) v.push(...corner(i, j));
  }
  return v;
}

class Board {
  constructor(canvas, labels) {
    this.labels = labels;
    const gl = canvas.getContext("webgl", { preserveDrawingBuffer: true });
    if (!gl) throw new Error("no WebGL");
    this.gl = gl;
    const shader = (type, text) => {
      const s = gl.createShader(type);
      gl.shaderSource(s, text);
      gl.compileShader(s);
      return s;
    };
    const p = gl.createProgram();
    gl.attachShader(p, shader(gl.VERTEX_SHADER, `
      attribute vec3 position; attribute vec3 normal;
      uniform mat4 model; uniform mat4 viewProjection; varying float light;
      void main() {
        vec3 n = normalize((model * vec4(normal, 0.0)).xyz);
        light = 0.45 + 0.55 * max(dot(n, normalize(vec3(0.3, -0.5, 0.8))), 0.0);
        gl_Position = viewProjection * model * vec4(position, 1.0);
      }`));
    gl.attachShader(p, shader(gl.FRAGMENT_SHADER, `
      precision mediump float; uniform vec3 colour; varying float light;
      void main() { gl_FragColor = vec4(colour * light, 1.0); }`));
    gl.linkProgram(p);
    if (!gl.getProgramParameter(p, gl.LINK_STATUS)) throw new Error(gl.getProgramInfoLog(p));
    gl.useProgram(p);
    this.program = p;
    // The board (x 3.2, y 2.0, z 0.16), the chip on top, the body axes.
    const t = 0.04, L = 2.3;
    this.parts = [
      [box([-1.6, -1.0, -0.08], [1.6, 1.0, 0.08]), [0.1, 0.45, 0.3]],
      [box([-0.35, -0.35, 0.08], [0.35, 0.35, 0.2]), [0.12, 0.12, 0.14]],
      [box([0, -t, -t], [L, t, t]), [0.85, 0.15, 0.15]],
      [box([-t, 0, -t], [t, L, t]), [0.15, 0.6, 0.2]],
      [box([-t, -t, 0], [t, t, L]), [0.1, 0.35, 0.85]],
    ].map(([vertices, colour]) => {
      const buffer = gl.createBuffer();
      gl.bindBuffer(gl.ARRAY_BUFFER, buffer);
      gl.bufferData(gl.ARRAY_BUFFER, new Float32Array(vertices), gl.STATIC_DRAW);
      return { buffer, count: vertices.length / 6, colour };
    });
    this.tips = [[L + 0.25, 0, 0, "X"], [0, L + 0.25, 0, "Y"], [0, 0, L + 0.25, "Z"]];
    const aspect = canvas.width / canvas.height;
    this.viewProjection = multiply(perspective(0.6, aspect, 0.1, 50), lookAt([6, -8, 6], [0, 0, 1]));
    gl.enable(gl.DEPTH_TEST);
    gl.viewport(0, 0, canvas.width, canvas.height);
  }

  draw(q) {
    const gl = this.gl, p = this.program;
    const model = rotation(q);
    gl.clearColor(0.93, 0.94, 0.96, 1);
    gl.clear(gl.COLOR_BUFFER_BIT | gl.DEPTH_BUFFER_BIT);
    gl.uniformMatrix4fv(gl.getUniformLocation(p, "model"), false, model);
    gl.uniformMatrix4fv(gl.getUniformLocation(p, "viewProjection"), false, this.viewProjection);
    const position = gl.getAttribLocation(p, "position"), normal = gl.getAttribLocation(p, "normal");
    for (const part of this.parts) {
      gl.bindBuffer(gl.ARRAY_BUFFER, part.buffer);
      gl.enableVertexAttribArray(position);
      gl.vertexAttribPointer(position, 3, gl.FLOAT, false, 24, 0);
      gl.enableVertexAttribArray(normal);
      gl.vertexAttribPointer(normal, 3, gl.FLOAT, false, 24, 12);
      gl.uniform3fv(gl.getUniformLocation(p, "colour"), part.colour);
      gl.drawArrays(gl.TRIANGLES, 0, part.count);
    }
    // The axis letters, where the tips of the axes land on the screen.
    const g = this.labels.getContext("2d"), w = this.labels.width, h = this.labels.height;
    const m = multiply(this.viewProjection, model);
    g.clearRect(0, 0, w, h);
    g.font = "bold 18px sans-serif";
    this.tips.forEach(([x, y, z, name], i) => {
      const cx = m[0] * x + m[4] * y + m[8] * z + m[12], cy = m[1] * x + m[5] * y + m[9] * z + m[13];
      const cw = m[3] * x + m[7] * y + m[11] * z + m[15];
      g.fillStyle = AXIS_COLOURS[i];
      g.fillText(name, (cx / cw + 1) / 2 * w - 6, (1 - cy / cw) / 2 * h + 6);
    });
  }
}

let board = null;
try {
  board = new Board($("board"), $("labels"));
} catch (e) {
  $("board-note").hidden = false;
}

// ---- the stream ---------------------------------------------------------

let latest = null;  // the newest reading not yet drawn

function onReading(ev) {
  const now = performance.timeOrigin + performance.now();
  stats.updates++;
  stats.arrivals.push(now);
  while (stats.arrivals[0] < now - 1000) stats.arrivals.shift();
  stats.delays.push(now - ev.wall);
  if (stats.delays.length > 1000) stats.delays.shift();
  plots.acc.add(ev.t, ev.acc);
  plots.gyro.add(ev.t, ev.gyro);
  plots.mag.add(ev.t, ev.mag);
  $("temp").textContent = ev.temp;
  latest = ev;
}

const events = new EventSource("events");
events.onmessage = (message) => {
  const ev = JSON.parse(message.data);
  showStatus(ev);
  if (ev.q) onReading(ev);
};
events.onerror = () => setLink("lost", "no connection to navlet view");

function frame() {
  if (latest) {
    const ev = latest;
    latest = null;
    stats.paintDelays.push(performance.timeOrigin + performance.now() - ev.wall);
    if (stats.paintDelays.length > 1000) stats.paintDelays.shift();
    $("quat").textContent = ["w", "x", "y", "z"].map((name, i) => name + " " + ev.q[i].toFixed(4)).join("  ");
    $("euler").textContent = fixed(ev.euler, 1) + "  °";
    if (board) board.draw(ev.q);
    for (const plot of Object.values(plots)) plot.draw();
    const median = stats.delayPercentile(50);
    $("rate").textContent = stats.rate();
    $("delay").textContent = median === null ? "-" : median.toFixed(1) + " ms (median)";
  }
  requestAnimationFrame(frame);
}
requestAnimationFrame(frame);
