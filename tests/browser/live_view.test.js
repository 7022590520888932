// trendora-host --serve in a real browser: the screen follows what plug-ins draw, the settings
// window drives and follows the cvars, the console runs lines, and the server refuses requests
// that lack the token or come from another origin.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, it } from 'node:test';

import { formHeaders, launchBrowser, runHost, send, startHost, waitFor } from './support.js';

const INVALID_CHOICE = 'Invalid choice. Choices are 0-3: (0 Line), (1 Bar), (2 Multibar), (3 Splitbar)';

// In the page: the drawn frame's boxes filled in the colour given, with a sample of the canvas at
// the middle of each. One evaluation, so the canvas cannot move on in between.
function boxesOfColour([r, g, b]) {
  const { drawn, scale } = window.trendoraLive;
  if (!drawn) return [];
  const context = document.getElementById('screen').getContext('2d');
  const boxes = [];
  let colour = [255, 255, 255, 255];
  let position = [0, 0];
  for (const call of drawn.calls) {
    if (call[0] === 'SetColor') colour = call.slice(1);
    if (call[0] === 'SetPosition') position = call.slice(1);
    if (call[0] === 'FillBox' && colour[0] === r && colour[1] === g && colour[2] === b && call[1] > 4 && call[2] > 4) {
      const [x, y] = [(position[0] + call[1] / 2) * scale, (position[1] + call[2] / 2) * scale];
      boxes.push({ x, y, w: call[1], h: call[2], pixel: Array.from(context.getImageData(x, y, 1, 1).data) });
    }
  }
  return boxes;
}

// In the page: the drawn frame's call count and whether the graphs' corner of the screen (where the
// examples draw, clear of the host's mini-map) shows only the dark backdrop: no bright pixel.
function screenState() {
  const { drawn, scale } = window.trendoraLive;
  const canvas = document.getElementById('screen');
  const [x, y] = [Math.round(40 * scale), Math.round(40 * scale)];
  const pixels = canvas.getContext('2d').getImageData(x, y, Math.round(800 * scale), Math.round(420 * scale)).data;
  let plain = true;
  for (let i = 0; i < pixels.length && plain; i += 4) {
    plain = pixels[i] < 120 && pixels[i + 1] < 120 && pixels[i + 2] < 120;
  }
  return { calls: drawn ? drawn.calls.length : null, frame: drawn?.frame ?? null, plain };
}

const cvar = (page, name) => page.evaluate((cvarName) => window.trendoraLive.cvars.get(cvarName)?.text, name);
const logText = (page) => page.locator('#log').innerText();

