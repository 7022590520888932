// The console's log: the host's lines as they come, and the page's own notices.
// The log follows its newest line (after each answer, and on a reopened page while the backlog
// comes in and the page is laid out) until the person scrolls up to read; scrolling back to the
// bottom makes it follow again.

import { MAX_LOG_LINES } from './wire_codes.js';

const logView = document.getElementById('log');
// The lines, in a box of their own: its size changes when lines come or are laid out anew (fonts).
const lineBox = document.createElement('div');
logView.append(lineBox);

const atBottom = () => logView.scrollTop + logView.clientHeight >= logView.scrollHeight - 8;
let following = true;
let lastTop = logView.scrollTop;
const showNewest = () => {
  if (following) logView.scrollTop = logView.scrollHeight;
};
// Only a move up is the person's: the page's own scrolls go down, and a box that shrinks or grows
// moves nothing or clamps the view at the bottom.
logView.addEventListener('scroll', () => {
  if (atBottom()) following = true;
  else if (logView.scrollTop < lastTop) following = false;
  lastTop = logView.scrollTop;
});
new ResizeObserver(showNewest).observe(logView);
new ResizeObserver(showNewest).observe(lineBox);

export function appendLines(lines) {
  const fragment = document.createDocumentFragment();
  for (const [kind, text] of lines) {
    // The marker is text, so it stays with the line when it is copied: "> " typed, "! " the host's notices.
    const marker = { input: '> ', notice: '! ' }[kind] ?? '';
    const line = document.createElement('div');
    line.className = `line ${kind}`;
    line.append(marker + text);
    fragment.append(line);
  }
  lineBox.append(fragment);
  while (lineBox.childElementCount > MAX_LOG_LINES) lineBox.firstElementChild.remove();
  showNewest();
}

// A line of the page's own (a refused request, say).
export const note = (text) => appendLines([['notice', `live view: ${text}`]]);
