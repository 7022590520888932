// What the browser tests share: a trendora-host --serve in a temporary host folder, Debian's
// Chromium driven by playwright-core, and small waiting and request helpers.
import { spawn } from 'node:child_process';
import { mkdtemp, mkdir, readdir, rm, symlink } from 'node:fs/promises';
import { request } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

const hostProgram = process.env.TRENDORA_HOST;
const buildHome = process.env.TRENDORA_HOME;
const browserProgram = process.env.TRENDORA_CHROMIUM ?? '/usr/bin/chromium';

if (!hostProgram || !buildHome) {
  throw new Error('set TRENDORA_HOST (the built trendora-host) and TRENDORA_HOME (the build\'s host folder)');
}

// A fresh host folder: the built plug-ins linked in, an empty settings folder.
async function makeHome() {
  const home = await mkdtemp(join(tmpdir(), 'trendora-browser-'));
  await mkdir(join(home, 'plugins', 'settings'), { recursive: true });
  for (const file of await readdir(join(buildHome, 'plugins'))) {
    if (file.endsWith('.so')) await symlink(join(buildHome, 'plugins', file), join(home, 'plugins', file));
  }
  return home;
}

// Starts trendora-host --serve on a free loopback port (port 0: the system picks one, and the host
// prints the address it got), or on `serve`, with both plug-ins loaded.
export async function startHost({ startupMs = 30000, serve = '127.0.0.1:0', execs = null } = {}) {
  const home = await makeHome();
  const child = spawn(hostProgram, [
    '--home', home,
    ...(execs ?? ['--exec', 'plugin load Trendora', '--exec', 'plugin load TrendoraExamples']),
    '--serve', serve,
  ], { stdio: ['pipe', 'pipe', 'pipe'] });
  const output = { stdout: '', stderr: '' };
  child.stdout.setEncoding('utf8').on('data', (text) => { output.stdout += text; });
  child.stderr.setEncoding('utf8').on('data', (text) => { output.stderr += text; });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));

  const url = await waitFor(() => output.stdout.match(/^Live view: (\S+)$/m)?.[1], {
    timeoutMs: startupMs,
    what: () => `the live view address; output so far:\n${output.stdout}\n${output.stderr}`,
  });
  const address = new URL(url);
  return {
    url,
    origin: address.origin,
    port: Number(address.port),
    token: address.searchParams.get('token'),
    child,
    output,
    exited,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
      await exited;
      await rm(home, { recursive: true, force: true });
    },
  };
}

export function launchBrowser() {
  return chromium.launch({
    executablePath: browserProgram,
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--no-first-run',
    ],
  });
}

// Polls until `probe` gives something truthy and returns it; fails after the timeout.
export async function waitFor(probe, { timeoutMs = 15000, intervalMs = 50, what = 'a condition' } = {}) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > deadline) {
      throw new Error(`timed out waiting for ${typeof what === 'function' ? what() : what}`);
    }
    await new Promise((resolve) => setTimeout(resolve, intervalMs));
  }
}

// A raw HTTP request, so that any header (Origin included) goes out as written.
export function send(base, { method = 'GET', path = '/', headers = {}, body } = {}) {
  return new Promise((resolve, reject) => {
    const target = new URL(path, base);
    const outgoing = request(target, { method, headers }, (response) => {
      let text = '';
      response.setEncoding('utf8');
      response.on('data', (chunk) => { text += chunk; });
      response.on('end', () => resolve({ status: response.statusCode, headers: response.headers, body: text }));
    });
    outgoing.on('error', reject);
    if (body !== undefined) outgoing.end(body);
    else outgoing.end();
  });
}

export const formHeaders = { 'Content-Type': 'application/x-www-form-urlencoded' };

// Runs trendora-host with the arguments in a fresh host folder until it ends: {code, stdout, stderr}.
export async function runHost(args, { timeoutMs = 30000 } = {}) {
  const home = await makeHome();
  try {
    const child = spawn(hostProgram, ['--home', home, ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
    const output = { stdout: '', stderr: '' };
    child.stdout.setEncoding('utf8').on('data', (text) => { output.stdout += text; });
    child.stderr.setEncoding('utf8').on('data', (text) => { output.stderr += text; });
    const timer = setTimeout(() => child.kill('SIGTERM'), timeoutMs);
    const code = await new Promise((resolve) => child.on('exit', (exitCode) => resolve(exitCode)));
    clearTimeout(timer);
    return { code, ...output };
  } finally {
    await rm(home, { recursive: true, force: true });
  }
}
