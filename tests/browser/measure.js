// Stream figures of trendora-host --serve with one browser page open, per example: frame bytes and
// frames the page got per second, and the host's CPU time per second (user + system).
// Usage: TRENDORA_HOST=... TRENDORA_HOME=... node measure.js [seconds per example]
import { readFile } from 'node:fs/promises';

import { formHeaders, launchBrowser, send, startHost } from './support.js';

const seconds = Number(process.argv[2] ?? 5);
const ticks = 100; // clock ticks a second of /proc/PID/stat on Linux

async function cpuSeconds(pid) {
  const fields = (await readFile(`/proc/${pid}/stat`, 'utf8')).split(') ')[1].split(' ');
  return (Number(fields[11]) + Number(fields[12])) / ticks; // utime, stime
}

const host = await startHost();
const browser = await launchBrowser();
try {
  const page = await browser.newPage({ viewport: { width: 1600, height: 1000 } });
  await page.goto(host.url);
  const run = (line) => send(host.origin, {
    method: 'POST', path: '/api/command', headers: { ...formHeaders, 'X-Trendora-Token': host.token },
    body: `line=${encodeURIComponent(line)}`,
  });
  const sample = async () => ({
    at: performance.now() / 1000,
    cpu: await cpuSeconds(host.child.pid),
    ...(await page.evaluate(() => ({ bytes: window.trendoraLive.bytesReceived, frames: window.trendoraLive.framesReceived }))),
  });
  console.log('example    KB/s   frames/s  host CPU s/s');
  for (const [n, name] of ['Line', 'Bar', 'Multibar', 'Splitbar'].entries()) {
    await run(`GRAPHTEST ${n}`);
    await new Promise((resolve) => setTimeout(resolve, 4000)); // the graph fills up
    const start = await sample();
    await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
    const end = await sample();
    const time = end.at - start.at;
    console.log(`${name.padEnd(9)} ${((end.bytes - start.bytes) / time / 1000).toFixed(1).padStart(7)} ` +
      `${((end.frames - start.frames) / time).toFixed(1).padStart(9)} ${((end.cpu - start.cpu) / time).toFixed(3).padStart(13)}`);
  }
} finally {
  await browser.close();
  await host.stop();
}
