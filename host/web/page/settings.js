// The settings window, built from the settings pages the host read: a page is a column of rows; a
// widget takes a row of its own unless "same row" comes before it; blank lines space, separators
// rule, text labels. A conditional section (IfBegin "cvar" while the cvar is on, "!cvar" while it
// is off, up to IfEnd) is shown only while its condition holds.
import { byId, el, newId, onCvarSettled, runCommand, setCvar, settingUnderWay } from './state.js';
import { live, setActivePage } from './store.js';
import { WIDGET } from './wire_codes.js';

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
  // A typed value goes to the host as typed (an integer slider's rounded): the host clamps it to the
  // cvar's bounds and says so, as it does for the console, and the widgets then show what it stored.
  const setTyped = (text) => {
    const typed = Number(text);
    if (text.trim() === '' || !Number.isFinite(typed)) return;
    setCvar(cvar, integer ? String(Math.round(typed)) : text.trim());
  };
  // Once sent, the box shows the host's value even while it keeps the focus, until typed in again.
  box.addEventListener('change', () => {
    setTyped(box.value);
    box.dataset.sent = 'true';
  });
  box.addEventListener('input', () => delete box.dataset.sent);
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
      case WIDGET.BlankLine:
        container().append(el('div', { class: 'blank' }));
        endRow();
        break;
      case WIDGET.Button:
        place(buttonWidget(fields[0], fields[1]));
        break;
      case WIDGET.Checkbox:
        place(checkboxWidget(fields[0], fields[1]));
        break;
      case WIDGET.FloatSlider:
      case WIDGET.IntSlider:
        place(sliderWidget(fields[0], fields[1], Number(fields[2]), Number(fields[3]), code === WIDGET.IntSlider));
        break;
      case WIDGET.SameRow:
        sameRow = true;
        break;
      case WIDGET.Separator:
        container().append(el('hr'));
        endRow();
        break;
      case WIDGET.Text:
        place(textWidget(fields[0]), 'row text-row');
        break;
      case WIDGET.IfBegin: {
        const section = el('div', { class: 'section', 'data-condition': fields[0] });
        container().append(section);
        containers.push(section);
        endRow();
        break;
      }
      case WIDGET.IfEnd:
        if (containers.length > 1) containers.pop();
        endRow();
        break;
      default:
        break; // a code the host did not take is not sent
    }
  }
  return root;
}

export function buildSettings() {
  const tabs = byId('tabs');
  const panels = byId('pages');
  tabs.replaceChildren();
  panels.replaceChildren();
  if (live.pages.length === 0) {
    panels.append(el('p', { class: 'settings-page empty' },
      'No settings pages yet: the host reads them on cl_settings_refreshplugins.'));
    return;
  }
  if (!live.pages.some((page) => page.file === live.activePage)) setActivePage(live.pages[0].file);
  for (const page of live.pages) {
    const tab = el('button', { type: 'button', role: 'tab', 'data-file': page.file }, page.title || page.file);
    tab.addEventListener('click', () => {
      setActivePage(page.file);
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

// Cvars whose new value a widget left alone while a setting of it was under way: shown once it is done.
const missed = new Set();
const underWay = (name) => {
  if (settingUnderWay(name)) missed.add(name);
  return missed.has(name);
};

// Widgets follow the cvars wherever they were changed; a slider being moved is left alone.
export function applyCvars() {
  for (const input of document.querySelectorAll('#pages [data-cvar]')) {
    const cvar = live.cvars.get(input.dataset.cvar);
    input.disabled = !cvar;
    if (!cvar) continue;
    switch (input.dataset.kind) {
      case 'checkbox':
        input.checked = cvar.number !== 0;
        break;
      case 'slider':
        if (!underWay(input.dataset.cvar) && !input.matches(':active')) input.value = String(cvar.number);
        break;
      case 'number':
        if ((document.activeElement !== input || input.dataset.sent) && !underWay(input.dataset.cvar)) {
          input.value = String(cvar.number);
        }
        break;
      default:
        break;
    }
  }
  for (const section of document.querySelectorAll('#pages [data-condition]')) {
    section.hidden = !conditionHolds(section.dataset.condition);
  }
}

onCvarSettled((name) => {
  if (!missed.delete(name)) return;
  applyCvars();
});
