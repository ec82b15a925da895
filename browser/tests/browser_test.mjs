// The package browser in a real browser: Chromium, headless, driven by
// playwright-core, against the Linux program and (when MORVALE_BROWSER_EXE
// names it) the Windows .exe under Wine. A package of 20,000 resources
// opens and its tree shows them, a search narrows it, a text, a PNG and a
// DDS preview show (the DDS alike on both), a damaged package's check
// lists its defect and links to its record, an extraction writes the
// picked files, and requests without the session, with another Host or
// from another origin are refused. Each step leaves a screenshot.
//
// Settings (environment): MORVALE_BROWSER_PROGRAM, MORVALE_BROWSER_EXE,
// MORVALE_TOOL (makes the packages), MORVALE_SIGNING_KEY, MORVALE_WORK (a
// scratch directory), MORVALE_SCREENSHOTS, MORVALE_CHROMIUM (default: the
// chromium on PATH, else /usr/bin/chromium).
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { after, before, test } from 'node:test';
import { chromium } from 'playwright-core';

import { CHROMIUM_ARGS, chromiumPath, startProgram } from './browser_test_support.mjs';
import { makeFixture, RESOURCES, TEXT } from './fixture.mjs';

const work = process.env.MORVALE_WORK;
const shots = process.env.MORVALE_SCREENSHOTS;
const targets = [{ name: 'linux', command: [process.env.MORVALE_BROWSER_PROGRAM] }];
if (process.env.MORVALE_BROWSER_EXE) {
  targets.push({ name: 'windows', command: ['wine', process.env.MORVALE_BROWSER_EXE] });
}

// A request made by hand, with whatever headers a page elsewhere could send.
function request(port, pathname, headers = {}, method = 'GET') {
  return new Promise((resolve, reject) => {
    const made = http.request({ host: '127.0.0.1', port, path: pathname, method, headers }, (response) => {
      response.resume();
      response.on('end', () => resolve({ status: response.statusCode, headers: response.headers }));
    });
    made.on('error', reject);
    made.end();
  });
}

async function shot(page, target, name) {
  const directory = path.join(shots, target.name);
  fs.mkdirSync(directory, { recursive: true });
  await page.screenshot({ path: path.join(directory, `${name}.png`) });
}

async function treeDrawn(page) {
  await page.waitForSelector('#tree[data-complete="1"]');
}

// Searches and waits for the new tree to be drawn.
async function search(page, patterns) {
  const before = await page.getAttribute('#tree', 'data-generation');
  await page.fill('#search', patterns);
  await page.press('#search', 'Enter');
  await page.waitForFunction((b) => {
    const tree = document.querySelector('#tree');
    return tree.dataset.generation !== b && tree.dataset.complete === '1';
  }, before);
}

const row = (page, name) => page.locator('#tree-rows .row', { has: page.locator('.label', { hasText: new RegExp(`^${name.replace('.', '\\.')}$`) }) });

async function openPackage(page, toc) {
  await page.click('#open-button');
  await page.fill('#opener-toc', toc);
  await page.fill('#opener-data', '');
  await page.click('#opener-open');
  await page.waitForSelector('#opener', { state: 'hidden' });
  await page.waitForFunction((t) => document.querySelector('#package-name').textContent === t, toc);
  await treeDrawn(page);
}

// A copy of the fixture's package in `directory`: its TOC's path.
function copyPackage(directory) {
  fs.rmSync(directory, { recursive: true, force: true });
  fs.mkdirSync(directory, { recursive: true });
  fs.copyFileSync(fixture.toc, path.join(directory, 'pack.toc'));
  fs.copyFileSync(fixture.data, path.join(directory, 'pack.data'));
  return path.join(directory, 'pack.toc');
}

// The same change made by the command line: -U with a listing of `files`
// ({name, bytes, node, flag}) and -R with `removed`, signed as the page signs.
function updateWithTool(toc, listingDirectory, files, removed = []) {
  fs.rmSync(listingDirectory, { recursive: true, force: true });
  const lines = [];
  for (const file of files) {
    const where = path.join(listingDirectory, 'mod', file.name);
    fs.mkdirSync(path.dirname(where), { recursive: true });
    fs.writeFileSync(where, file.bytes);
    lines.push(`0x${file.node.toString(16).padStart(16, '0')},0x${file.flag.toString(16).padStart(2, '0')},${file.name}`);
  }
  const listing = path.join(listingDirectory, 'mod.toc.data.csv');
  fs.writeFileSync(listing, lines.join('\n') + '\n');
  execFileSync(process.env.MORVALE_TOOL, [`-U=${listing}`, ...removed.map((r) => `-R=${r}`), `-T=${toc}`,
    `-D=${toc.replace(/toc$/, 'data')}`, `-S=${process.env.MORVALE_SIGNING_KEY}`], { stdio: 'pipe' });
}

