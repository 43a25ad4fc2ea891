// The new-version notice and the install progress against the real program and the maker's
// update services played locally over HTTPS (tests/integration/update/services.py: a test
// certificate authority and the maker's host names, put in place inside this namespace
// only). Run by its own CTest entry (e2e_update); the name keeps it out of e2e_page's run.
'use strict';

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawn, execFileSync } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const readline = require('node:readline');
const H = require('./lib/harness');
const { tr, openPage, noKorean } = require('./lib/flows');

H.assertIsolated();

const MANIFEST = '/vandrel/downloads/program/launcher.json';
const NAME = 'Vandrel-2.8.0-x86_64.AppImage';
const status = (page) => page.evaluate(() => fetch('/api/update').then((r) => r.json()));
const sha = (b) => crypto.createHash('sha256').update(b).digest('hex');

let srv;

async function startServices() {
  const dir = H.tmpDir('upd-srv');
  const proc = spawn('python3', [path.join(H.ROOT, 'tests/integration/update/services.py'), dir, '--setup'],
    { stdio: ['ignore', 'pipe', 'inherit'] });
  const rl = readline.createInterface({ input: proc.stdout });
  await new Promise((resolve, reject) => {
    rl.once('line', (l) => (l.trim() === 'ready' ? resolve() : reject(new Error('services: ' + l))));
    proc.once('exit', (c) => reject(new Error('services ended: ' + c)));
  });
  return {
    dir,
    put(name, data) { fs.writeFileSync(path.join(dir, 'files', name), data); },
    offer(version, name, data, ref) {
      const body = { app: 'Vandrel', version, files: { 'linux-x86_64': { file: ref || name, size: data.length, sha256: sha(data) } } };
      fs.writeFileSync(path.join(dir, 'config.json'), JSON.stringify({ manifests: { [MANIFEST]: { status: 200, body } } }));
    },
    async stop() {
      proc.kill();
      await new Promise((r) => (proc.exitCode !== null ? r() : proc.once('exit', r)));
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}

// The binary the tests run, resolved as the program sees itself.
const BINARY = fs.realpathSync(process.env.VD_BINARY || path.join(H.ROOT, 'build/src/app/vandrel'));
// The program's version as CMake generated it beside the build (BUILD/generated/product.json).
const VERSION = JSON.parse(fs.readFileSync(path.join(path.dirname(BINARY), '..', '..', 'generated', 'product.json'), 'utf8')).version;
const DPKG_INFO = '/var/lib/dpkg/info';

// A Debian package of the program, as dpkg keeps it: its file list naming the binary. Put
// over dpkg's own folder in this test run's private mount namespace only.
function packaged() {
  const dir = H.tmpDir('dpkg-info');
  fs.writeFileSync(path.join(dir, 'vandrel.list'), '/.\n/usr\n' + BINARY + '\n');
  execFileSync('mount', ['--bind', dir, DPKG_INFO]);
  return () => { execFileSync('umount', [DPKG_INFO]); fs.rmSync(dir, { recursive: true, force: true }); };
}

// A program whose AppImage lives in a writable folder (with a quote in its name), whose
// xdg-open only records, and whose check service cannot be reached. As the AppImage runtime
// does, APPDIR names the image the program runs from.
async function startUpdatable(lang, opts) {
  opts = opts || {};
  const root = opts.root || H.tmpDir('upd-app');
  const appDir = path.join(root, "it's apps");
  const bin = path.join(root, 'bin');
  fs.mkdirSync(appDir, { recursive: true });
  fs.mkdirSync(bin, { recursive: true });
  const appimage = path.join(appDir, 'Vandrel.AppImage');
  fs.copyFileSync('/bin/true', appimage);
  fs.writeFileSync(path.join(bin, 'xdg-open'), '#!/bin/sh\nprintf "%s\\n" "$1" >> "' + root + '/opened"\n', { mode: 0o755 });
  const env = {
    PATH: bin + ':/usr/sbin:/usr/bin:/sbin:/bin',
    VD_UPDATE_URL: 'https://127.0.0.1:1/api/app/check',
  };
  if (opts.strayAppImage) env.APPIMAGE = appimage;
  else if (!opts.noAppImage) Object.assign(env, { APPIMAGE: appimage, APPDIR: path.dirname(BINARY) });
  const app = await H.startApp({ lang, env, home: opts.home });
  return {
    app, appimage, root,
    opened: () => { try { return fs.readFileSync(path.join(root, 'opened'), 'utf8').split('\n').filter(Boolean); } catch (e) { return []; } },
    async stop(keep) { await app.stop(); if (!keep) fs.rmSync(root, { recursive: true, force: true }); },
  };
}

const notice = (page) => page.locator('.overlay .dlg', { has: page.locator('.update-note') });
const button = (page, lang, ko) => notice(page).locator('.dlg-foot .btn', { hasText: tr(lang, ko) });

async function waitNotice(page) {
  await notice(page).waitFor({ timeout: 15000 });
}

async function closedNote(page) {
  await page.waitForSelector('#closed', { timeout: 20000 });
  return page.locator('#closed p').first().textContent();
}

before(async () => { srv = await startServices(); });
after(async () => { if (srv) await srv.stop(); });

for (const lang of ['en', 'ko']) {
  describe('new-version notice (' + lang + ')', () => {
    test('appears, cannot be dismissed, survives a screen change, installs and restarts', async () => {
      // The new version: a real program, padded so the download takes a few seconds.
      const data = Buffer.concat([fs.readFileSync('/bin/true'), crypto.randomBytes(12 * 1024 * 1024)]);
      srv.put(NAME, data);
      srv.offer('2.8.0', NAME, data, 'https://dl.vandrel.app/slow/' + NAME);
      const u = await startUpdatable(lang);
      const b = await openPage(u.app, { locale: lang === 'en' ? 'en-US' : 'ko-KR' });
      try {
        const { page } = b;
        await waitNotice(page);
        const dlg = notice(page);
        assert.equal(await dlg.locator('.dlg-head').textContent(), tr(lang, '새 버전이 있습니다'));
        const first = await dlg.locator('.update-note p').first().innerHTML();
        assert.equal(first, tr(lang, '반드렐 <b>{0}</b> 버전이 나왔습니다. (지금 버전 {1})', '2.8.0', VERSION));
        assert.match(await dlg.textContent(), new RegExp(tr(lang, '설정한 폴더 공유는 그대로 유지됩니다.').replace(/[.[\]()?]/g, '\\$&')));
        await H.shot(page, 'update-notice-' + lang);
        // The welcome dialog of the first start sits beside it; a screen change closes only that one.
        assert.equal(await page.locator('.overlay').count(), 2);
        await page.keyboard.press('Escape');
        await page.keyboard.press('Escape');
        await page.mouse.click(5, 5);
        await page.evaluate(() => { location.hash = '#/network'; });
        await page.waitForFunction(() => location.hash === '#/network');
        await H.sleep(300);
        assert.equal(await page.locator('.overlay').count(), 1);
        assert.equal(await notice(page).count(), 1);
        await page.keyboard.press('Escape');
        await H.sleep(200);
        assert.equal(await notice(page).count(), 1, 'Escape closed the notice');
        await noKorean(page, lang, 'notice');

        await button(page, lang, '설치').click();
        const label = dlg.locator('.update-label');
        await page.waitForFunction(() => /\d+%/.test((document.querySelector('.update-label') || {}).textContent || '') &&
          !/ 0%/.test(document.querySelector('.update-label').textContent), null, { timeout: 15000 });
        const text = await label.textContent();
        const pct = Number(text.match(/(\d+)%/)[1]);
        assert.ok(pct > 0 && pct < 100, text);
        assert.equal(text, tr(lang, '새 버전을 내려받는 중... {0}%', pct));
        const width = await dlg.locator('.update-bar > span').evaluate((e) => e.style.width);
        assert.match(width, /^\d+%$/);
        assert.ok(await dlg.locator('.dlg-foot .btn.primary .spinner').count() === 1, 'busy while installing');
        await H.shot(page, 'update-progress-' + lang);
        assert.equal(await closedNote(page), tr(lang, '새 버전을 설치하고 있습니다. 잠시 후 반드렐이 다시 실행됩니다.'));
        await H.shot(page, 'update-closed-installing-' + lang);
        const ended = await Promise.race([u.app.exited, H.sleep(10000).then(() => null)]);
        assert.deepEqual(ended, { code: 0, sig: null });
        await H.waitFor(() => fs.readFileSync(u.appimage).equals(data), 15000, 'the AppImage to be replaced');
        assert.deepEqual(u.opened(), [lang === 'en' ? 'https://vandrel.app/en/?from=vandrel' : 'https://vandrel.app/?from=vandrel']);
      } finally {
        await b.close();
        await u.stop();
      }
    });
  });
}

describe('new-version notice, other ways', () => {
  const lang = 'en';

  test('a source build: a notice that closes, names the release page and keeps the program running', async () => {
    const data = fs.readFileSync('/bin/true');
    srv.put(NAME, data);
    srv.offer('2.8.0', NAME, data);
    const u = await startUpdatable(lang, { noAppImage: true });
    const b = await openPage(u.app, { locale: 'en-US', dark: true });
    try {
      const { page } = b;
      await waitNotice(page);
      const text = await notice(page).textContent();
      assert.match(text, /built from source/);
      assert.doesNotMatch(text, /keep using Vandrel|Vandrel will close/);
      await H.shot(page, 'update-notice-source-dark');
      await button(page, lang, '업데이트 내역 보기').click();
      await H.waitFor(() => u.opened().length === 1, 5000, 'the release page to open');
      assert.equal(await notice(page).count(), 1, 'the page button leaves the notice open');
      await button(page, lang, '닫기').click();
      await notice(page).waitFor({ state: 'detached' });
      await page.evaluate(() => { location.hash = '#/network'; });
      await page.waitForFunction(() => location.hash === '#/network');
      assert.ok(u.app.running(), 'the program goes on');
      assert.deepEqual(b.errors, []);
    } finally {
      await b.close();
      await u.stop();
    }
  });

  test('a Debian package: the notice names apt and the package, closes, and waits a day', async () => {
    const data = fs.readFileSync('/bin/true');
    srv.put(NAME, data);
    srv.offer('2.8.0', NAME, data);
    const unmount = packaged();
    const home = H.tmpDir('upd-home');
    const root = H.tmpDir('upd-app');
    // An APPIMAGE left by another program does not make this one an AppImage.
    let u = await startUpdatable(lang, { home, root, strayAppImage: true });
    let b = await openPage(u.app, { locale: 'en-US' });
    try {
      const { page } = b;
      await waitNotice(page);
      const st = await status(page);
      assert.equal(st.update.install, 'package');
      assert.equal(st.update.package, 'vandrel');
      assert.equal(st.update.auto, false);
      assert.equal(await notice(page).locator('.update-cmd').textContent(), 'sudo apt update && sudo apt install --only-upgrade vandrel');
      assert.match(await notice(page).textContent(), /installed on this computer as the vandrel package/);
      await noKorean(page, lang, 'packaged notice');
      await H.sleep(400);  // the dialog's fade
      await H.shot(page, 'update-notice-packaged');
      // Escape closes it, as any dialog that can be closed.
      await page.keyboard.press('Escape');
      await page.keyboard.press('Escape');
      await notice(page).waitFor({ state: 'detached' });
      const cfg = JSON.parse(fs.readFileSync(path.join(home, '.config', 'Vandrel', 'vandrel.json'), 'utf8'));
      assert.ok(Math.abs(cfg.updateNoticeShown - Date.now() / 1000) < 120, JSON.stringify(cfg));
      assert.ok(u.app.running());
      await b.close();
      await u.stop(true);

      // The next start within the day: the check finds the new version, the page says nothing.
      u = await startUpdatable(lang, { home, root, strayAppImage: true });
      b = await openPage(u.app, { locale: 'en-US' });
      await H.waitFor(async () => (await status(b.page)).update.checked, 20000, 'the check');
      const again = await status(b.page);
      assert.equal(again.update.available, true);
      assert.equal(again.update.remind, false);
      await H.sleep(2000);
      assert.equal(await notice(b.page).count(), 0, 'the notice came back within the day');
    } finally {
      await b.close();
      await u.stop();
      fs.rmSync(home, { recursive: true, force: true });
      unmount();
    }
  });

  test('Exit closes the program with its own note', async () => {
    const data = fs.readFileSync('/bin/true');
    srv.put(NAME, data);
    srv.offer('2.8.0', NAME, data);
    const u = await startUpdatable(lang);
    const b = await openPage(u.app, { locale: 'en-US', viewport: { width: 700, height: 800 } });
    try {
      const { page } = b;
      await waitNotice(page);
      await H.shot(page, 'update-notice-narrow');
      await button(page, lang, '종료').click();
      assert.equal(await closedNote(page), tr(lang, '새 버전을 설치하지 않아 반드렐을 종료했습니다. 다시 실행하면 새 버전 설치를 안내합니다.'));
      const ended = await Promise.race([u.app.exited, H.sleep(10000).then(() => null)]);
      assert.deepEqual(ended, { code: 0, sig: null });
      assert.deepEqual(u.opened(), []);
    } finally {
      await b.close();
      await u.stop();
    }
  });

  test('a file that is no program: the error bar and a single Exit', async () => {
    const data = Buffer.from('#!/bin/sh\necho no program here\n');
    srv.put(NAME, data);
    srv.offer('2.8.0', NAME, data);
    const u = await startUpdatable(lang);
    const b = await openPage(u.app, { locale: 'en-US' });
    try {
      const { page } = b;
      await waitNotice(page);
      await button(page, lang, '설치').click();
      const bar = notice(page).locator('.update-progress .infobar.err');
      await bar.waitFor({ timeout: 15000 });
      assert.equal(await bar.locator('.ib-title').textContent(), tr(lang, '자동 업데이트를 하지 못했습니다.'));
      assert.equal(await bar.locator('.ib-text').textContent(),
        tr(lang, '내려받은 파일이 손상되었습니다. 다시 시도하세요.') + ' ' + tr(lang, '열린 페이지에서 새 버전을 내려받아 설치할 수도 있습니다.'));
      const buttons = notice(page).locator('.dlg-foot .btn');
      assert.equal(await buttons.count(), 1);
      assert.equal(await buttons.textContent(), tr(lang, '종료'));
      assert.equal(await buttons.getAttribute('class'), 'btn primary');
      assert.equal(await buttons.isDisabled(), false);
      await noKorean(page, lang, 'update error');
      await H.shot(page, 'update-error');
      assert.ok(u.app.running(), 'the program keeps running after a failed install');
      assert.equal(fs.readFileSync(u.appimage).equals(fs.readFileSync('/bin/true')), true);
    } finally {
      await b.close();
      await u.stop();
    }
  });

  test('progress edges: no total shows 0 %, more than the total 100 %, a lost program the installing note', async () => {
    const data = fs.readFileSync('/bin/true');
    srv.put(NAME, data);
    srv.offer('2.8.0', NAME, data);
    const u = await startUpdatable(lang);
    const b = await openPage(u.app, { locale: 'en-US' });
    try {
      const { page } = b;
      await waitNotice(page);
      // From here the status answers are the test's: the install request itself still goes
      // to the program, which is told nothing about it (no install was planned to finish).
      let answer = { stage: 'downloading', received: 5, total: 0 };
      await page.route('**/api/update', (route) => {
        if (answer === null) return route.abort('connectionreset');
        return route.fulfill({ contentType: 'application/json', body: JSON.stringify({
          update: { checked: true, available: true, latest: '2.8.0', url: '', auto: true }, progress: answer }) });
      });
      await page.route('**/api/update/install', (route) => route.fulfill({ contentType: 'application/json', body: '{"ok":true,"auto":true}' }));
      await button(page, lang, '설치').click();
      const label = notice(page).locator('.update-label');
      await H.waitFor(async () => (await label.count()) && (await label.textContent()) === tr(lang, '새 버전을 내려받는 중... {0}%', 0), 5000, '0 %');
      assert.equal(await notice(page).locator('.update-bar > span').evaluate((e) => e.style.width), '0%');
      answer = { stage: 'downloading', received: 300, total: 200 };
      await H.waitFor(async () => (await label.textContent()) === tr(lang, '새 버전을 내려받는 중... {0}%', 100), 5000, '100 %');
      answer = { stage: 'installing', received: 200, total: 200 };
      await H.waitFor(async () => (await label.textContent()) === tr(lang, '설치를 준비하는 중...'), 5000, 'installing');
      assert.equal(await notice(page).locator('.update-bar > span').evaluate((e) => e.style.width), '100%');
      await H.shot(page, 'update-installing');
      answer = null;
      assert.equal(await closedNote(page), tr(lang, '새 버전을 설치하고 있습니다. 잠시 후 반드렐이 다시 실행됩니다.'));
      const pcts = await page.evaluate(async () => {
        const { updatePercent } = await import('/js/core/update.js');
        return [updatePercent(0, 0), updatePercent(5, -1), updatePercent(1, 3), updatePercent(2, 3), updatePercent(7, 3)];
      });
      assert.deepEqual(pcts, [0, 0, 33, 66, 100]);
    } finally {
      await b.close();
      await u.stop();
    }
  });

  test('a check that has not finished after 20 answers shows nothing', async () => {
    const u = await startUpdatable(lang);
    const b = await H.launch({ locale: 'en-US' });
    try {
      const { page } = b;
      let asked = 0;
      await page.route('**/api/update', (route) => {
        asked += 1;
        return route.fulfill({ contentType: 'application/json', body: JSON.stringify({
          update: { checked: false, available: false, latest: '', url: '', auto: false },
          progress: { stage: '', received: 0, total: 0 } }) });
      });
      await page.clock.install();
      await page.goto(u.app.url);
      await page.waitForSelector('#nav .nav-item', { state: 'attached' });
      for (let i = 0; i < 30; i++) {
        await H.waitFor(() => asked >= Math.min(i + 1, 20), 5000, 'poll ' + (i + 1));
        await page.clock.runFor(1500);
      }
      await H.sleep(300);
      assert.equal(asked, 20);
      assert.equal(await notice(page).count(), 0);
    } finally {
      await b.close();
      await u.stop();
    }
  });

  test('a failing install request shows its message in the dialog', async () => {
    const data = fs.readFileSync('/bin/true');
    srv.put(NAME, data);
    srv.offer('2.8.0', NAME, data);
    const u = await startUpdatable(lang);
    const b = await openPage(u.app, { locale: 'en-US' });
    try {
      const { page } = b;
      await waitNotice(page);
      await page.route('**/api/update/install', (route) => route.fulfill({ status: 400, contentType: 'application/json',
        body: JSON.stringify({ error: 'There is no new version.' }) }));
      await button(page, lang, '설치').click();
      const err = notice(page).locator('.dlg-err');
      await err.waitFor();
      assert.match(await err.textContent(), /There is no new version\./);
      assert.equal(await button(page, lang, '설치').isDisabled(), false);
      assert.equal(await notice(page).count(), 1);
    } finally {
      await b.close();
      await u.stop();
    }
  });
});