describe('live view in the browser', () => {
  let host;
  let browser;
  let page;

  before(async () => {
    host = await startHost();
    browser = await launchBrowser();
    page = await browser.newPage({ viewport: { width: 1600, height: 1000 } });
    await page.goto(host.url);
    await page.getByRole('tab', { name: 'GRAPHS' }).waitFor();
  });

  after(async () => {
    await browser?.close();
    await host?.stop();
  });

  it('shows one tab per settings page the host read', async () => {
    const tabs = await page.getByRole('tab').allInnerTexts();
    assert.deepEqual(tabs, ['Trendora Examples', 'GRAPHS']);  // file-name order: Y_... before Z_...
  });

  it('draws bars on the screen after "Bar" is pressed on the examples page', async () => {
    await page.getByRole('tab', { name: 'Trendora Examples' }).click();
    await page.getByRole('button', { name: 'Bar', exact: true }).click();
    const boxes = await waitFor(async () => {
      const found = await page.evaluate(boxesOfColour, [255, 0, 0]);
      return found.length > 0 && found;
    }, { what: 'a red bar in the drawn frame' });
    const [red, green, blue] = boxes[0].pixel;
    assert.ok(red > green + 100 && red > blue + 100, `the bar's pixel is red: ${boxes[0].pixel}`);
    assert.equal(await cvar(page, 'Graph_MaxVal'), '10000');  // the button's cvar settings ran too
  });

  it('empties the screen when "Render" is unticked, and draws again when it is ticked', async () => {
    await page.getByRole('tab', { name: 'GRAPHS' }).click();
    const render = page.getByRole('checkbox', { name: 'Render' });
    assert.equal(await render.isChecked(), true);
    await render.uncheck();
    const empty = await waitFor(async () => {
      const state = await page.evaluate(screenState);
      return state.calls === 0 && state.plain && state;
    }, { what: 'an empty screen' });
    assert.equal(empty.plain, true);
    assert.equal(await cvar(page, 'GraphToggleRender'), '0');

    await render.check();
    await waitFor(async () => {
      const state = await page.evaluate(screenState);
      return state.calls > 0 && !state.plain;
    }, { what: 'the graph drawn again' });
  });

  it('hides Min Value while the lock is on, and Max Value then moves Graph_MinVal', async () => {
    await page.getByRole('tab', { name: 'GRAPHS' }).click();
    const minSlider = page.getByRole('slider', { name: 'Min Value', exact: true, includeHidden: true });
    const maxSlider = page.getByRole('slider', { name: 'Max Value', exact: true });
    const lock = page.getByRole('checkbox', { name: 'Lock sliders inverted' });
    assert.equal(await lock.isChecked(), true, 'the lock is on by default');
    assert.equal(await minSlider.isVisible(), false);
    await lock.uncheck();
    await waitFor(() => minSlider.isVisible(), { what: 'Min Value shown' });
    await lock.check();
    await waitFor(async () => !(await minSlider.isVisible()), { what: 'Min Value hidden' });

    await maxSlider.fill('900');
    await waitFor(async () => (await cvar(page, 'Graph_MinVal')) === '-900', { what: 'Graph_MinVal at -900' });
    assert.equal(await cvar(page, 'Graph_MaxVal'), '900');

    // A change made elsewhere (the console) moves the slider too.
    await page.getByRole('textbox', { name: 'Console command' }).fill('Graph_MaxVal 1500');
    await page.getByRole('textbox', { name: 'Console command' }).press('Enter');
    await waitFor(async () => (await maxSlider.inputValue()) === '1500', { what: 'Max Value slider at 1500' });
    assert.equal(await cvar(page, 'Graph_MinVal'), '-1500');

    await lock.uncheck();
    await waitFor(() => minSlider.isVisible(), { what: 'Min Value shown again' });
    assert.equal(await minSlider.inputValue(), '-1500');
  });

  it('turns a slider into a box for a typed value on Ctrl + click, and says a value beyond it is set to the bound', async () => {
    await page.getByRole('tab', { name: 'GRAPHS' }).click();
    const maxSlider = page.getByRole('slider', { name: 'Max Value', exact: true });
    const top = await maxSlider.getAttribute('max');
    await maxSlider.click({ modifiers: ['Control'] });
    const typing = page.getByRole('textbox', { name: 'Max Value: type a value' });
    await waitFor(() => typing.isVisible(), { what: 'the box for a typed value' });
    assert.equal(await maxSlider.isVisible(), false, 'the box stands where the slider was');
    await typing.fill('99999');
    await typing.press('Enter');
    await waitFor(async () => (await cvar(page, 'Graph_MaxVal')) === top, { what: `Graph_MaxVal at ${top}` });
    assert.equal(await typing.count(), 0);
    assert.equal(await maxSlider.isVisible(), true, 'the slider is back');
    const said = page.locator('#log .line.notice', { hasText: `Graph_MaxVal: 99999 is above the maximum ${top}; set to ${top}` });
    await waitFor(async () => (await said.count()) === 1, { what: 'the log says the value was set to the bound' });
    // The box beside the slider: the host's answer, and the box shows what the host stored, even
    // when the new value reaches the page before the request that set it has ended.
    const box = page.getByRole('spinbutton', { name: 'Max Value value', exact: true });
    const bottom = await box.getAttribute('min');
    const slowAnswer = async (route) => {
      const response = await route.fetch();
      await new Promise((resolve) => setTimeout(resolve, 1000));
      await route.fulfill({ response });
    };
    await page.route('**/api/cvar', slowAnswer);
    await box.fill('-99999');
    await box.press('Enter');
    await waitFor(async () => (await box.inputValue()) === bottom, { what: `the box at ${bottom}` });
    await page.unroute('**/api/cvar', slowAnswer);
    const below = page.locator('#log .line.notice', { hasText: `Graph_MaxVal: -99999 is below the minimum ${bottom}; set to ${bottom}` });
    await waitFor(async () => (await below.count()) === 1, { what: 'the log says the value was set to the bound' });
  });

  it('draws the host\'s backdrop and scene under the plug-ins, the ball where the scene puts it', async () => {
    const sample = await waitFor(() => page.evaluate(() => {
      const { drawn, scale } = window.trendoraLive;
      // The ball: the last white circle of the scene (the host draws it on top).
      const ball = drawn?.scene?.filter((p) => p.kind === 2 && p.fill?.join() === '255,255,255,255').pop();
      if (!ball) return null;
      const context = document.getElementById('screen').getContext('2d');
      const at = (x, y) => Array.from(context.getImageData(Math.round(x * scale), Math.round(y * scale), 1, 1).data);
      return { ball: at(...ball.points[0]), corner: at(2, 1078), primitives: drawn.scene.length };
    }), { what: 'the ball in the drawn scene' });
    const [r, g, b] = sample.ball;
    assert.ok(r > 200 && g > 200 && b > 200, `the ball's pixel is white: ${sample.ball}`);
    // The backdrop is the host's (a gradient), not the page's plain colour #1b2129.
    assert.notDeepEqual(sample.corner.slice(0, 3), [0x1b, 0x21, 0x29], `the corner: ${sample.corner}`);
  });

  it('draws text in the host\'s own font, served by the host', async () => {
    const font = await send(host.origin, { path: '/font/DejaVuSans.ttf' });
    assert.equal(font.status, 200);
    assert.equal(font.headers['content-type'], 'font/ttf');
    await waitFor(() => page.evaluate(() => window.trendoraLive.fontLoaded), { what: 'the font loaded' });
    assert.equal((await send(host.origin, { path: '/font/../../etc/passwd' })).status, 404);
  });

  it('fills the window with the screen and folds the rest away, and back', async () => {
    const button = page.getByRole('button', { name: 'Full window' });
    const before = await page.locator('#screen').boundingBox();
    await button.click();
    await waitFor(async () => !(await page.locator('#settings').isVisible()), { what: 'the settings folded away' });
    assert.equal(await page.locator('#console').isVisible(), false);
    const viewport = page.viewportSize();
    const filled = await waitFor(async () => {
      const box = await page.locator('#screen').boundingBox();
      return box.width > before.width && box.width >= viewport.width - 1 && box.height >= viewport.height - 1 && box;
    }, { what: 'the screen filling the window' });
    const size = await page.evaluate(() => [document.getElementById('screen').width, window.trendoraLive.scale]);
    assert.ok(size[0] > before.width, `the canvas draws at the larger size: ${size} (${filled.width})`);
    await page.getByRole('button', { name: 'Leave full window' }).click();
    await waitFor(() => page.locator('#settings').isVisible(), { what: 'the settings back' });
    assert.equal(await page.locator('#console').isVisible(), true);
  });

  it('shows every caption of both settings pages whole in an 800x600 window', async () => {
    const small = await browser.newPage({ viewport: { width: 800, height: 600 } });
    try {
      await small.goto(host.url);
      for (const title of ['Trendora Examples', 'GRAPHS']) {
        await small.getByRole('tab', { name: title }).click();
        // Every caption: inside its page's box (not cut at the side) and not wider than its own box.
        const cut = await small.evaluate(() => {
          const panel = [...document.querySelectorAll('#pages .settings-page')].find((node) => !node.hidden);
          const edge = panel.getBoundingClientRect();
          const captions = panel.querySelectorAll('.caption, label, .widget.text, .widget button');
          return [...captions].filter((node) => node.offsetParent !== null).flatMap((node) => {
            const box = node.getBoundingClientRect();
            const whole = node.scrollWidth <= node.clientWidth + 1 && box.left >= edge.left - 1 && box.right <= edge.right + 1;
            return whole ? [] : [`${node.textContent} (${Math.round(box.left)}..${Math.round(box.right)} in ${Math.round(edge.left)}..${Math.round(edge.right)})`];
          }).concat(captions.length > 0 ? [] : ['no captions found']);
        });
        assert.deepEqual(cut, [], `captions cut on ${title}`);
      }
    } finally {
      await small.close();
    }
  });

  it('runs console lines, shows their output and recalls them with the up key', async () => {
    const input = page.getByRole('textbox', { name: 'Console command' });
    await input.fill('GRAPHTEST 7');
    await input.press('Enter');
    await waitFor(async () => (await logText(page)).includes(INVALID_CHOICE), { what: 'the invalid-choice line' });
    assert.ok((await logText(page)).includes('> GRAPHTEST 7'), 'the typed line is echoed');
    assert.equal(await input.inputValue(), '');
    await input.press('ArrowUp');
    assert.equal(await input.inputValue(), 'GRAPHTEST 7');
    await input.press('ArrowDown');
    assert.equal(await input.inputValue(), '');
  });

  it('keeps the log at its newest line after each answer and on a reopened page, unless scrolled up to read', async () => {
    // A log longer than its box, then the page opened again: the backlog comes in as the page is laid out.
    const input = page.getByRole('textbox', { name: 'Console command' });
    for (let i = 0; i < 3; i += 1) {
      await input.fill('help');
      await input.press('Enter');
    }
    await waitFor(async () => (await page.locator('#log .line.input', { hasText: '> help' }).count()) >= 3, { what: 'three helps' });
    const reopened = await browser.newPage({ viewport: { width: 1280, height: 720 } });
    try {
      // Whether the log's newest line lies within the log's box, and how far it is scrolled.
      const newest = () => reopened.evaluate(() => {
        const log = document.getElementById('log');
        const lines = log.querySelectorAll('.line');
        const box = log.getBoundingClientRect();
        const last = lines[lines.length - 1]?.getBoundingClientRect();
        return { shown: !!last && last.bottom <= box.bottom + 1 && last.top >= box.top - 1, top: log.scrollTop, text: lines[lines.length - 1]?.textContent };
      });
      const ask = async (line, answer) => {
        const box = reopened.getByRole('textbox', { name: 'Console command' });
        await box.fill(line);
        await box.press('Enter');
        await waitFor(async () => (await newest()).text?.startsWith(answer), { what: `the answer to ${line}` });
        await new Promise((resolve) => setTimeout(resolve, 300));  // the page lays out what came
        return newest();
      };
      await reopened.goto(host.url);
      await reopened.getByRole('tab', { name: 'GRAPHS' }).waitFor();
      await waitFor(async () => (await reopened.locator('#log .line.input', { hasText: '> help' }).count()) >= 3, { what: 'the backlog' });
      await new Promise((resolve) => setTimeout(resolve, 500));
      assert.ok((await newest()).shown, 'the newest line of the backlog is shown');
      assert.ok((await ask('Graph_Top', 'Graph_Top = ')).shown, 'the answer is shown');

      // Scrolled up to read: an answer leaves the view where it is; back at the bottom, it follows again.
      await reopened.locator('#log').evaluate((log) => { log.scrollTop = 0; });
      const reading = await ask('Graph_Left', 'Graph_Left = ');
      assert.equal(reading.top, 0, 'the view stays where the person scrolled');
      await reopened.locator('#log').evaluate((log) => { log.scrollTop = log.scrollHeight; });
      assert.ok((await ask('Graph_Width', 'Graph_Width = ')).shown, 'the answer is shown again');
    } finally {
      await reopened.close();
    }
  });

  it('completes the console line with Tab through the host, listing the candidates when there are several', async () => {
    const input = page.getByRole('textbox', { name: 'Console command' });
    const tab = async (text) => {
      const before = await page.evaluate(() => window.trendoraLive.completions);
      await input.fill(text);
      await input.press('Tab');
      await waitFor(async () => (await page.evaluate(() => window.trendoraLive.completions)) > before, { what: `the completion of "${text}"` });
      return input.inputValue();
    };
    // Several: what they share goes in (in the names' own case) and they are listed in the log.
    assert.equal(await tab('graph_maxv'), 'Graph_MaxVal ');
    assert.equal(await tab('graph_max'), 'Graph_Max');
    const listed = await page.locator('#log .candidates').last().innerText();
    assert.equal(listed, 'Graph_MaxSteps  Graph_MaxVal');
    // After a command's name, its own arguments: a page title, quoted as the console reads it.
    assert.equal(await tab('settings_press "tren'), 'settings_press "Trendora Examples" ');
    // The cursor stays in the input, and the text after it is kept.
    assert.equal(await page.evaluate(() => document.activeElement.id), 'console-input');
    await input.fill('plugin unl; GRAPHTEST 1');
    await input.evaluate((node) => node.setSelectionRange(10, 10));
    const before = await page.evaluate(() => window.trendoraLive.completions);
    await input.press('Tab');
    await waitFor(async () => (await page.evaluate(() => window.trendoraLive.completions)) > before, { what: 'the completion in the middle' });
    assert.equal(await input.inputValue(), 'plugin unload ; GRAPHTEST 1');
    await input.fill('');
  });

  it('refuses state-changing requests without the token or from another origin', async () => {
    const graphTop = await cvar(page, 'Graph_Top');
    const post = (headers, line = 'Graph_Top 3') => send(host.origin, {
      method: 'POST', path: '/api/command', headers: { ...formHeaders, ...headers }, body: `line=${encodeURIComponent(line)}`,
    });
    assert.equal((await post({})).status, 403, 'no token');
    assert.equal((await post({ 'X-Trendora-Token': 'f'.repeat(32) })).status, 403, 'wrong token');
    assert.equal((await post({ 'X-Trendora-Token': host.token, Origin: 'http://evil.example' })).status, 403, 'other origin');
    assert.equal((await send(host.origin, { path: '/api/command' })).status, 405, 'GET of a POST route');
    assert.equal((await send(host.origin, { path: '/events' })).status, 403, 'event stream without the token');

    // A page of another origin (localhost is not 127.0.0.1) cannot post even with the token.
    const other = await browser.newPage();
    await other.goto(`http://localhost:${host.port}/?token=${host.token}`);
    const outcome = await other.evaluate(async ([target, token]) => {
      try {
        const response = await fetch(`${target}/api/command`, {
          method: 'POST', headers: { 'X-Trendora-Token': token }, body: new URLSearchParams({ line: 'Graph_Top 3' }),
        });
        return `status ${response.status}`;
      } catch (error) {
        return `refused: ${error.name}`;
      }
    }, [host.origin, host.token]);
    await other.close();
    assert.match(outcome, /^refused/);

    // A request that passes goes through, so the refusals above were not for another reason.
    assert.equal((await post({ 'X-Trendora-Token': host.token, Origin: host.origin }, 'Graph_Left 7')).status, 202);
    await waitFor(async () => (await cvar(page, 'Graph_Left')) === '7', { what: 'Graph_Left at 7' });
    assert.equal(await cvar(page, 'Graph_Top'), graphTop, 'no refused request ran');
  });

  it('ends the host with exit code 0 when quit is typed in the page', async () => {
    const input = page.getByRole('textbox', { name: 'Console command' });
    await input.fill('quit');
    await input.press('Enter');
    const { code } = await host.exited;
    assert.equal(code, 0);
    await waitFor(async () => (await page.locator('#status').innerText()) === 'host stopped', { what: '"host stopped"' });
    assert.equal(await page.evaluate(() => window.trendoraLive.connected), false);
    // It stays so: the page closed its stream, which the browser never retries.
    await waitFor(() => page.evaluate(() => window.trendoraLive.streamState === 'closed'), { what: 'the stream closed' });
    assert.equal(await page.locator('#status').innerText(), 'host stopped');
  });
});

