// The live view of the development host: the screen as the host draws it, a settings window built
// from the settings pages the host read, and the console. Everything arrives on one event stream,
// read here and handed to the parts of the page.
import { byId, token } from './state.js';
import {
  live, countFrameBytes, dropFrame, receiveFrame, setConnected, setCvars, setLastLogId, setPages, setStopped,
  setStreamStateReader, startStream,
} from './store.js';
import { appendLines, note } from './log.js';
import { fitCanvas, paint } from './screen.js';
import { showSession } from './timeline.js';
import { applyCvars, buildSettings } from './settings.js';
import './console.js';
import { decodeFrame, inflate } from './wire.js';

const status = byId('status');
function showStatus(state, text) {
  status.dataset.state = state;
  status.textContent = text;
}

// One stream at a time. The browser retries a dropped stream by itself; the host says "stopped"
// when it ends, and then the page stops. A refused stream (the host restarted with a new token,
// say) is not retried: the page's address is stale.
let events = null;
setStreamStateReader(() => ['connecting', 'open', 'closed'][events?.readyState ?? EventSource.CLOSED]);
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
    setConnected(true);
    showStatus('open', 'connected');
  });
  on('error', () => {
    setConnected(false);
    if (!token) showStatus('closed', 'no token in the address');
    else if (source.readyState === EventSource.CLOSED) showStatus('closed', 'disconnected: open the address the host printed');
    else showStatus('closed', 'disconnected (retrying)');
  });
  on('stopped', () => {
    source.close();
    setStopped();
    showStatus('stopped', 'host stopped');
  });
  on('hello', (event) => {
    startStream(JSON.parse(event.data));
    fitCanvas();
  });
  on('frame', (event) => {
    countFrameBytes(event.data.length);
    const { data } = event;
    frames = frames.then(async () => {
      if (events !== source) return;
      const frame = decodeFrame(await inflate(data).catch(() => new Uint8Array()), live.frame);
      if (events !== source) return;
      if (frame) {
        if (frame.session !== live.frame?.session) showSession(frame.session);
        receiveFrame(frame);
      } else {
        note('a frame did not read; asking for a whole one');
        dropFrame();
        connect();
      }
    });
  });
  on('cvars', (event) => {
    setCvars(new Map(JSON.parse(event.data).map(([name, text, number]) => [name, { text, number: number ?? 0 }])));
    applyCvars();
  });
  on('pages', (event) => {
    setPages(JSON.parse(event.data));
    buildSettings();
  });
  on('log', (event) => {
    if (event.lastEventId) setLastLogId(event.lastEventId);
    const { skipped, lines } = JSON.parse(event.data);
    if (skipped > 0) appendLines([['skipped', `(${skipped} earlier lines not kept)`]]);
    appendLines(lines);
  });
}

fitCanvas();
buildSettings();
connect();
requestAnimationFrame(paint);
