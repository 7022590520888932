// The live view of the development host: the screen as the host draws it, a settings window built
// from the settings pages the host read, and the console. Everything arrives on one event stream;
// what the page changes goes back as POST requests that carry the token from the page's address.
'use strict';

(() => {
  const token = new URLSearchParams(location.search).get('token') ?? '';
  const byId = (id) => document.getElementById(id);

  // What the page holds; the browser tests read it too.
  const live = {
    connected: false,
    screen: { width: 1920, height: 1080, fps: 60 },
    frame: null, // the latest {frame, calls} received
    framesReceived: 0,
    bytesReceived: 0, // event data of frames, as sent
    stopped: false, // the host said it ended
    lastLogId: '', // the last console line got, for a stream opened anew
    framesDrawn: 0,
    drawn: null, // the frame on the canvas
    drawnFrame: null, // its number
    drawnCalls: 0,
    scale: 1, // canvas pixels per screen pixel
    cvars: new Map(), // name -> {text, number}
    pages: [],
    activePage: null, // file of the page whose tab is open
    filled: false, // the screen fills the window
    fontLoaded: false,
    completions: 0, // Tab answers applied
  };
  window.trendoraLive = live;

  // [SECTION] Elements

  let nextId = 0;
  function el(tag, attributes = {}, ...children) {
    const node = document.createElement(tag);
    for (const [name, value] of Object.entries(attributes)) {
      if (value !== undefined && value !== null) node.setAttribute(name, String(value));
    }
    node.append(...children);
    return node;
  }
  const newId = () => `w${++nextId}`;

  // [SECTION] Requests

  async function post(path, fields) {
    try {
      const response = await fetch(path, {
        method: 'POST',
        headers: { 'X-Trendora-Token': token },
        body: new URLSearchParams(fields),
      });
      if (!response.ok) note(`${path}: ${response.status} ${(await response.text()).trim()}`);
    } catch (error) {
      note(`${path}: ${error.message}`);
    }
  }

  const runCommand = (line, source) => post('/api/command', { line, source });

  // Settings of one cvar go one at a time; while one is under way only the latest value waits.
  const waitingSets = new Map();
  const sendingSets = new Set();
  function setCvar(name, value) {
    waitingSets.set(name, value);
    sendNextSet(name);
  }
  async function sendNextSet(name) {
    if (sendingSets.has(name) || !waitingSets.has(name)) return;
    const value = waitingSets.get(name);
    waitingSets.delete(name);
    sendingSets.add(name);
    try {
      await post('/api/cvar', { name, value });
    } finally {
      sendingSets.delete(name);
      sendNextSet(name);
    }
  }
  const settingUnderWay = (name) => waitingSets.has(name) || sendingSets.has(name);

  // [SECTION] Screen
  // The canvas holds as many pixels as it shows and draws the host's screen scaled to fit, so thin
  // lines stay whole when the screen is shown smaller (a line is never thinner than one pixel shown).
  // Text is drawn as the host's pictures draw it: DejaVu Sans (the very file the host draws with,
  // served by the host) at 13.75 pixels an em times the scales, the first baseline one ascent below
  // the position, lines one line height apart, wrapped at the screen's right edge when asked. Boxes
  // of negative size cover the rectangle they span.

  const canvas = byId('screen');
  const context = canvas.getContext('2d');
  const BACKDROP = '#1b2129';
  const TEXT_SIZE = 13.75; // pixels an em at scale 1, as the host's font (TextFont::kPixelSize)
  const MAX_TEXT_SCALE = 64;
  const FONT = `${TEXT_SIZE}px TrendoraText, "DejaVu Sans", sans-serif`;
  const font = new FontFace('TrendoraText', 'url(/font/DejaVuSans.ttf)');
  document.fonts.add(font);
  font.load().then(() => {
    live.fontLoaded = true;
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
      if (p.kind === 3) {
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
      if (p.kind === 2) {
        if (!(p.radius > 0) || !sane(p.radius)) continue;
        context.arc(p.points[0][0], p.points[0][1], p.radius, 0, 2 * Math.PI);
      } else {
        context.moveTo(...p.points[0]);
        for (const point of p.points.slice(1)) context.lineTo(...point);
        if (p.kind === 0) context.closePath();
      }
      if (p.fill && p.kind !== 1) {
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

  function drawFrame(frame) {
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
    live.drawn = frame;
    live.drawnFrame = frame.frame;
    live.drawnCalls = frame.calls.length;
    live.framesDrawn += 1;
  }

  // The canvas takes the size it is shown at (device pixels), keeping the screen's proportions.
  function fitCanvas() {
    const shown = canvas.getBoundingClientRect();
    const aspect = live.screen.width / live.screen.height;
    const shownWidth = Math.min(shown.width, shown.height > 0 ? shown.height * aspect : shown.width);
    const width = Math.max(1, Math.round(shownWidth * (window.devicePixelRatio || 1)));
    const height = Math.max(1, Math.round(width / aspect));
    live.scale = width / live.screen.width;
    if (canvas.width !== width) canvas.width = width;
    if (canvas.height !== height) canvas.height = height;
    drawFrame(live.drawn ?? { frame: null, calls: [] });
  }
  new ResizeObserver(fitCanvas).observe(canvas);

  // The latest frame is drawn once per display refresh; frames in between are skipped.
  function paint() {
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
    live.filled = on;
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

  // [SECTION] Timeline
  // Under the screen while the host tells the session's time: a recording's clock and time, a slider
  // to seek, play/pause and the pace; the simulation's time, pause and pace. Every control runs a
  // console command (sim_seek, sim_pause, sim_speed), so the console shows what it did.

  const timeline = byId('timeline');
  const seek = byId('seek');
  const playPause = byId('play-pause');
  const speed = byId('speed');
  const minutes = (seconds, digits = 1) => {
    const whole = Math.max(0, seconds);
    const m = Math.floor(whole / 60);
    const s = (whole - m * 60).toFixed(digits).padStart(digits > 0 ? 3 + digits : 2, '0');
    return `${m}:${s}`;
  };
  let seeking = false; // the slider is held: the host's time does not move it
  seek.addEventListener('input', () => { seeking = true; });
  seek.addEventListener('change', () => {
    seeking = false;
    runCommand(`sim_seek ${Number(seek.value).toFixed(1)}`, 'console');
  });
  playPause.addEventListener('click', () => runCommand(`sim_pause ${live.session?.paused ? 0 : 1}`, 'console'));
  speed.addEventListener('change', () => runCommand(`sim_speed ${speed.value}`, 'console'));

  function showSession(text) {
    let session = null;
    try {
      session = text ? JSON.parse(text) : null;
    } catch {
      session = null;
    }
    live.session = session;
    timeline.hidden = !session;
    if (!session) return;
    const recording = session.duration > 0;
    timeline.dataset.mode = recording ? 'recording' : 'simulation';
    byId('match-clock').textContent = session.clock === null ? '' : `clock ${minutes(Math.ceil(session.clock), 0)}`;
    byId('session-time').textContent = recording
      ? `${minutes(session.time)} / ${minutes(session.duration)}`
      : `simulated ${minutes(session.time)}`;
    seek.hidden = !recording;
    if (recording) {
      seek.max = String(session.duration);
      if (!seeking && !seek.matches(':active')) seek.value = String(session.time);
    }
    playPause.textContent = session.paused ? 'Play' : 'Pause';
    playPause.setAttribute('aria-label', session.paused ? 'Play' : 'Pause');
    if (document.activeElement !== speed) speed.value = String(session.speed);
  }

  // [SECTION] Settings window
  // A page is a column of rows: a widget takes a row of its own unless "same row" comes before it;
  // blank lines space, separators rule, text labels. A conditional section ("10|cvar" while the cvar
  // is on, "10|!cvar" while it is off, up to "11|") is shown only while its condition holds.

  const cvarIsOn = (name) => (live.cvars.get(name)?.number ?? 0) !== 0;

  function conditionHolds(condition) {
    const negated = condition.startsWith('!');
    const on = cvarIsOn(negated ? condition.slice(1) : condition);
    return negated ? !on : on;
  }

  function buttonWidget(caption, line) {
    const button = el('button', { type: 'button' }, caption);
    button.addEventListener('click', () => runCommand(line, 'button'));
    return el('span', { class: 'widget button' }, button);
  }

  function checkboxWidget(caption, cvar) {
    const id = newId();
    const input = el('input', { type: 'checkbox', id, 'data-cvar': cvar, 'data-kind': 'checkbox' });
    input.addEventListener('change', () => setCvar(cvar, input.checked ? '1' : '0'));
    return el('span', { class: 'widget checkbox' }, input, el('label', { for: id }, caption));
  }

  function sliderWidget(caption, cvar, low, high, integer) {
    const [lo, hi] = low <= high ? [low, high] : [high, low];
    const step = integer ? 1 : 'any';
    const limit = (value) => {
      const clamped = Math.min(hi, Math.max(lo, value));
      return integer ? Math.round(clamped) : Math.round(clamped * 1000) / 1000;
    };
    const range = el('input', {
      type: 'range', min: lo, max: hi, step, 'aria-label': caption, 'data-cvar': cvar, 'data-kind': 'slider',
    });
    const box = el('input', {
      type: 'number', min: lo, max: hi, step, 'aria-label': `${caption} value`, 'data-cvar': cvar, 'data-kind': 'number',
    });
    range.addEventListener('input', () => {
      const value = limit(Number(range.value));
      box.value = String(value);
      setCvar(cvar, String(value));
    });
    // A typed value beyond the slider's bounds is set to the bound, and the log says so, as the
    // terminal says it of a cvar's bounds.
    const setTyped = (text) => {
      const typed = Number(text);
      if (text.trim() === '' || !Number.isFinite(typed)) return;
      const value = limit(typed);
      if (typed > hi) appendLines([['notice', `${cvar}: ${text.trim()} is above the maximum ${hi}; set to ${value}`]]);
      if (typed < lo) appendLines([['notice', `${cvar}: ${text.trim()} is below the minimum ${lo}; set to ${value}`]]);
      box.value = String(value);
      range.value = String(value);
      setCvar(cvar, String(value));
    };
    box.addEventListener('change', () => setTyped(box.value));
    // Ctrl + click turns the slider into a box for a typed value, as in the game: Enter or leaving
    // it sets the value, Escape keeps the old one.
    range.addEventListener('pointerdown', (event) => {
      if (!event.ctrlKey) return;
      event.preventDefault();
      const typing = el('input', {
        type: 'text', inputmode: 'decimal', class: 'typing', 'aria-label': `${caption}: type a value`,
        'data-kind': 'typing',
      });
      typing.value = range.value;
      let done = false;
      const finish = (keep) => {
        if (done) return;
        done = true;
        if (keep) setTyped(typing.value);
        typing.remove();
        range.style.display = '';
      };
      typing.addEventListener('keydown', (key) => {
        if (key.key === 'Enter' || key.key === 'Escape') {
          key.preventDefault();
          finish(key.key === 'Enter');
        }
      });
      typing.addEventListener('blur', () => finish(true));
      range.style.display = 'none';
      range.before(typing);
      typing.focus();
      typing.select();
    });
    return el('span', { class: 'widget slider' }, range, box, el('span', { class: 'caption' }, caption));
  }

  function textWidget(text) {
    return el('span', { class: 'widget text' }, text === '' ? '\u00a0' : text);
  }

  function buildPage(page) {
    const root = el('div', { class: 'settings-page', role: 'tabpanel', 'data-file': page.file });
    const containers = [root];
    let lastRow = null;
    let sameRow = false;
    const container = () => containers[containers.length - 1];
    const endRow = () => {
      lastRow = null;
      sameRow = false;
    };
    const place = (widget, rowClass = 'row') => {
      if (!(sameRow && lastRow && lastRow.parentNode === container())) {
        lastRow = el('div', { class: rowClass });
        container().append(lastRow);
      }
      lastRow.append(widget);
      sameRow = false;
    };
    for (const [code, ...fields] of page.widgets) {
      switch (code) {
        case -1:
          container().append(el('div', { class: 'blank' }));
          endRow();
          break;
        case 0:
          place(buttonWidget(fields[0], fields[1]));
          break;
        case 1:
          place(checkboxWidget(fields[0], fields[1]));
          break;
        case 4:
        case 5:
          place(sliderWidget(fields[0], fields[1], Number(fields[2]), Number(fields[3]), code === 5));
          break;
        case 7:
          sameRow = true;
          break;
        case 8:
          container().append(el('hr'));
          endRow();
          break;
        case 9:
          place(textWidget(fields[0]), 'row text-row');
          break;
        case 10: {
          const section = el('div', { class: 'section', 'data-condition': fields[0] });
          container().append(section);
          containers.push(section);
          endRow();
          break;
        }
        case 11:
          if (containers.length > 1) containers.pop();
          endRow();
          break;
        default:
          break; // a code the host did not take is not sent
      }
    }
    return root;
  }

  function buildSettings() {
    const tabs = byId('tabs');
    const panels = byId('pages');
    tabs.replaceChildren();
    panels.replaceChildren();
    if (live.pages.length === 0) {
      panels.append(el('p', { class: 'settings-page empty' },
        'No settings pages yet: the host reads them on cl_settings_refreshplugins.'));
      return;
    }
    if (!live.pages.some((page) => page.file === live.activePage)) live.activePage = live.pages[0].file;
    for (const page of live.pages) {
      const tab = el('button', { type: 'button', role: 'tab', 'data-file': page.file }, page.title || page.file);
      tab.addEventListener('click', () => {
        live.activePage = page.file;
        showActivePage();
      });
      tabs.append(tab);
      panels.append(buildPage(page));
    }
    showActivePage();
    applyCvars();
  }

  function showActivePage() {
    for (const tab of byId('tabs').children) tab.setAttribute('aria-selected', String(tab.dataset.file === live.activePage));
    for (const panel of byId('pages').children) panel.hidden = panel.dataset.file !== live.activePage;
  }

  // Widgets follow the cvars wherever they were changed; a slider being moved is left alone.
  function applyCvars() {
    for (const input of document.querySelectorAll('#pages [data-cvar]')) {
      const cvar = live.cvars.get(input.dataset.cvar);
      input.disabled = !cvar;
      if (!cvar) continue;
      switch (input.dataset.kind) {
        case 'checkbox':
          input.checked = cvar.number !== 0;
          break;
        case 'slider':
          if (!settingUnderWay(input.dataset.cvar) && !input.matches(':active')) input.value = String(cvar.number);
          break;
        case 'number':
          if (document.activeElement !== input && !settingUnderWay(input.dataset.cvar)) input.value = String(cvar.number);
          break;
        default:
          break;
      }
    }
    for (const section of document.querySelectorAll('#pages [data-condition]')) {
      section.hidden = !conditionHolds(section.dataset.condition);
    }
  }

  // [SECTION] Console

  const MAX_LOG_LINES = 2000;
  const logView = byId('log');

  function appendLines(lines) {
    const atBottom = logView.scrollTop + logView.clientHeight >= logView.scrollHeight - 8;
    const fragment = document.createDocumentFragment();
    for (const [kind, text] of lines) {
      // The marker is text, so it stays with the line when it is copied: "> " typed, "! " the host's notices.
      const marker = { input: '> ', notice: '! ' }[kind] ?? '';
      fragment.append(el('div', { class: `line ${kind}` }, marker + text));
    }
    logView.append(fragment);
    while (logView.childElementCount > MAX_LOG_LINES) logView.firstElementChild.remove();
    if (atBottom) logView.scrollTop = logView.scrollHeight;
  }

  // A line of the page's own (a refused request, say).
  const note = (text) => appendLines([['notice', `live view: ${text}`]]);

  const consoleInput = byId('console-input');
  const history = [];
  let historyIndex = 0;
  let draft = '';

  function recall(index) {
    if (historyIndex === history.length) draft = consoleInput.value;
    historyIndex = index;
    consoleInput.value = index === history.length ? draft : history[index];
    const end = consoleInput.value.length;
    consoleInput.setSelectionRange(end, end);
  }

  // Tab: the host completes the text before the cursor as the terminal does. One candidate is put
  // in; several fill in what they share and are listed in the log, as a shell lists them.
  let completing = null;
  async function complete() {
    const typed = consoleInput.value.slice(0, consoleInput.selectionStart);
    const rest = consoleInput.value.slice(consoleInput.selectionEnd);
    const asked = consoleInput.value;
    const request = (async () => {
      const response = await fetch('/api/complete', {
        method: 'POST',
        headers: { 'X-Trendora-Token': token },
        body: new URLSearchParams({ line: typed }),
      });
      if (!response.ok) throw new Error(`${response.status} ${(await response.text()).trim()}`);
      return response.json();
    })();
    completing = request;
    try {
      const { line, candidates } = await request;
      if (consoleInput.value !== asked) return; // typed on meanwhile: the answer is stale
      consoleInput.value = line + rest;
      consoleInput.setSelectionRange(line.length, line.length);
      if (candidates.length > 1) appendLines([['candidates', candidates.join('  ')]]);
      live.completions += 1;
    } catch (error) {
      note(`/api/complete: ${error.message}`);
    } finally {
      if (completing === request) completing = null;
    }
  }

  consoleInput.addEventListener('keydown', (event) => {
    if (event.key === 'Tab' && !event.shiftKey && !event.ctrlKey && !event.altKey && !event.metaKey) {
      event.preventDefault();
      if (!completing) complete();
    } else if (event.key === 'ArrowUp' && historyIndex > 0) {
      event.preventDefault();
      recall(historyIndex - 1);
    } else if (event.key === 'ArrowDown' && historyIndex < history.length) {
      event.preventDefault();
      recall(historyIndex + 1);
    }
  });

  byId('console-form').addEventListener('submit', (event) => {
    event.preventDefault();
    const line = consoleInput.value;
    if (line.trim() === '') return;
    if (history[history.length - 1] !== line) history.push(line);
    historyIndex = history.length;
    draft = '';
    consoleInput.value = '';
    runCommand(line, 'console');
  });

  // [SECTION] Frames on the wire
  // A frame comes as base64 of deflated bytes (host/web wire.h tells the format): the frame number,
  // the call count, then runs of calls kept from the frame before and calls sent afresh.

  const OPS = ['SetColor', 'SetPosition', 'DrawString', 'DrawString', 'FillBox', 'DrawBox', 'DrawLine', 'DrawLine'];
  const NUMBERS = [4, 2, 0, 2, 2, 2, 4, 5];
  const textDecoder = new TextDecoder(); // bad UTF-8 becomes U+FFFD

  async function inflate(base64) {
    const packed = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const stream = new Blob([packed]).stream().pipeThrough(new DecompressionStream('deflate'));
    return new Uint8Array(await new Response(stream).arrayBuffer());
  }

  // {frame, calls} with each call an array as the drawing code reads it, or null when the bytes
  // do not read (a frame that changes one the page does not have, say).
  function decodeFrame(bytes, previous) {
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    let at = 0;
    const varint = () => {
      let value = 0;
      let scale = 1;
      for (;;) {
        if (at >= bytes.length || scale > 2 ** 63) throw new RangeError('varint');
        const byte = bytes[at++];
        value += (byte & 0x7f) * scale;
        if ((byte & 0x80) === 0) return value;
        scale *= 128;
      }
    };
    const number = () => {
      const tag = varint();
      if (tag === 1) {
        if (at + 4 > bytes.length) throw new RangeError('float');
        const value = view.getFloat32(at, true);
        at += 4;
        return value;
      }
      const zigzag = tag / 2;
      return zigzag % 2 === 1 ? -(zigzag + 1) / 2 : zigzag / 2;
    };
    const call = () => {
      const op = bytes[at++];
      if (!(op < OPS.length)) throw new RangeError('op');
      const values = [];
      for (let i = 0; i < NUMBERS[op]; i += 1) values.push(number());
      if (op === 2 || op === 3) {
        const size = varint();
        if (at + size > bytes.length) throw new RangeError('text');
        const text = textDecoder.decode(bytes.subarray(at, at + size));
        at += size;
        if (op === 2) return [OPS[op], text];
        const flags = bytes[at++];
        return [OPS[op], text, values[0], values[1], (flags & 1) !== 0, (flags & 2) !== 0];
      }
      return [OPS[op], ...values];
    };
    // A primitive of the host's scene (host/sdk scene_picture.h); pixels come in sixteenths.
    const sceneNumber = () => number() / 16;
    const byte = () => {
      if (at >= bytes.length) throw new RangeError('byte');
      return bytes[at++];
    };
    const primitive = () => {
      const kind = byte();
      const points = [];
      for (let n = varint(); n > 0; n -= 1) points.push([sceneNumber(), sceneNumber()]);
      const radius = sceneNumber();
      const flags = byte();
      const color = () => [byte(), byte(), byte(), byte()];
      const fill = flags & 1 ? color() : null;
      const fillTo = flags & 2 ? color() : null;
      const stroke = flags & 4 ? color() : null;
      const strokeWidth = sceneNumber();
      const fontSize = sceneNumber();
      const size = varint();
      if (at + size > bytes.length) throw new RangeError('text');
      const text = textDecoder.decode(bytes.subarray(at, at + size));
      at += size;
      return { kind, points, radius, fill, fillTo, stroke, strokeWidth, fontSize, text, centred: (flags & 8) !== 0 };
    };
    try {
      const frame = varint();
      const count = varint();
      const before = previous?.calls ?? [];
      const calls = [];
      while (calls.length < count) {
        const kept = varint();
        const fresh = varint();
        if (kept + fresh === 0 || calls.length + kept > before.length || calls.length + kept + fresh > count) return null;
        for (let i = 0; i < kept; i += 1) calls.push(before[calls.length]);
        for (let i = 0; i < fresh; i += 1) calls.push(call());
      }
      let scene = previous?.scene ?? [];
      if (varint() === 1) {
        const count = varint();
        scene = [];
        for (let i = 0; i < count; i += 1) scene.push(primitive());
      }
      let session = previous?.session ?? '';
      const sessionSize = varint();
      if (sessionSize > 0) {
        if (at + sessionSize - 1 > bytes.length) return null;
        session = textDecoder.decode(bytes.subarray(at, at + sessionSize - 1));
        at += sessionSize - 1;
      }
      return at === bytes.length ? { frame, calls, scene, session } : null;
    } catch {
      return null;
    }
  }

  // [SECTION] Event stream

  const status = byId('status');
  function showStatus(state, text) {
    status.dataset.state = state;
    status.textContent = text;
  }

  // One stream at a time. The browser retries a dropped stream by itself; the host says "stopped"
  // when it ends, and then the page stops. A refused stream (the host restarted with a new token,
  // say) is not retried: the page's address is stale.
  let events = null;
  let frames = Promise.resolve(); // frames decode in the order they came: each may change the one before
  function connect() {
    events?.close();
    const after = live.lastLogId ? `&after=${encodeURIComponent(live.lastLogId)}` : '';
    const source = new EventSource(`/events?token=${encodeURIComponent(token)}${after}`);
    events = source;
    const on = (name, handler) => source.addEventListener(name, (event) => {
      if (events === source) handler(event);
    });
    on('open', () => {
      live.connected = true;
      showStatus('open', 'connected');
    });
    on('error', () => {
      live.connected = false;
      if (!token) showStatus('closed', 'no token in the address');
      else if (source.readyState === EventSource.CLOSED) showStatus('closed', 'disconnected: open the address the host printed');
      else showStatus('closed', 'disconnected (retrying)');
    });
    on('stopped', () => {
      source.close();
      live.connected = false;
      live.stopped = true;
      showStatus('stopped', 'host stopped');
    });
    on('hello', (event) => {
      live.screen = JSON.parse(event.data);
      live.frame = null; // a new stream starts with a whole frame
      fitCanvas();
    });
    on('frame', (event) => {
      live.bytesReceived += event.data.length;
      const { data } = event;
      frames = frames.then(async () => {
        if (events !== source) return;
        const frame = decodeFrame(await inflate(data).catch(() => new Uint8Array()), live.frame);
        if (events !== source) return;
        if (frame) {
          if (frame.session !== live.frame?.session) showSession(frame.session);
          live.frame = frame;
          live.framesReceived += 1;
        } else {
          note('a frame did not read; asking for a whole one');
          live.frame = null;
          connect();
        }
      });
    });
    on('cvars', (event) => {
      live.cvars = new Map(JSON.parse(event.data).map(([name, text, number]) => [name, { text, number: number ?? 0 }]));
      applyCvars();
    });
    on('pages', (event) => {
      live.pages = JSON.parse(event.data);
      buildSettings();
    });
    on('log', (event) => {
      if (event.lastEventId) live.lastLogId = event.lastEventId;
      const { skipped, lines } = JSON.parse(event.data);
      if (skipped > 0) appendLines([['skipped', `(${skipped} earlier lines not kept)`]]);
      appendLines(lines);
    });
  }

  fitCanvas();
  buildSettings();
  connect();
  requestAnimationFrame(paint);
})();
