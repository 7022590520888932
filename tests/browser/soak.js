// A soak of trendora-host --serve with one browser page open (not run by ctest): the recorded match
// of ../shared/data plays with GRAPHTEST 0 drawing, a sim_seek to a random moment goes in every few
// seconds, and the host's resident memory (VmRSS) is printed each minute.
// Usage: TRENDORA_HOST=... TRENDORA_HOME=... node soak.js [--minutes 10] [--every 4]
//        [--seeks page|post|stdin|none] [--sample 60]
// --seeks page types the line into the page's console, post sends it to /api/command as a plain
// client would (no Accept-Encoding), stdin writes it to the host's standard input.
import { access, readFile } from 'node:fs/promises';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { formHeaders, launchBrowser, send, startHost, waitFor } from './support.js';

const options = { minutes: 10, every: 4, seeks: 'page', sample: 60 };
const args = process.argv.slice(2);
for (let i = 0; i < args.length; i += 2) {
  const name = args[i].replace(/^--/, '');
  if (!(name in options) || args[i + 1] === undefined) throw new Error(`unknown or incomplete option ${args[i]}`);
  options[name] = name === 'seeks' ? args[i + 1] : Number(args[i + 1]);
}

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const match = join(root, '..', 'shared', 'data', 'ranked-2v2-match.positions.json');
await access(match).catch(() => {
  console.error(`no recording at ${match}`);
  process.exit(2);
});

async function rss(pid) {
  const status = await readFile(`/proc/${pid}/status`, 'utf8');
  return Number(status.match(/^VmRSS:\s+(\d+) kB/m)[1]);
}

const host = await startHost({
  execs: ['--telemetry', match, '--exec', 'plugin load TrendoraExamples', '--exec', 'sleep 100; GRAPHTEST 0'],
});
const browser = await launchBrowser();
let seeks = 0;
try {
  const page = await browser.newPage({ viewport: { width: 1600, height: 1000 } });
  await page.goto(host.url);
  await waitFor(() => page.evaluate(() => window.trendoraLive.framesDrawn > 10), { what: 'drawn frames' });
  const seek = async () => {
    const line = `sim_seek ${(Math.random() * 400).toFixed(1)}`;
    if (options.seeks === 'page') {
      await page.fill('#console-input', line);
      await page.press('#console-input', 'Enter');
    } else if (options.seeks === 'post') {
      await send(host.origin, {
        method: 'POST',
        path: '/api/command',
        headers: { ...formHeaders, 'X-Trendora-Token': host.token },
        body: new URLSearchParams({ line, source: 'console' }).toString(),
      });
    } else if (options.seeks === 'stdin') {
      host.child.stdin.write(`${line}\n`);
    } else {
      return;
    }
    seeks += 1;
  };
  const start = Date.now();
  const report = async () => {
    const minute = ((Date.now() - start) / 60000).toFixed(1);
    const state = await page.evaluate(() => ({
      connected: window.trendoraLive.connected,
      frames: window.trendoraLive.framesReceived,
    }));
    console.log(`min ${minute} rss ${await rss(host.child.pid)} kB seeks ${seeks} page ${JSON.stringify(state)}`);
  };
  await report();
  let nextSample = start + options.sample * 1000;
  while (Date.now() - start < options.minutes * 60000) {
    await new Promise((resolve) => setTimeout(resolve, options.every * 1000));
    await seek();
    if (Date.now() >= nextSample) {
      nextSample += options.sample * 1000;
      await report();
    }
  }
  await report();
} finally {
  await browser.close();
  await host.stop();
}
