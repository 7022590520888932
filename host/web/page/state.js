// What the page holds (the browser tests read it as window.trendoraLive), its elements and the
// requests it makes: what the page changes goes back as POST requests that carry the token from
// the page's address.
import { note } from './log.js';

export const token = new URLSearchParams(location.search).get('token') ?? '';
export const byId = (id) => document.getElementById(id);

export const live = {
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
export function el(tag, attributes = {}, ...children) {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) {
    if (value !== undefined && value !== null) node.setAttribute(name, String(value));
  }
  node.append(...children);
  return node;
}
export const newId = () => `w${++nextId}`;

// [SECTION] Requests

export async function post(path, fields) {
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

export const runCommand = (line, source) => post('/api/command', { line, source });

// Settings of one cvar go one at a time; while one is under way only the latest value waits.
const waitingSets = new Map();
const sendingSets = new Set();
export function setCvar(name, value) {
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
export const settingUnderWay = (name) => waitingSets.has(name) || sendingSets.has(name);
