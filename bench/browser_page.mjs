// Times the package browser's page on a TOC of many records, in headless
// Chromium: from the page's request to its first screen of rows, a search
// that opens every folder (the selection of all records and the tree of
// them), and each step of scrolling from the top to the end, as the time
// from setting the scroll position to the drawing of rows all present.
// Prints one line of figures as JSON.
// Usage: node bench/browser_page.mjs PROGRAM TOC STEPS
import { spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import path from 'node:path';

const require = createRequire(new URL('../browser/tests/package.json', import.meta.url));
const { chromium } = require('playwright-core');
const { CHROMIUM_ARGS, chromiumPath, startProgram } = await import('../browser/tests/browser_test_support.mjs');

const [program, toc, stepsText] = process.argv.slice(2);
const steps = Number(stepsText || 20);

const started = performance.now();
const run = startProgram([program], toc);
const { url } = await run.address;
const ready = performance.now() - started;
const browser = await chromium.launch({ executablePath: chromiumPath(), headless: true, args: CHROMIUM_ARGS });
const page = await (await browser.newContext({ viewport: { width: 1280, height: 900 } })).newPage();

// Resolves, in the page, once a draw after `draws` has every row in view.
const drawnAfter = `(before) => new Promise((resolve) => {
  const tree = document.querySelector('#tree');
  const check = () => Number(tree.dataset.draws || 0) > before && tree.dataset.complete === '1'
    ? resolve() : requestAnimationFrame(check);
  check();
})`;

const asked = performance.now();
await page.goto(url);
await page.waitForFunction(() => document.querySelector('#tree')?.dataset.complete === '1' &&
                                 document.querySelectorAll('#tree-rows .row').length > 0);
const firstScreen = performance.now() - asked;

const searchStart = performance.now();
const before = Number(await page.getAttribute('#tree', 'data-generation'));
await page.fill('#search', '**');
await page.press('#search', 'Enter');
await page.waitForFunction((b) => Number(document.querySelector('#tree').dataset.generation) !== b &&
                                  document.querySelector('#tree').dataset.complete === '1', before);
const search = performance.now() - searchStart;
const rows = await page.evaluate(async () => (await (await fetch('/api/state')).json()).total);

// The steps: evenly from the top to the very end.
const times = await page.evaluate(async ({ count, waitFor }) => {
  const drawn = eval(waitFor);
  const tree = document.querySelector('#tree');
  const result = [];
  for (let i = 1; i <= count; i++) {
    const draws = Number(tree.dataset.draws);
    const t0 = performance.now();
    tree.scrollTop = i === count ? tree.scrollHeight : (tree.scrollHeight * i) / count;
    await drawn(draws);
    result.push(performance.now() - t0);
  }
  return result;
}, { count: steps, waitFor: drawnAfter });
const lastRow = await page.textContent('#tree-rows .row:last-child .label');

await browser.close();
run.child.kill();
const sorted = [...times].sort((a, b) => a - b);
console.log(JSON.stringify({
  rows,
  ready_ms: Math.round(ready),
  first_screen_ms: Math.round(firstScreen),
  search_ms: Math.round(search),
  step_median_ms: Math.round(sorted[Math.floor(sorted.length / 2)]),
  step_max_ms: Math.round(sorted[sorted.length - 1]),
  last_row: lastRow,
  toc: path.basename(toc),
}));
