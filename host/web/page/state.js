// The page's elements and the requests it makes: what the page changes goes back as POST requests
// that carry the token from the page's address. What the page holds is in store.js.
import { note } from './log.js';

export const token = new URLSearchParams(location.search).get('token') ?? '';
export const byId = (id) => document.getElementById(id);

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

// The one way the page asks the host: a POST that carries the token. The response when the host
// took the request; else an Error that says its status and the host's answer.
export async function request(path, fields) {
  const response = await fetch(path, {
    method: 'POST',
    headers: { 'X-Trendora-Token': token },
    body: new URLSearchParams(fields),
  });
  if (!response.ok) throw new Error(`${response.status} ${(await response.text()).trim()}`);
  return response;
}

// A request whose effect shows in what the host sends next: a failure is told in the log.
export async function post(path, fields) {
  try {
    await request(path, fields);
  } catch (error) {
    note(`${path}: ${error.message}`);
  }
}

export const runCommand = (line, source) => post('/api/command', { line, source });

// Settings of one cvar go one at a time; while one is under way only the latest value waits.
const waitingSets = new Map();
const sendingSets = new Set();
// Told a cvar's name once none of its settings is under way any more: the host's value may have
// come while one was, when the widgets left it alone.
let settled = () => {};
export const onCvarSettled = (callback) => { settled = callback; };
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
    if (waitingSets.has(name)) sendNextSet(name);
    else settled(name);
  }
}
export const settingUnderWay = (name) => waitingSets.has(name) || sendingSets.has(name);