describe('live view server process', () => {
  it('refuses a second host on a used port with exit code 2; a host started after takes the port', async () => {
    const first = await startHost();
    const address = `127.0.0.1:${first.port}`;
    let browser;
    try {
      const second = await runHost(['--serve', address]);
      assert.equal(second.code, 2);
      assert.match(second.stderr, new RegExp(`^--serve ${address}: address already in use$`, 'm'));

      // A page of the first host is open while it stops; a host restarted on the port serves the page
      // with its own new token.
      browser = await launchBrowser();
      const page = await browser.newPage();
      await page.goto(first.url);
      await waitFor(() => page.evaluate(() => window.trendoraLive.connected), { what: 'the page connected' });
      await first.stop();
      await waitFor(async () => (await page.locator('#status').innerText()) === 'host stopped', { what: '"host stopped"' });
      const restarted = await startHost({ serve: address });
      try {
        assert.notEqual(restarted.token, first.token);
        await page.goto(restarted.url);
        await waitFor(() => page.evaluate(() => window.trendoraLive.connected), { what: 'the page connected again' });
      } finally {
        await restarted.stop();
      }
    } finally {
      await browser?.close();
      await first.stop();
    }
  });

  it('says Ctrl-C stops it without a terminal, and stops cleanly with exit code 0 on SIGINT', async () => {
    const host = await startHost();
    try {
      assert.match(host.output.stdout, /^To stop: .*Ctrl-C/m);
      // An open event stream does not hold the server up.
      const stream = await fetch(`${host.origin}/events?token=${host.token}`);
      assert.equal(stream.status, 200);
      host.child.kill('SIGINT');
      const { code } = await host.exited;
      assert.equal(code, 0);
      await stream.body?.cancel().catch(() => {});
    } finally {
      await host.stop();
    }
  });
});

