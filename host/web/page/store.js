// What the page holds, in one place: the page's parts read it as `live` and change it only through
// the setters below (a write to `live` itself throws). The browser tests read it as
// window.trendoraLive.

let readStreamState = () => 'closed';

const state = {
  connected: false,
  // The stream as the browser holds it: 'connecting' (retrying, too), 'open', or 'closed', never retried.
  get streamState() {
    return readStreamState();
  },
  stopped: false, // the host said it ended
  screen: { width: 1920, height: 1080, fps: 60 },
  frame: null, // the latest {frame, calls} received
  framesReceived: 0,
  bytesReceived: 0, // event data of frames, as sent
  lastLogId: '', // the last console line got, for a stream opened anew
  session: null, // the session's time, pause and pace as the host last told them, or none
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

const refuse = () => false;
export const live = new Proxy(state, { set: refuse, deleteProperty: refuse, defineProperty: refuse });
window.trendoraLive = live;

// [SECTION] The stream

export function setStreamStateReader(read) {
  readStreamState = read;
}
export function setConnected(connected) {
  state.connected = connected;
}
export function setStopped() {
  state.connected = false;
  state.stopped = true;
}
// A stream starts with the screen it draws on, and with a whole frame.
export function startStream(screen) {
  state.screen = screen;
  state.frame = null;
}
export function countFrameBytes(count) {
  state.bytesReceived += count;
}
export function receiveFrame(frame) {
  state.frame = frame;
  state.framesReceived += 1;
}
export function dropFrame() {
  state.frame = null;
}
export function setLastLogId(id) {
  state.lastLogId = id;
}
export function setSession(session) {
  state.session = session;
}
export function setCvars(cvars) {
  state.cvars = cvars;
}
export function setPages(pages) {
  state.pages = pages;
}

// [SECTION] What the page shows

export function markDrawn(frame) {
  state.drawn = frame;
  state.drawnFrame = frame.frame;
  state.drawnCalls = frame.calls.length;
  state.framesDrawn += 1;
}
export function setScale(scale) {
  state.scale = scale;
}
export function setActivePage(file) {
  state.activePage = file;
}
export function setFilled(filled) {
  state.filled = filled;
}
export function setFontLoaded() {
  state.fontLoaded = true;
}
export function countCompletion() {
  state.completions += 1;
}
