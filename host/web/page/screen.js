// The screen as the host draws it: the latest frame's canvas calls over the host's scene, scaled to
// the canvas, and the button that lets the screen fill the window.
import { byId } from './state.js';
import { live, markDrawn, setFilled, setFontLoaded, setScale } from './store.js';
import { note } from './log.js';
import { SCENE_KIND, TEXT_SIZE } from './wire_codes.js';

// The canvas holds as many pixels as it shows and draws the host's screen scaled to fit, so thin
// lines stay whole when the screen is shown smaller (a line is never thinner than one pixel shown).
// Text is drawn as the host's pictures draw it: DejaVu Sans (the very file the host draws with,
// served by the host) at TEXT_SIZE pixels an em times the scales, the first baseline one ascent below
// the position, lines one line height apart, wrapped at the screen's right edge when asked. Boxes
// of negative size cover the rectangle they span.

const canvas = byId('screen');
const context = canvas.getContext('2d');
const BACKDROP = '#1b2129';
const MAX_TEXT_SCALE = 64;
const FONT = `${TEXT_SIZE}px TrendoraText, "DejaVu Sans", sans-serif`;
const font = new FontFace('TrendoraText', 'url(/font/DejaVuSans.ttf)');
document.fonts.add(font);
font.load().then(() => {
  setFontLoaded();
  drawFrame(live.drawn ?? { frame: null, calls: [] });
}, () => note('the host\'s font did not load; text is drawn in a font of the browser'));

const finite = (value) => typeof value === 'number' && Number.isFinite(value);
const channel = (value) => (finite(value) ? Math.max(0, Math.min(255, value)) : 0);
const cssColor = ([r, g, b, a]) =>
  `rgba(${Math.round(channel(r))}, ${Math.round(channel(g))}, ${Math.round(channel(b))}, ${channel(a) / 255})`;

// Greedy word wrap into lines no wider than `room` where words allow (a long word runs past).
function wrapLine(line, room, xScale) {
  const lines = [];
  let current = null;
  const words = line.split(' ');
  words.forEach((word, index) => {
    if (word === '' && index < words.length - 1) return;
    const candidate = current === null || current === '' ? word : `${current} ${word}`;
    if (current === null || current === '' || context.measureText(candidate).width * xScale <= room) current = candidate;
    else {
      lines.push(current);
      current = word;
    }
  });
  lines.push(current ?? '');
  return lines;
}

function drawText(text, x, y, xScale, yScale, shadow, color, wrap) {
  if (!finite(x) || !finite(y) || !(xScale > 0.001) || !(yScale > 0.001) || text === '') return;
  if (x >= live.screen.width || y >= live.screen.height) return;
  const xs = Math.min(xScale, MAX_TEXT_SCALE);
  const ys = Math.min(yScale, MAX_TEXT_SCALE);
  context.save();
  context.font = FONT;
  context.textBaseline = 'alphabetic';
  const metrics = context.measureText('Hg');
  const ascent = metrics.fontBoundingBoxAscent;
  const lineHeight = ascent + metrics.fontBoundingBoxDescent;
  const lines = [];
  for (const line of text.split('\n')) {
    if (wrap) lines.push(...wrapLine(line, live.screen.width - x, xs));
    else lines.push(line);
  }
  const put = (line, dx, dy, baseline, style) => {
    context.setTransform(live.scale * xs, 0, 0, live.scale * ys, live.scale * (x + dx), live.scale * (baseline + dy));
    context.fillStyle = style;
    context.fillText(line, 0, 0);
  };
  lines.forEach((line, i) => {
    const baseline = y + ascent * ys + i * lineHeight * ys;
    if (line === '') return;
    if (shadow) put(line, 1, 1, baseline, `rgba(0, 0, 0, ${channel(color[3]) / 255})`);
    put(line, 0, 0, baseline, cssColor(color));
  });
  context.restore();
}

function fillBox(x, y, w, h) {
  if (![x, y, w, h].every(finite) || w === 0 || h === 0) return;
  context.fillRect(x, y, w, h);
}

const thinnest = (width) => Math.max(width, 1 / live.scale);

function drawBox(x, y, w, h) {
  if (![x, y, w, h].every(finite) || w === 0 || h === 0) return;
  const left = Math.min(x, x + w);
  const top = Math.min(y, y + h);
  context.lineWidth = thinnest(1);
  context.strokeRect(left + 0.5, top + 0.5, Math.abs(w) - 1, Math.abs(h) - 1);
}

function drawLine(x1, y1, x2, y2, width = 1) {
  if (![x1, y1, x2, y2, width].every(finite) || width <= 0) return;
  context.lineWidth = thinnest(width);
  context.beginPath();
  context.moveTo(x1 + 0.5, y1 + 0.5);
  context.lineTo(x2 + 0.5, y2 + 0.5);
  context.stroke();
}