// Drops files ({name, text}) onto the row `onto` of the tree.
async function dropFiles(page, onto, files) {
  const transfer = await page.evaluateHandle((dropped) => {
    const made = new DataTransfer();
    for (const file of dropped) made.items.add(new File([file.text], file.name));
    return made;
  }, files);
  const before = await page.getAttribute('#tree', 'data-generation');
  await onto.dispatchEvent('drop', { dataTransfer: transfer });
  await page.waitForFunction((b) => document.querySelector('#tree').dataset.generation !== b &&
                                    !document.querySelector('#changes').hidden, before);
  await treeDrawn(page);
}

// Saves the changes, signed with the test key, and waits for the result.
async function save(page) {
  await page.click('#save-button');
  await page.fill('#saver-signing-key', process.env.MORVALE_SIGNING_KEY);
  await page.click('#saver-save');
  // Saved, the changes go and the tree shows the package as it now is.
  await page.waitForFunction(() => (/^Saved/.test(document.querySelector('#job-title').textContent) &&
                                     document.querySelector('#changes').hidden) ||
                                    /^The package was not changed/.test(document.querySelector('#job-title').textContent),
                             null, { timeout: 120000 });
  assert.match(await page.textContent('#job-title'), /^Saved/, await page.textContent('#job-result'));
}

let browser;
let fixture;
const ddsDigests = {};

before(async () => {
  fixture = makeFixture(path.join(work, 'fixture'), process.env.MORVALE_TOOL, process.env.MORVALE_SIGNING_KEY);
  browser = await chromium.launch({ executablePath: chromiumPath(), headless: true, args: CHROMIUM_ARGS });
});

after(async () => {
  await browser?.close();
});

