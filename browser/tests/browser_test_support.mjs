// What the page tests and the page benchmark share: where Chromium is, how
// it is started on a machine without a network, and starting the program.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

export function chromiumPath() {
  if (process.env.MORVALE_CHROMIUM) return process.env.MORVALE_CHROMIUM;
  try {
    return execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim() || '/usr/bin/chromium';
  } catch (ignored) {
    return '/usr/bin/chromium';
  }
}

// This machine's network is closed: Chromium must not try to reach it.
export const CHROMIUM_ARGS = ['--disable-background-networking', '--disable-component-update',
  '--disable-sync', '--no-first-run'];

// Starts the program on `toc`; resolves once it has printed its address.
export function startProgram(command, toc, log) {
  const child = spawn(command[0], [...command.slice(1), '--no-open', toc], {
    stdio: ['ignore', 'pipe', 'pipe'],
    cwd: path.dirname(toc),
  });
  let output = '';
  const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  const address = new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no address printed:\n${output}`)), 60000);
    child.stdout.on('data', (data) => {
      output += data;
      if (log) fs.appendFileSync(log, data);
      const found = /Morvale-TOC-DATA-Browser: (http:\/\/127\.0\.0\.1:(\d+)\/\?code=[0-9a-f]{32})/.exec(output);
      if (found) {
        clearTimeout(timer);
        resolve({ url: found[1], port: Number(found[2]) });
      }
    });
    child.stderr.on('data', (data) => { if (log) fs.appendFileSync(log, data); });
    child.on('exit', (code) => reject(new Error(`the program ended (${code}):\n${output}`)));
  });
  return { child, address, exited, output: () => output };
}