// The host's backdrop and scene, as its pictures paint them (host/render scene_painter.cpp).
const sceneColor = ([r, g, b, a]) => `rgba(${r}, ${g}, ${b}, ${a / 255})`;
const sane = (value) => Number.isFinite(value) && Math.abs(value) < 1e6;
function drawScene(scene) {
  context.save();
  context.lineJoin = 'round';
  context.lineCap = 'round';
  for (const p of scene) {
    if (p.points.length === 0 || !p.points.every(([x, y]) => sane(x) && sane(y))) continue;
    if (p.kind === SCENE_KIND.Text) {
      if (!p.fill || p.text === '' || !(p.fontSize > 0) || !sane(p.fontSize)) continue;
      const scale = Math.min(p.fontSize / TEXT_SIZE, 64);
      context.font = FONT;
      let [x, y] = p.points[0];
      if (p.centred) x -= (context.measureText(p.text).width * scale) / 2;
      context.setTransform(live.scale * scale, 0, 0, live.scale * scale, live.scale * x, live.scale * y);
      context.textBaseline = 'alphabetic';
      context.fillStyle = sceneColor(p.fill);
      context.fillText(p.text, 0, 0);
      context.setTransform(live.scale, 0, 0, live.scale, 0, 0);
      continue;
    }
    context.beginPath();
    if (p.kind === SCENE_KIND.Circle) {
      if (!(p.radius > 0) || !sane(p.radius)) continue;
      context.arc(p.points[0][0], p.points[0][1], p.radius, 0, 2 * Math.PI);
    } else {
      context.moveTo(...p.points[0]);
      for (const point of p.points.slice(1)) context.lineTo(...point);
      if (p.kind === SCENE_KIND.Polygon) context.closePath();
    }
    if (p.fill && p.kind !== SCENE_KIND.Polyline) {
      if (p.fillTo) {
        const ys = p.points.map(([, y]) => y);
        const gradient = context.createLinearGradient(0, Math.min(...ys), 0, Math.max(...ys));
        gradient.addColorStop(0, sceneColor(p.fill));
        gradient.addColorStop(1, sceneColor(p.fillTo));
        context.fillStyle = gradient;
      } else {
        context.fillStyle = sceneColor(p.fill);
      }
      context.fill();
    }
    if (p.stroke) {
      context.strokeStyle = sceneColor(p.stroke);
      context.lineWidth = sane(p.strokeWidth) && p.strokeWidth > 0 ? Math.min(p.strokeWidth, 64) : 1;
      context.stroke();
    }
  }
  context.restore();
}

export function drawFrame(frame) {
  context.setTransform(1, 0, 0, 1, 0, 0);
  context.fillStyle = BACKDROP;
  context.fillRect(0, 0, canvas.width, canvas.height);
  context.setTransform(live.scale, 0, 0, live.scale, 0, 0);
  if (frame.scene?.length) drawScene(frame.scene);
  // Each frame starts with the colour opaque white and the position (0, 0).
  let color = [255, 255, 255, 255];
  let x = 0;
  let y = 0;
  context.fillStyle = context.strokeStyle = cssColor(color);
  for (const call of frame.calls) {
    switch (call[0]) {
      case 'SetColor':
        color = call.slice(1, 5);
        context.fillStyle = context.strokeStyle = cssColor(color);
        break;
      case 'SetPosition':
        [x, y] = [call[1], call[2]];
        break;
      case 'DrawString':
        if (call.length > 2) drawText(call[1], x, y, call[2], call[3], call[4], color, call[5]);
        else drawText(call[1], x, y, 1, 1, false, color, false);
        break;
      case 'FillBox':
        fillBox(x, y, call[1], call[2]);
        break;
      case 'DrawBox':
        drawBox(x, y, call[1], call[2]);
        break;
      case 'DrawLine':
        drawLine(call[1], call[2], call[3], call[4], call.length > 5 ? call[5] : 1);
        break;
      default:
        break;
    }
  }
  markDrawn(frame);
}

// The canvas takes the size it is shown at (device pixels), keeping the screen's proportions.
export function fitCanvas() {
  const shown = canvas.getBoundingClientRect();
  const aspect = live.screen.width / live.screen.height;
  const shownWidth = Math.min(shown.width, shown.height > 0 ? shown.height * aspect : shown.width);
  const width = Math.max(1, Math.round(shownWidth * (window.devicePixelRatio || 1)));
  const height = Math.max(1, Math.round(width / aspect));
  setScale(width / live.screen.width);
  if (canvas.width !== width) canvas.width = width;
  if (canvas.height !== height) canvas.height = height;
  drawFrame(live.drawn ?? { frame: null, calls: [] });
}
new ResizeObserver(fitCanvas).observe(canvas);

// The latest frame is drawn once per display refresh; frames in between are skipped.
export function paint() {
  if (live.frame && live.frame.frame !== live.drawnFrame) {
    drawFrame(live.frame);
    byId('frame-info').textContent =
      `frame ${live.frame.frame} · ${live.frame.calls.length} calls · ${live.screen.width}×${live.screen.height}`;
  }
  requestAnimationFrame(paint);
}

// The screen can take the whole window (and the browser's full screen where it may): the settings
// window and the console fold away until the button is pressed again or full screen ends.
const fillButton = byId('fill-window');
function fillWindow(on) {
  setFilled(on);
  document.body.classList.toggle('screen-only', on);
  fillButton.setAttribute('aria-pressed', String(on));
  fillButton.textContent = on ? 'Leave full window' : 'Full window';
  if (on && !document.fullscreenElement) document.documentElement.requestFullscreen?.().catch(() => {});
  if (!on && document.fullscreenElement) document.exitFullscreen().catch(() => {});
}
fillButton.addEventListener('click', () => fillWindow(!live.filled));
document.addEventListener('fullscreenchange', () => {
  if (!document.fullscreenElement && live.filled) fillWindow(false);
});
