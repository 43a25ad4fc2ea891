// Lists that follow what changes, against mDNS computers and a printer in namespaces
// (tests/e2e/lib/live_lab.sh, answering 0 to 2.5 s after a query): tiles appear one by one
// while the run goes on, with its countdown; the printers screen opened during the warm-up
// lists the printer without a click, and so does Other devices before its scan ends; a computer that starts announcing appears and one that
// says goodbye leaves, without a click; a quiet refresh at most once in 30 s while visible,
// and no request at all while hidden.
'use strict';

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawn } = require('node:child_process');
const H = require('./lib/harness');
const { openPage, dismissWelcome } = require('./lib/flows');

H.assertIsolated();
H.ensureLan();

async function startLab() {
  const lab = await H.startLabScript('live_lab.sh', 'livelab');
  const late = lab.ready.split('\n').find((l) => l.startsWith('late ')).split(' ')[1];
  return {
    // The computer that joins later: its own peer in its namespace, stopped with a goodbye.
    startLate() {
      return spawn('ip', ['netns', 'exec', late, 'python3', path.join(__dirname, 'lib', 'mdns_peer.py'), 'Late', '192.168.77.44', '0', '300'],
        { stdio: 'ignore' });
    },
    stop: lab.stop,
  };
}

// Requests the page makes to the program, by path and query.
function recordRequests(page) {
  const seen = [];
  page.on('request', (r) => {
    const u = new URL(r.url());
    if (u.pathname.startsWith('/api/')) seen.push({ path: u.pathname, query: u.search, at: Date.now() });
  });
  return seen;
}

// Hides or shows the page as a minimised window does.
async function setHidden(page, hidden) {
  await page.evaluate((h) => {
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => h });
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (h ? 'hidden' : 'visible') });
    document.dispatchEvent(new Event('visibilitychange'));
  }, hidden);
}

// A program just started, its page open in English past the welcome dialog; both end after fn.
async function withFreshPage(fn) {
  const app = await H.startApp({ lang: 'en' });
  const b = await openPage(app, { locale: 'en-US' });
  try {
    await dismissWelcome(b.page, 'en');
    await fn(b.page);
  } finally {
    await b.close();
    await app.stop();
  }
}

