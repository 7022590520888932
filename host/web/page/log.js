// The console's log: the host's lines as they come, and the page's own notices.

const MAX_LOG_LINES = 2000;
const logView = document.getElementById('log');

export function appendLines(lines) {
  const atBottom = logView.scrollTop + logView.clientHeight >= logView.scrollHeight - 8;
  const fragment = document.createDocumentFragment();
  for (const [kind, text] of lines) {
    // The marker is text, so it stays with the line when it is copied: "> " typed, "! " the host's notices.
    const marker = { input: '> ', notice: '! ' }[kind] ?? '';
    const line = document.createElement('div');
    line.className = `line ${kind}`;
    line.append(marker + text);
    fragment.append(line);
  }
  logView.append(fragment);
  while (logView.childElementCount > MAX_LOG_LINES) logView.firstElementChild.remove();
  if (atBottom) logView.scrollTop = logView.scrollHeight;
}

// A line of the page's own (a refused request, say).
export const note = (text) => appendLines([['notice', `live view: ${text}`]]);
