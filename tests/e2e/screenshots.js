// The README's pictures (`make screenshots`): every screen of the page lab (lib/office.js, a
// small office's answers handed to the page) at 1280 px, in English and light, written to
// docs/screenshots/<screen key>.png. Not a CTest entry; run it inside its namespace:
//   cd tests/e2e && VD_BINARY=../../build/src/app/vandrel ./run-netns screenshots.js
// VD_SHOTS_OUT=DIR writes elsewhere; VD_SHOTS_ALL=1 also takes Korean and dark, and the
// dialogs and scrolled states (the computer dialog, the speed test, the computer tiles, a folder
// of the shares screen), named <lang>-<light|dark>-<state>.png, to compare two builds of the page.
'use strict';

const { test, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const H = require('./lib/harness');
const { tr, openPage, dismissWelcome } = require('./lib/flows');
const { officeAnswers } = require('./lib/office');

H.assertIsolated();
H.ensureLan();

const OUT = process.env.VD_SHOTS_OUT || path.join(H.ROOT, 'docs', 'screenshots');
const ALL = process.env.VD_SHOTS_ALL === '1';
const VIEWPORT = { width: 1280, height: 880 };
// One home under a name that stays the same from run to run (it shows in the address bar),
// its folders dated the same each time.
const HOME = path.join(os.tmpdir(), 'vandrel-lab');
const DATED = new Date(2026, 11, 1, 9, 30);

const VARIANTS = ALL
  ? [['en', false], ['en', true], ['ko', false], ['ko', true]]
  : [['en', false]];

let smb;
after(async () => {
  if (smb) await smb.stop();
  fs.rmSync(HOME, { recursive: true, force: true });
});

function makeHome() {
  fs.rmSync(HOME, { recursive: true, force: true });
  for (const d of ['Desktop', 'Documents', 'Downloads', 'Music', 'Pictures', 'Projects', 'Videos']) fs.mkdirSync(path.join(HOME, d), { recursive: true });
  for (const [f, size] of Object.entries({ 'report.pdf': 240000, 'budget.xlsx': 53211, 'notes.txt': 812 })) {
    fs.writeFileSync(path.join(HOME, 'Documents', f), '');
    fs.truncateSync(path.join(HOME, 'Documents', f), size);
  }
}

function dateHome() {
  const walk = (p) => {
    for (const e of fs.readdirSync(p, { withFileTypes: true })) {
      if (e.name.startsWith('.')) continue;
      if (e.isDirectory()) walk(path.join(p, e.name));
      fs.utimesSync(path.join(p, e.name), DATED, DATED);
    }
  };
  walk(HOME);
  fs.utimesSync(HOME, DATED, DATED);
}

for (const [lang, dark] of VARIANTS) {
  const tag = lang + '-' + (dark ? 'dark' : 'light');
  test(tag, async () => {
    if (!smb) smb = await H.startSamba();
    makeHome();
    const net = (args) => execFileSync(path.join(smb.bin, 'net'), ['usershare', ...args], { timeout: 10000 });
    net(['add', 'Music', path.join(HOME, 'Music'), '', 'Everyone:R', 'guest_ok=y']);
    net(['add', 'Documents', path.join(HOME, 'Documents'), '', 'Everyone:F', 'guest_ok=n']);
    const app = await H.startApp({ lang, samba: smb, home: HOME });
    dateHome();
    const b = await openPage(app, { viewport: VIEWPORT, dark, locale: lang === 'en' ? 'en-US' : 'ko-KR' });
    const { page } = b;
    const T = (ko) => tr(lang, ko);
    fs.mkdirSync(OUT, { recursive: true });
    // readme: one of the README's pictures, named by its screen key.
    const snap = async (state, readme) => {
      if (!ALL && !readme) return;
      // No pointer over a row and no focus ring left from the steps before: the same picture each run.
      await page.mouse.move(1, 1);
      await page.waitForTimeout(400);
      await page.evaluate(() => { if (document.activeElement && !document.querySelector('.overlay')) document.activeElement.blur(); });
      await page.screenshot({ path: path.join(OUT, (ALL ? tag + '-' + state : state) + '.png') });
    };
    const row = (name) => page.locator('#exList .ex-row', { has: page.locator('.nm', { hasText: new RegExp('^' + name + '$') }) });
    const close = async () => { await page.keyboard.press('Escape'); await page.waitForSelector('.overlay', { state: 'detached' }); };
    const go = async (key, sel) => {
      await page.evaluate((k) => { location.hash = '#/' + k; }, key);
      await page.locator(sel).first().waitFor({ timeout: 20000 });
    };
    try {
      await officeAnswers(page, lang, { drives: true });
      if (await page.locator('.overlay').count()) await dismissWelcome(page, lang);
      await page.locator('#exList .ex-row').first().waitFor();
      await snap('shares-top');
      await row(T('홈 폴더')).dblclick();
      await row('Documents').waitFor();
      await row('Music').click();
      await page.locator('#exDetail .state.on').waitFor();
      await snap('shares', true);
      await row('Documents').dblclick();
      await row('report.pdf').click();
      await snap('shares-documents');

      await go('network', '#netComps .net-tile');
      await page.locator('#netShares .net-share').first().waitFor();
      await page.locator('#netConns .net-conns').waitFor();
      await snap('network-top');
      await page.evaluate(() => document.getElementById('netComps').previousElementSibling.scrollIntoView({ block: 'start' }));
      await snap('network', true);
      await page.locator('#netComps .net-tile').first().click();
      await page.locator('.overlay .cd-shares .row').first().waitFor();
      await snap('network-computer');
      await close();
      await page.locator('#netConns [data-speed]').first().click();
      await page.locator('.overlay .speed-tiles').waitFor();
      await snap('network-speed');
      await close();

      await go('printers', '.pr-screen .pr-row');
      await snap('printers', true);
      await go('things', '.things-grid .thing');
      await snap('things', true);
      await go('troubleshoot', '#diagResult .diag-row');
      await snap('troubleshoot', true);
      assert.deepEqual(b.errors, []);
    } finally {
      await b.close();
      await app.stop();
      net(['delete', 'Music']);
      net(['delete', 'Documents']);
    }
  });
}
