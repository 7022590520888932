// The console's input line: commands run on Enter, up/down walk the history, Tab asks the host to
// complete the word before the cursor.
import { byId, request, runCommand } from './state.js';
import { countCompletion } from './store.js';
import { appendLines, note } from './log.js';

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
  const asking = request('/api/complete', { line: typed }).then((response) => response.json());
  completing = asking;
  try {
    const { line, candidates } = await asking;
    if (consoleInput.value !== asked) return; // typed on meanwhile: the answer is stale
    consoleInput.value = line + rest;
    consoleInput.setSelectionRange(line.length, line.length);
    if (candidates.length > 1) appendLines([['candidates', candidates.join('  ')]]);
    countCompletion();
  } catch (error) {
    note(`/api/complete: ${error.message}`);
  } finally {
    if (completing === asking) completing = null;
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