describe('live lists', () => {
  let lab;
  before(async () => { lab = await startLab(); });
  after(async () => { if (lab) await lab.stop(); });

  test('network computers: tiles one by one during the run, joining and leaving hosts, quiet refreshes', () => withFreshPage(async (page) => {
    const reqs = recordRequests(page);
    // What the screen shows, sampled by the page itself: tiles and whether the run goes on.
    await page.evaluate(() => {
      window.vdSamples = [];
      setInterval(() => {
        window.vdSamples.push({ n: document.querySelectorAll('#netComps .net-tile').length, run: !!document.querySelector('#netRun') });
      }, 50);
    });
    await page.evaluate(() => { location.hash = '#/network'; });
    await page.waitForSelector('#netComps .net-tile');
    await page.waitForFunction(() => document.querySelectorAll('#netComps .net-tile').length === 1 ||
      document.querySelectorAll('#netComps .net-tile').length === 2, null, { timeout: 10000 }).catch(() => {});
    await H.shot(page, 'live-network-midrun');
    await page.waitForFunction(() => document.querySelectorAll('#netComps .net-tile').length === 3 && !document.querySelector('#netRun'),
      null, { timeout: 20000 });
    const samples = await page.evaluate(() => window.vdSamples);
    const during = samples.filter((s) => s.run && s.n > 0).map((s) => s.n);
    assert.ok(during.some((n) => n < 3), 'fewer tiles while the run went on: ' + JSON.stringify(during));
    assert.ok(during.some((n) => n === 3), 'all three before the run ended: ' + JSON.stringify(during));
    for (let i = 1; i < during.length; i++) assert.ok(during[i] >= during[i - 1], 'tiles only added: ' + JSON.stringify(during));
    const names = await page.locator('.net-tile-name').allInnerTexts();
    assert.deepEqual([...names].sort(), ['Middle', 'Quick', 'Slow']);
    // The order of the result: by address.
    assert.deepEqual(names, ['Quick', 'Middle', 'Slow']);
    assert.equal(reqs.filter((r) => r.path === '/api/network/devices' && !r.query.includes('live=1')).length, 0, 'no blocking read');

    // A computer that starts announcing appears within 10 s, without a click.
    const late = lab.startLate();
    try {
      await page.locator('.net-tile-name', { hasText: 'Late' }).waitFor({ timeout: 10000 });
      await H.shot(page, 'live-network-joined');
      // Its goodbye takes it away again within 10 s.
      await H.sleep(500);
      late.kill('SIGTERM');
      await page.locator('.net-tile-name', { hasText: 'Late' }).waitFor({ state: 'detached', timeout: 10000 });
    } finally {
      try { late.kill('SIGKILL'); } catch (e) { /* gone */ }
    }
    await page.waitForFunction(() => !document.querySelector('#netRun'), null, { timeout: 15000 });

    // Idle and visible: at most one quiet refresh in a 31 s window.
    const from = Date.now();
    await H.sleep(31000);
    const quiet = reqs.filter((r) => r.at >= from && r.path === '/api/network/devices' && r.query.includes('refresh=quiet'));
    assert.equal(quiet.length, 1, 'one quiet refresh in 31 s: ' + JSON.stringify(quiet));
    // Hidden: no request at all (the event stream closes too).
    await setHidden(page, true);
    const hiddenFrom = Date.now();
    await H.sleep(31000);
    const hiddenReqs = reqs.filter((r) => r.at >= hiddenFrom && r.path !== '/api/alive');
    assert.deepEqual(hiddenReqs, [], 'nothing asked while hidden');
    // Shown again: read once.
    await setHidden(page, false);
    await H.waitFor(() => reqs.some((r) => r.at >= hiddenFrom && r.path === '/api/network/devices'), 5000, 'a read when shown');
  }));

  test('printers opened during the warm-up list the network printer without a click', () => withFreshPage(async (page) => {
    const reqs = recordRequests(page);
    await page.evaluate(() => { location.hash = '#/printers'; });
    await page.locator('.pr-net', { hasText: 'Lab Printer' }).waitFor({ timeout: 10000 });
    await H.shot(page, 'live-printers-warmup');
    // Never the "none found" text while the run went on.
    assert.equal(await page.locator('#prSearch').count(), 0);
    // The run's redraws share the one slow scanner list: queued one behind another, they
    // held the printer off the screen for many seconds.
    assert.equal(reqs.filter((r) => r.path === '/api/scanners').length, 1, 'one scanner list: ' + JSON.stringify(reqs));
  }));
  test('other devices opened during the warm-up list the printer before the scan ends, without a click', () => withFreshPage(async (page) => {
    const reqs = recordRequests(page);
    await page.evaluate(() => {
      window.vdSamples = [];
      setInterval(() => {
        window.vdSamples.push({
          n: document.querySelectorAll('#thingsArea .thing').length,
          run: !!document.querySelector('#thingsRun'),
          empty: !!document.querySelector('#thingsArea .card'),
        });
      }, 50);
    });
    await page.evaluate(() => { location.hash = '#/things'; });
    await page.locator('.thing-name', { hasText: 'Lab Printer' }).waitFor({ timeout: 10000 });
    if (await page.locator('#thingsRun').count()) await H.shot(page, 'live-things-midrun');
    await page.waitForFunction(() => !document.querySelector('#thingsRun'), null, { timeout: 30000 });
    await H.shot(page, 'live-things-done');
    const samples = await page.evaluate(() => window.vdSamples);
    assert.ok(samples.some((x) => x.run && x.n > 0), 'a tile while the scan went on: ' + JSON.stringify(samples.filter((x) => x.run)));
    assert.ok(!samples.some((x) => x.empty), 'never "none found" during the warm-up');
    // The final list: the printer, and none of the lab's computers.
    const names = await page.locator('.thing-name').allInnerTexts();
    assert.ok(names.includes('Lab Printer'), JSON.stringify(names));
    for (const c of ['Quick', 'Middle', 'Slow']) assert.ok(!names.includes(c), 'no computer tile: ' + JSON.stringify(names));
    assert.equal(reqs.filter((r) => r.path === '/api/things' && !r.query.includes('live=1')).length, 0, 'no blocking read');
    assert.equal(await page.locator('#thingsRefresh').isDisabled(), false);
  }));
});