for (const target of targets) {
  test(`the page against the ${target.name} program`, { timeout: 300000 }, async (t) => {
    const program = startProgram(target.command, fixture.toc, path.join(work, `${target.name}.log`));
    const { url, port } = await program.address;
    const origin = `http://127.0.0.1:${port}`;
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    const page = await context.newPage();
    try {
      await t.test('the address is refused without its code or with another Host', async () => {
        assert.equal((await request(port, '/')).status, 403);
        assert.equal((await request(port, '/api/state')).status, 403);
        const code = url.slice(url.indexOf('/?'));
        // The code itself, but with a Host that is not the loopback address
        // and port (a page of another site whose name points here): refused,
        // and the code is not spent.
        assert.equal((await request(port, code, { Host: `localhost:${port}` })).status, 403);
        assert.equal((await request(port, code, { Host: `127.0.0.1:${port}`, 'Sec-Fetch-Site': 'cross-site' })).status, 403);
      });

      await t.test(`a package of ${RESOURCES} resources opens and its tree shows them`, async () => {
        const response = await page.goto(url);
        assert.equal(response.status(), 200);
        assert.equal(new URL(page.url()).search, '', 'the code leaves the address');
        await treeDrawn(page);
        await page.waitForFunction((n) => document.querySelector('#search-count').textContent === `${n.toLocaleString()} records`, RESOURCES);
        assert.deepEqual(await page.locator('#tree-rows .row .label').allTextContents(), ['docs', 'textures', 'ui']);
        const cookies = await context.cookies();
        assert.equal(cookies.length, 1);
        assert.equal(cookies[0].httpOnly, true);
        assert.equal(cookies[0].sameSite, 'Strict');
        await row(page, 'textures').locator('.twisty').click();
        await page.waitForFunction(() => document.querySelectorAll('#tree-rows .row').length > 30);
        await treeDrawn(page);
        assert.equal(await row(page, 'set00').count(), 1);
        await shot(page, target, '01-tree');
      });

      await t.test('every row of a search that shows them all can be scrolled to', async () => {
        await search(page, 'textures/**');
        assert.match(await page.textContent('#search-count'), /19,997 of 20,000 records match/);
        await page.$eval('#tree', (tree) => { tree.scrollTop = tree.scrollHeight; });
        await page.waitForFunction(() => document.querySelector('#tree-rows .row:last-child .label')?.textContent === 'tex9999.bin');
        await treeDrawn(page);
        await shot(page, target, '02-scrolled-to-the-end');
      });

      await t.test('a search narrows the tree', async () => {
        await search(page, 'docs/** **.png');
        assert.match(await page.textContent('#search-count'), /^2 of 20,000 records match$/);
        assert.deepEqual(await page.locator('#tree-rows .row .label').allTextContents(), ['docs', 'readme.txt', 'ui', 'logo.png']);
        await shot(page, target, '03-search');
      });

      await t.test('a text preview shows', async () => {
        await row(page, 'readme.txt').click();
        await page.waitForSelector('#preview pre.text');
        assert.equal(await page.textContent('#preview pre.text'), TEXT);
        assert.match(await page.textContent('#facts'), /0x00000000000000a1/);
        await shot(page, target, '04-text-preview');
      });

      await t.test('the SHA-256 on request is the one sha256sum gives', async () => {
        await page.click('#digest-button');
        await page.waitForSelector('#facts .sha256');
        assert.equal(await page.textContent('#facts .sha256'), crypto.createHash('sha256').update(TEXT).digest('hex'));
        await shot(page, target, '04b-sha256');
      });

      await t.test('a PNG preview shows', async () => {
        await row(page, 'logo.png').click();
        await page.waitForFunction(() => document.querySelector('#preview img')?.complete &&
                                         document.querySelector('#preview img').naturalWidth === 48);
        await shot(page, target, '05-png-preview');
      });

      await t.test('a DDS texture shows its header and picture', async () => {
        await search(page, '**.dds');
        await row(page, 'bc1.dds').click();
        await page.waitForSelector('#preview canvas');
        assert.match(await page.textContent('#preview .dds-facts'), /BC1 \(DXT1\).*8 x 8.*1/s);
        ddsDigests[target.name] = await page.evaluate(async () => {
          const bytes = await (await fetch('/api/dds-pixels?ordinal=3')).arrayBuffer();
          const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
          return Array.from(digest, (b) => b.toString(16).padStart(2, '0')).join('');
        });
        if (ddsDigests.linux && target.name !== 'linux') assert.equal(ddsDigests[target.name], ddsDigests.linux);
        await shot(page, target, '06-dds-preview');
      });

      await t.test("a damaged package's check lists its defect, linked to its record", async () => {
        await openPackage(page, fixture.damagedToc);
        await page.click('#check-button');
        await page.click('#checker button[type=submit]');
        await page.waitForFunction(() => document.querySelector('#job-title').textContent.startsWith('Checked'), null, { timeout: 120000 });
        assert.equal(await page.textContent('#job-title'), 'Checked: 1 defect.');
        const defects = page.locator('#job-result ul.defects li');
        assert.equal(await defects.count(), 1);
        assert.match(await defects.first().textContent(), /HashTypeA|digest/i);
        await defects.first().locator('button.link').click();
        await page.waitForSelector('#tree-rows .row.chosen.marked');
        assert.equal(await page.locator('#tree-rows .row.chosen .label').textContent(), 'readme.txt');
        await page.waitForSelector('#preview pre');
        await shot(page, target, '07-check-defect');
      });

      await t.test('an extraction writes the picked files', async () => {
        await openPackage(page, fixture.toc);
        await search(page, 'docs/** ui/**');
        await row(page, 'docs').click();
        await row(page, 'logo.png').click({ modifiers: ['Control'] });
        const parent = path.join(work, `extract-${target.name}`);
        fs.rmSync(parent, { recursive: true, force: true });
        fs.mkdirSync(path.join(parent, 'picked'), { recursive: true });
        await page.click('#extract-selected');
        await page.fill('#chooser-path', parent);
        await page.click('#chooser-go');
        await page.locator('#chooser-list li.dir', { hasText: 'picked' }).click();
        await page.waitForFunction(() => /picked$/.test(document.querySelector('#chooser-path').value));
        await shot(page, target, '08-chooser');
        await page.click('#chooser-choose');
        await page.waitForFunction(() => document.querySelector('#job-title').textContent.startsWith('Extracted'), null, { timeout: 120000 });
        assert.match(await page.textContent('#job-title'), /^Extracted: 2 files into /);
        const written = path.join(parent, 'picked', 'pack');
        assert.equal(fs.readFileSync(path.join(written, 'docs', 'readme.txt'), 'utf8'), TEXT);
        assert.deepEqual(fs.readFileSync(path.join(written, 'ui', 'logo.png')), fs.readFileSync(path.join(fixture.source, 'ui', 'logo.png')));
        assert.equal(fs.existsSync(path.join(written, 'ui', 'bc1.dds')), false);
        assert.equal(fs.existsSync(path.join(parent, 'picked', 'pack.toc.data.csv')), false);
        await shot(page, target, '09-extracted');
      });

      await t.test('requests without the session, with another Host or from another origin are refused', async () => {
        const [cookie] = await context.cookies();
        const session = `${cookie.name}=${cookie.value}`;
        const own = await request(port, '/api/state', { Cookie: session });
        assert.equal(own.status, 200);
        assert.equal((await request(port, '/api/state', { Cookie: session, Host: `localhost:${port}` })).status, 403);
        assert.equal((await request(port, '/api/state', { Cookie: session, Origin: 'http://attacker.example' })).status, 403);
        assert.equal((await request(port, '/api/state', { Cookie: 'morvale_session_1=0' })).status, 403);
        for (const [name] of Object.entries(own.headers)) assert.doesNotMatch(name, /^access-control-/);
        assert.match(own.headers['content-security-policy'], /default-src 'none'/);
        const pageAnswer = await request(port, '/', { Cookie: session });
        assert.match(pageAnswer.headers['content-security-policy'], /script-src 'self'/);

        // A page of another origin in the same browser (another port of
        // 127.0.0.1: the same site, so the cookie goes along) that reads
        // the package's state and asks for a search of its own.
        const other = http.createServer((_, response) => {
          response.setHeader('Content-Type', 'text/html');
          response.end(`<!doctype html><title>elsewhere</title><p>Another site</p><script>
            fetch('${origin}/api/state', { credentials: 'include' }).catch(() => {});
            fetch('${origin}/api/search', { method: 'POST', mode: 'no-cors', credentials: 'include',
              body: new URLSearchParams({ pattern: 'nothing/**' }) }).catch(() => {});
          </script>`);
        });
        await new Promise((resolve) => other.listen(0, '127.0.0.1', resolve));
        // The browser shows that page neither answer (they are of another
        // origin); its own record of the network has what the program said.
        const elsewhere = await context.newPage();
        const network = await context.newCDPSession(elsewhere);
        await network.send('Network.enable');
        const urls = new Map();
        const answers = [];
        network.on('Network.requestWillBeSent', (event) => urls.set(event.requestId, event.request.url));
        network.on('Network.responseReceivedExtraInfo', (event) => {
          answers.push({ id: event.requestId, status: event.statusCode, headers: event.headers });
        });
        await elsewhere.goto(`http://127.0.0.1:${other.address().port}/`);
        await elsewhere.waitForFunction(() => performance.getEntriesByType('resource').length >= 2);
        await elsewhere.waitForTimeout(500);
        await shot(elsewhere, target, '10-another-origin');
        await elsewhere.close();
        other.close();
        const ours = answers.map((a) => ({ ...a, url: urls.get(a.id) || '' }))
          .filter((a) => a.url.startsWith(origin))
          .map((a) => [a.url.slice(origin.length), a.status, Object.keys(a.headers).filter((h) => /^access-control-/i.test(h))]);
        ours.sort();
        assert.deepEqual(ours, [['/api/search', 403, []], ['/api/state', 403, []]]);
        // Neither did anything: the search is the page's own.
        const state = await (await page.request.get(`${origin}/api/state`)).json();
        assert.deepEqual(state.patterns, ['docs/**', 'ui/**']);
        // A browser without the cookie gets nothing either.
        const stranger = await browser.newContext();
        const strangerPage = await stranger.newPage();
        assert.equal((await strangerPage.goto(`${origin}/`)).status(), 403);
        assert.equal((await strangerPage.goto(url)).status(), 403, 'the code was spent');
        await shot(strangerPage, target, '11-no-session');
        await stranger.close();
        // The package shown is still the one the page opened.
        await page.reload();
        await page.waitForFunction((t) => document.querySelector('#package-name').textContent === t, fixture.toc);
      });

      await t.test('a comparison highlights the changed name and lists the changes', async () => {
        await openPackage(page, fixture.toc);
        await page.click('#compare-button');
        await page.fill('#comparer-toc', fixture.changedToc);
        await page.click('#comparer-compare');
        await page.waitForFunction(() => document.querySelector('#job-title').textContent.startsWith('Compared'), null, { timeout: 120000 });
        assert.equal(await page.textContent('#job-title'), `Compared with ${fixture.changedToc}: 2 changes.`);
        const changes = page.locator('#job-result ul.changes li');
        assert.deepEqual(await changes.allTextContents(), ['changeddocs/readme.txt', 'addeddocs/extra.txt']);
        await page.waitForFunction(() => !document.querySelector('#overlay-note').hidden);
        assert.equal(await page.textContent('#overlay-text'), `Compared with ${fixture.changedToc}`);
        // The folder holds both, the changed name marked as changed and the
        // other package's record beside it as added.
        await changes.first().locator('button.link').click();
        await page.waitForSelector('#tree-rows .row.chosen.mark-changed');
        assert.equal(await page.locator('#tree-rows .row.chosen .label').textContent(), 'readme.txt');
        assert.match(await row(page, 'extra.txt').getAttribute('class'), /\bextra marked mark-added\b/);
        assert.equal(await row(page, 'docs').locator('.offset').textContent(), '2 rec.');
        await shot(page, target, '09b-compare');
        await row(page, 'extra.txt').click();
        await page.waitForFunction(() => /that this package lacks/.test(document.querySelector('#preview').textContent));
        await page.click('#overlay-clear');
        await page.waitForSelector('#overlay-note', { state: 'hidden' });
        await treeDrawn(page);
        assert.equal(await row(page, 'extra.txt').count(), 0);
        await page.click('#job-close');
      });

      await t.test('a file dropped onto a record and saved gives the bytes -U gives', async () => {
        const toc = copyPackage(path.join(work, `save-${target.name}`));
        const cliToc = copyPackage(path.join(work, `save-${target.name}-cli`));
        const replacement = 'The readme, replaced by a dropped file.\n';
        await openPackage(page, toc);
        await search(page, 'docs/**');
        await dropFiles(page, row(page, 'readme.txt'), [{ name: 'readme.txt', text: replacement }]);
        assert.equal(await page.textContent('#changes-count'), '1 change');
        assert.match(await row(page, 'readme.txt').getAttribute('class'), /mark-replacing/);
        await shot(page, target, '12-replaced-not-saved');
        await save(page);
        assert.equal(await page.textContent('#job-title'), 'Saved: 20,000 records written (1 replaced, 0 added, 0 removed).');
        updateWithTool(cliToc, path.join(work, `update-${target.name}`),
                       [{ name: 'docs/readme.txt', bytes: replacement, node: 0xa1, flag: 1 }]);
        assert.deepEqual(fs.readFileSync(toc), fs.readFileSync(cliToc), 'the TOC files');
        assert.deepEqual(fs.readFileSync(toc.replace(/toc$/, 'data')), fs.readFileSync(cliToc.replace(/toc$/, 'data')), 'the DATA files');
        // The tree shows the package saved: its readme is the new one.
        await search(page, 'docs/**');
        await row(page, 'readme.txt').click();
        await page.waitForSelector('#preview pre.text');
        assert.equal(await page.textContent('#preview pre.text'), replacement);
        await shot(page, target, '13-replaced-saved');
      });

      await t.test('a file dropped into a folder is added, a record removed, as -U and -R do', async () => {
        const toc = path.join(work, `save-${target.name}`, 'pack.toc');
        const cliToc = path.join(work, `save-${target.name}-cli`, 'pack.toc');
        await search(page, 'ui/**');
        await dropFiles(page, row(page, 'ui'), [{ name: 'added.txt', text: 'Added by a drop.\n' }]);
        assert.match(await row(page, 'added.txt').getAttribute('class'), /\bextra marked mark-adding\b/);
        await row(page, 'logo.png').click();
        await page.click('#remove-button');
        await page.waitForFunction(() => document.querySelector('#changes-count').textContent === '2 changes');
        await treeDrawn(page);
        assert.match(await row(page, 'logo.png').getAttribute('class'), /mark-removing/);
        await shot(page, target, '14-added-and-removed-not-saved');
        await save(page);
        assert.equal(await page.textContent('#job-title'), 'Saved: 20,000 records written (0 replaced, 1 added, 1 removed).');
        updateWithTool(cliToc, path.join(work, `update-${target.name}`),
                       [{ name: 'ui/added.txt', bytes: 'Added by a drop.\n', node: 0, flag: 0 }], ['ui/logo.png']);
        assert.deepEqual(fs.readFileSync(toc), fs.readFileSync(cliToc), 'the TOC files');
        assert.deepEqual(fs.readFileSync(toc.replace(/toc$/, 'data')), fs.readFileSync(cliToc.replace(/toc$/, 'data')), 'the DATA files');
        await search(page, 'ui/**');
        assert.deepEqual(await page.locator('#tree-rows .row .label').allTextContents(), ['ui', 'added.txt', 'bc1.dds']);
        assert.doesNotMatch(await row(page, 'added.txt').getAttribute('class'), /extra|marked/);
        await shot(page, target, '15-added-and-removed-saved');
        await page.click('#job-close');
      });

      await t.test('the program ends once the page is closed', async () => {
        await page.close();
        const code = await Promise.race([program.exited, new Promise((resolve) => setTimeout(() => resolve('still running'), 30000))]);
        assert.equal(code, 0, program.output());
        assert.match(program.output(), /The page was closed: the program ends\./);
      });
    } finally {
      await context.close();
      program.child.kill();
    }
  });
}