// A recorded match beside the project, as CI lays it out (never at a path of one machine).
const MATCH = join(dirname(fileURLToPath(import.meta.url)), '..', '..', '..', 'shared', 'data', 'ranked-2v2-match.csv');

describe('timeline of a recording', () => {
  it('seeks, pauses and sets the pace through console commands, and sim_time tells where it is', { skip: existsSync(MATCH) ? false : `no recording at ${MATCH}` }, async () => {
    const host = await startHost({ execs: ['--telemetry', MATCH, '--exec', 'plugin load TrendoraExamples'] });
    const browser = await launchBrowser();
    try {
      const page = await browser.newPage({ viewport: { width: 1600, height: 1000 } });
      await page.goto(host.url);
      const timeline = page.getByLabel('Timeline');
      await timeline.waitFor();
      const duration = await page.evaluate(() => window.trendoraLive.session.duration);
      assert.ok(duration > 60, `the recording's length: ${duration}`);
      assert.match(await page.locator('#session-time').innerText(), /^\d+:\d\d\.\d \/ \d+:\d\d\.\d$/);

      // Pause first, so the time stays where the slider put it.
      await page.getByRole('button', { name: 'Pause' }).click();
      await waitFor(() => page.evaluate(() => window.trendoraLive.session.paused), { what: 'paused' });
      // Drag the slider to three quarters of the way.
      const box = await page.getByRole('slider', { name: 'Seek' }).boundingBox();
      await page.mouse.move(box.x + 2, box.y + box.height / 2);
      await page.mouse.down();
      await page.mouse.move(box.x + box.width * 0.75, box.y + box.height / 2, { steps: 5 });
      await page.mouse.up();
      const target = Number(await page.getByRole('slider', { name: 'Seek' }).inputValue());
      assert.ok(Math.abs(target - duration * 0.75) < duration * 0.05, `the slider at ${target} of ${duration}`);
      await waitFor(async () => (await page.locator('#log').innerText()).includes(`> sim_seek ${target.toFixed(1)}`),
        { what: 'the seek in the console' });

      const input = page.getByRole('textbox', { name: 'Console command' });
      await input.fill('sim_time');
      await input.press('Enter');
      const line = await waitFor(async () => (await page.locator('#log').innerText()).match(/^time (\S+) clock/m), { what: 'sim_time\'s answer' });
      assert.ok(Math.abs(Number(line[1]) - target) < 0.5, `sim_time says ${line[0]} after seeking to ${target}`);

      await page.getByRole('combobox', { name: 'Speed' }).selectOption('2');
      await waitFor(() => page.evaluate(() => window.trendoraLive.session.speed === 2), { what: 'the pace at 2' });
      await page.getByRole('button', { name: 'Play' }).click();
      await waitFor(() => page.evaluate(() => !window.trendoraLive.session.paused), { what: 'playing again' });
      const log = await page.locator('#log').innerText();
      assert.ok(log.includes('> sim_pause 1') && log.includes('> sim_speed 2') && log.includes('> sim_pause 0'), log.slice(-500));
    } finally {
      await browser.close();
      await host.stop();
    }
  });
});
