// The page's wire module in Node, without a browser: it decodes the frames the C++ encoder wrote
// (tests/data/wire, which web_test keeps equal to what the encoder writes) to the values drawn.
// Needs TRENDORA_PAGE_DIR (the page as the build stages it, wire_codes.js included) and
// TRENDORA_WIRE_DATA; ctest sets both (test page_wire).
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { cpSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { deflateSync } from 'node:zlib';

const pageDir = process.env.TRENDORA_PAGE_DIR;
const dataDir = process.env.TRENDORA_WIRE_DATA;
const golden = (name) => new Uint8Array(readFileSync(join(dataDir, name)));

let wire;
let codes;
let modules;
before(async () => {
  assert.ok(pageDir && dataDir, 'TRENDORA_PAGE_DIR and TRENDORA_WIRE_DATA are set (ctest sets them)');
  // The modules as served, in a folder that Node reads as ES modules.
  modules = mkdtempSync(join(tmpdir(), 'trendora-page-'));
  for (const name of readdirSync(pageDir).filter((file) => file.endsWith('.js'))) {
    cpSync(join(pageDir, name), join(modules, name));
  }
  writeFileSync(join(modules, 'package.json'), '{"type": "module"}\n');
  wire = await import(pathToFileURL(join(modules, 'wire.js')));
  codes = await import(pathToFileURL(join(modules, 'wire_codes.js')));
});
after(() => rmSync(modules, { recursive: true, force: true }));

const CALLS = [
  ['SetColor', 255, 0, 0, 191.25],
  ['SetPosition', -3, 40],
  ['DrawString', 'Hi'],
  ['DrawString', 'Car é', 2, 1.5, true, false],
  ['FillBox', 700, 350],
  ['DrawBox', -20, 10],
  ['DrawLine', 100, 420, 800, 420],
  ['DrawLine', 1, 2, 3, 4, 0.5],
  ['DrawString', 'long line', 1, 1, false, true],
];

describe('the page decodes the frames the host encoded', () => {
  it('a whole frame with every op', () => {
    const frame = wire.decodeFrame(golden('frame_calls.bin'), null);
    assert.deepEqual(frame, { frame: 7, calls: CALLS, scene: [], session: '' });
  });

  it('a change on top of the frame before, and a scene and session on top of that', () => {
    const first = wire.decodeFrame(golden('frame_calls.bin'), null);
    const change = wire.decodeFrame(golden('frame_change.bin'), first);
    const moved = [...CALLS.slice(0, 6), ['DrawLine', 100, 421, 800, 420], CALLS[7]];
    assert.deepEqual(change, { frame: 8, calls: moved, scene: [], session: '' });
    assert.equal(change.calls[0], first.calls[0], 'kept calls are the frame before\'s');
    assert.equal(wire.decodeFrame(golden('frame_change.bin'), null), null, 'a change needs the frame it changes');

    const scened = wire.decodeFrame(golden('frame_scene.bin'), change);
    assert.equal(scened.frame, 9);
    assert.deepEqual(scened.calls, moved);
    const red = [255, 0, 0, 255];
    const blue = [0, 0, 255, 128];
    const white = [255, 255, 255, 255];
    const none = { radius: 0, fill: null, fillTo: null, stroke: null, strokeWidth: 1, fontSize: 0, text: '', centred: false };
    const { Polygon, Polyline, Circle, Text } = codes.SCENE_KIND;
    assert.deepEqual(scened.scene, [
      { ...none, kind: Polygon, points: [[0, 0], [10.5, 0], [10.5, 20.25]], fill: red, fillTo: blue, stroke: white, strokeWidth: 2 },
      { ...none, kind: Polyline, points: [[1, 2], [3.0625, -4]], stroke: blue, strokeWidth: 1.5 },
      { ...none, kind: Circle, points: [[100, 50]], radius: 7.5, fill: white },
      { ...none, kind: Text, points: [[960, 40]], fill: white, fontSize: 27.5, text: '1:23', centred: true },
    ]);
    assert.deepEqual(JSON.parse(scened.session),
      { mode: 'recording', time: 12.5, clock: 83, paused: false, duration: 300, speed: 1 });
  });

  it('refuses cut, padded and unknown bytes', () => {
    const bytes = golden('frame_calls.bin');
    for (let cut = 0; cut < bytes.length; cut += 1) assert.equal(wire.decodeFrame(bytes.subarray(0, cut), null), null, `cut at ${cut}`);
    assert.equal(wire.decodeFrame(new Uint8Array([...bytes, 0]), null), null, 'padded');
    const unknownOp = Uint8Array.from([1, 1, 0, 1, codes.OPS.length, 0, 1]);
    assert.equal(wire.decodeFrame(unknownOp, null), null, 'an op beyond the table');
  });

  it('inflates event data: base64 of the zlib form', async () => {
    const bytes = golden('frame_calls.bin');
    const data = deflateSync(bytes).toString('base64');
    assert.deepEqual(await wire.inflate(data), bytes);
  });
});

describe('the settings pages the host sends use the codes the page knows', () => {
  it('every widget code of a page with each widget has its name', () => {
    const [page] = JSON.parse(readFileSync(join(dataDir, 'pages.json'), 'utf8'));
    const name = Object.fromEntries(Object.entries(codes.WIDGET).map(([key, code]) => [code, key]));
    assert.deepEqual(page.widgets.map(([code, ...fields]) => [name[code], ...fields]), [
      ['Button', 'Reset', 'graph_reset'],
      ['SameRow'],
      ['Checkbox', 'Show', 'graph_on'],
      ['BlankLine'],
      ['IfBegin', 'graph_on'],
      ['FloatSlider', 'Scale', 'graph_scale', '0.5', '4'],
      ['IntSlider', 'Rows', 'graph_rows', '1', '10'],
      ['IfEnd'],
      ['Separator'],
      ['Text', 'Drawn by the host'],
    ]);
  });
});
