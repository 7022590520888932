// A screenshot of the live view's screen beside a PNG of the same frame drawn by the host's image
// output, for looking at them side by side.
// Usage: TRENDORA_HOST=... TRENDORA_HOME=... node compare.js OUTDIR [GRAPHTEST n] [HOST OPTION...]
// Host options (a recording with --telemetry FILE, say) go to both runs. The session is paused
// after three seconds (of a recording: three seconds into it), so both show the same moment.
import { spawnSync } from 'node:child_process';
import { mkdtemp, mkdir, readdir, symlink } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { launchBrowser, startHost, waitFor } from './support.js';

const out = process.argv[2] ?? '/tmp/live-compare';
const example = process.argv[3] ?? '0';
const options = process.argv.slice(4);
const execs = [...options, '--exec', 'plugin load TrendoraExamples', '--exec', `GRAPHTEST ${example}`,
  '--exec', 'sleep 3000; sim_pause 1'];
await mkdir(out, { recursive: true });
const host = await startHost({ execs });
const browser = await launchBrowser();
let frame;
try {
  const page = await browser.newPage({ viewport: { width: 1920, height: 1080 } });
  await page.goto(host.url);
  await page.getByRole('button', { name: 'Full window' }).click();
  await waitFor(() => page.evaluate(() => window.trendoraLive.fontLoaded && window.trendoraLive.drawn?.calls.length > 0 &&
    window.trendoraLive.session?.paused === true && window.trendoraLive.drawnFrame > 200), { what: 'a drawn frame, paused', timeoutMs: 30000 });
  await new Promise((resolve) => setTimeout(resolve, 500));
  frame = await page.evaluate(() => window.trendoraLive.drawnFrame);
  await page.locator('#screen').screenshot({ path: join(out, 'live-view.png') });
  const after = await page.evaluate(() => window.trendoraLive.drawnFrame);
  console.log(`live view: frame ${frame}..${after}`);
} finally {
  await browser.close();
  await host.stop();
}
const home = await mkdtemp(join(tmpdir(), 'trendora-compare-'));
await mkdir(join(home, 'plugins'), { recursive: true });
for (const file of await readdir(join(process.env.TRENDORA_HOME, 'plugins'))) {
  if (file.endsWith('.so')) await symlink(join(process.env.TRENDORA_HOME, 'plugins', file), join(home, 'plugins', file));
}
const picture = join(out, `picture-frame-${frame}.png`);
const run = spawnSync(process.env.TRENDORA_HOST, ['--home', home, ...execs, '--frames', String(frame + 1), '--shot', `${frame}:${picture}`],
  { encoding: 'utf8' });
console.log(run.stdout, run.stderr, `picture: ${picture}`);
