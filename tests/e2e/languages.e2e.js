// Every screen in each of the nine languages, wide (1360 px) and narrow (700 px): one program
// per language chosen by VD_LANG, a screenshot of each screen at each width, and a failure for
// any label that no longer fits its box and for Hangul left on a screen in another language.
'use strict';

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const H = require('./lib/harness');

H.assertIsolated();
H.ensureLan();

// Every language of the table (locales/languages.json), the browser in its locale.
const TABLE = JSON.parse(fs.readFileSync(path.join(H.ROOT, 'locales', 'languages.json'), 'utf8')).languages;
const LANGS = TABLE.map((l) => l.code);
const BROWSER_LOCALE = Object.fromEntries(TABLE.map((l) => [l.code, l.locale]));
const WIDTHS = [1360, 700];
const FOLDERS = ['Documents', 'Music', 'Pictures'];

// Runs in the page: labels whose text is wider or taller than their box.
function overflowing(page) {
  return page.evaluate(() => {
    const visible = (el) => el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden';
    const labels = 'button, .btn, .nav-item, .nav-item .label, th, .badge, .tab, .pill, .chip, h1, h2, h3, .dlg-head, .view-title, .crumb';
    const out = [];
    document.querySelectorAll(labels).forEach((el) => {
      if (!visible(el) || !el.textContent.trim()) return;
      const cs = getComputedStyle(el);
      if (cs.display === 'inline') return;
      const wide = el.scrollWidth > el.clientWidth + 1 && cs.overflowX !== 'auto' && cs.overflowX !== 'scroll';
      const tall = el.scrollHeight > el.clientHeight + 1 && cs.overflowY !== 'auto' && cs.overflowY !== 'scroll';
      // A label running out of the window (or of a pane that clips it) is cut as well.
      // (A closed drawer sits wholly outside the window and is not shown.)
      const r = el.getBoundingClientRect();
      const W = document.documentElement.clientWidth;
      if (r.right <= 0 || r.left >= W) return;
      const offscreen = r.right > W + 1 || r.left < -1;
      if (wide || tall || offscreen) {
        out.push(el.tagName.toLowerCase() + (el.id ? '#' + el.id : '') + (el.className && typeof el.className === 'string' ? '.' + el.className.trim().split(/\s+/).join('.') : '') +
          ' "' + el.textContent.trim().replace(/\s+/g, ' ').slice(0, 60) + '" ' + el.scrollWidth + 'x' + el.scrollHeight + ' in ' + el.clientWidth + 'x' + el.clientHeight +
          (offscreen ? ' (outside the window)' : ''));
      }
    });
    return [...new Set(out)];
  });
}

async function settle(page, ms) {
  const end = Date.now() + ms;
  await H.sleep(250);
  while (Date.now() < end) {
    const busy = await page.locator('#view .spinner:visible, #view .loading:visible').count();
    if (!busy) break;
    await H.sleep(200);
  }
  await H.sleep(250);
}

describe('nine languages', { concurrency: 3 }, () => {
  let smb, homes = [];

  before(async () => {
    smb = await H.startSamba();
  });
  after(async () => {
    if (smb) await smb.stop();
    for (const h of homes) fs.rmSync(h, { recursive: true, force: true });
  });

  for (const lang of LANGS) {
    test('languages-' + lang, async () => {
      const home = H.tmpDir('home-' + lang);
      homes.push(home);
      for (const f of FOLDERS) fs.mkdirSync(path.join(home, f), { recursive: true });
      execFileSync(path.join(smb.bin, 'net'), ['usershare', 'add', 'Music-' + lang, path.join(home, 'Music'), '', 'Everyone:R', 'guest_ok=y']);
      const app = await H.startApp({ lang, samba: smb, home });
      const b = await H.launch({ viewport: { width: WIDTHS[0], height: 880 }, locale: BROWSER_LOCALE[lang] });
      const { page } = b;
      const problems = [];
      try {
        const session = await (await fetch(app.url + 'api/session')).json();
        assert.equal(session.lang, lang, 'the program speaks the language VD_LANG names');
        await page.goto(app.url);
        await page.waitForSelector('#nav .nav-item');
        if (await page.locator('.overlay').count()) {
          await H.sleep(300);
          await page.keyboard.press('Escape');
          await page.waitForSelector('.overlay', { state: 'detached' });
        }
        const keys = await page.$$eval('#nav .nav-item[data-page]', (els) => els.map((e) => e.dataset.page));
        assert.ok(keys.length >= 5, 'the navigation lists the screens');
        for (const key of keys) {
          await page.setViewportSize({ width: WIDTHS[0], height: 880 });
          await page.evaluate((k) => { location.hash = '#/' + k; }, key);
          await settle(page, key === 'shares' ? 3000 : 6000);
          for (const w of WIDTHS) {
            await page.setViewportSize({ width: w, height: 880 });
            await H.sleep(250);
            await H.shot(page, 'languages-' + lang + '-' + key + '-' + w);
            for (const o of await overflowing(page)) problems.push(key + ' @' + w + ': label overflows: ' + o);
            if (lang !== 'ko') for (const k of await H.koreanLeft(page)) problems.push(key + ' @' + w + ': Hangul on screen: ' + k);
          }
        }
        assert.deepEqual(b.errors, [], 'no script errors');
        assert.deepEqual(problems, [], lang + ': cut labels or Korean left (screenshots in ' + H.shotDir() + ')');
      } finally {
        await b.close();
        await app.stop();
      }
    });
  }
});
