// Every screen in the pseudo-language (each translation wrapped in ⟦ ⟧ and a third longer,
// made from locales/en.json for this run): any visible text outside the marks is a text
// that escaped translation, and a label whose text no longer fits its box overflows.
// The program reads the pseudo dictionary through VD_TEST_LOCALE_FILE, so its own texts
// (errors, labels it sends, the stamped page) carry the marks as well as the page's.
'use strict';

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const H = require('./lib/harness');

H.assertIsolated();
H.ensureLan();

const FOLDERS = ['Documents', 'Music', 'Pictures', 'Projects'];
const VARIANTS = [{ width: 1360, dark: false }, { width: 700, dark: true }];

// What the page may show unmarked: data (names, paths, addresses, numbers, sizes, keys).
function dataPatterns(extra) {
  const words = extra.filter(Boolean).map((w) => w.replace(/[.*+?^${}()|[\]\\]/g, '\\$&'));
  return [
    ...words.map((w) => new RegExp(w, 'g')),
    /(smb|https?|ipp|ipps):\/\/\S+/g,
    /\b[\w-]+(\.[\w-]+)+\b/g, // host names
    /\\\\\S+/g, // \\host\share
    /(~|\/)[^\s⟦⟧]*/g, // paths
    /\b\d{1,3}(\.\d{1,3}){3}(:\d+)?\b/g,
    /\b([0-9A-Fa-f]{2}[:-]){5}[0-9A-Fa-f]{2}\b/g,
    /\b\d[\d.,:]*\s*(B|KB|MB|GB|TB|ms|s|%)?\b/g,
    /\b(AM|PM)\b/g, // dates in the browser's locale
    /\b(Alt|Ctrl|Shift|Cmd|Enter|Esc|F\d+|Tab)\b/g,
    /\b(Windows|macOS|Linux|Samba|SMB|Vandrel|IPP|CUPS)\b/g,
  ];
}

// Runs in the page: text outside ⟦ ⟧ (after removing data) and labels that overflow.
function audit(page, patterns) {
  return page.evaluate((pats) => {
    const res = pats.map(([s, f]) => new RegExp(s, f));
    const outside = (text) => {
      let depth = 0, out = '';
      for (const ch of text) {
        if (ch === '⟦') depth++;
        else if (ch === '⟧') depth = Math.max(0, depth - 1);
        else if (depth === 0) out += ch;
      }
      for (const re of res) out = out.replace(re, ' ');
      // Letters of any script, two or more in a row, are words that escaped.
      return (out.match(/[\p{L}]{2,}[\p{L}\s'’-]*/gu) || []).map((w) => w.trim()).filter(Boolean);
    };
    const escaped = [];
    for (const line of document.body.innerText.split('\n')) {
      const left = outside(line);
      if (left.length) escaped.push(line.trim() + '   <- ' + left.join(' | '));
    }
    const visible = (el) => el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden';
    document.querySelectorAll('[title],[placeholder],[aria-label]').forEach((el) => {
      if (!visible(el)) return;
      for (const a of ['title', 'placeholder', 'aria-label']) {
        const v = el.getAttribute(a);
        if (v && outside(v).length) escaped.push(a + '="' + v + '"   <- ' + outside(v).join(' | '));
      }
    });
    const overflow = [];
    const labels = 'button, .btn, .nav-item, .nav-item .label, th, label, .badge, .tab, .pill, .chip, h1, h2, h3, .dlg-head, .view-title, .crumb';
    document.querySelectorAll(labels).forEach((el) => {
      if (!visible(el) || !el.textContent.includes('⟦')) return;
      const cs = getComputedStyle(el);
      const wide = el.scrollWidth > el.clientWidth + 1 && cs.display !== 'inline';
      const tall = el.scrollHeight > el.clientHeight + 1 && cs.overflowY !== 'auto' && cs.overflowY !== 'scroll' && cs.display !== 'inline';
      if (wide || tall) {
        overflow.push(el.tagName.toLowerCase() + (el.id ? '#' + el.id : '') + (el.className ? '.' + String(el.className).split(' ').join('.') : '') +
          ' "' + el.textContent.trim().slice(0, 60) + '" ' + el.scrollWidth + 'x' + el.scrollHeight + ' in ' + el.clientWidth + 'x' + el.clientHeight);
      }
    });
    return { escaped: [...new Set(escaped)], overflow: [...new Set(overflow)] };
  }, patterns.map((r) => [r.source, r.flags]));
}

// Waits until a screen that loads has drawn its data (no spinner left), within a bound.
async function settle(page, ms) {
  const end = Date.now() + ms;
  await H.sleep(300);
  while (Date.now() < end) {
    const busy = await page.locator('#view .spinner:visible, #view .loading:visible').count();
    if (!busy) break;
    await H.sleep(200);
  }
  await H.sleep(300);
}

describe('pseudo-language', () => {
  let smb, home, pseudoFile, P;

  before(async () => {
    smb = await H.startSamba();
    home = H.tmpDir('home');
    for (const f of FOLDERS) fs.mkdirSync(path.join(home, f), { recursive: true });
    fs.writeFileSync(path.join(home, 'Documents', 'report.pdf'), 'x'.repeat(2048));
    execFileSync(path.join(smb.bin, 'net'), ['usershare', 'add', 'Music', path.join(home, 'Music'), '', 'Everyone:R', 'guest_ok=y']);
    pseudoFile = path.join(H.tmpDir('pseudo'), 'pseudo.json');
    execFileSync('python3', [path.join(H.ROOT, 'scripts', 'check-locales'), '--pseudo', pseudoFile]);
    P = JSON.parse(fs.readFileSync(pseudoFile, 'utf8'));
  });
  after(async () => {
    if (smb) await smb.stop();
    if (home) fs.rmSync(home, { recursive: true, force: true });
    if (pseudoFile) fs.rmSync(path.dirname(pseudoFile), { recursive: true, force: true });
  });

  for (const v of VARIANTS) {
    const tag = 'pseudo-' + (v.dark ? 'dark' : 'light') + '-' + v.width;
    test(tag, async () => {
      fs.rmSync(path.join(home, '.config'), { recursive: true, force: true }); // first run: the welcome dialog
      const app = await H.startApp({ lang: 'en', samba: smb, home, env: { VD_TEST_LOCALE_FILE: pseudoFile } });
      const b = await H.launch({ viewport: { width: v.width, height: 880 }, dark: v.dark, locale: 'en-US' });
      const { page } = b;
      const problems = [];
      let n = 0;
      try {
        const dict = await (await fetch(app.url + 'api/i18n')).json();
        assert.deepEqual(dict, P, 'the program serves the pseudo dictionary');
        const session = await (await fetch(app.url + 'api/session')).json();
        // Whatever the session tells about this computer (its name, system, version) is data.
        const facts = Object.values(session).filter((x) => typeof x === 'string' && !x.includes('⟦') && x.length > 1);
        const patterns = dataPatterns([...FOLDERS, 'report.pdf', ...facts, os_user(), ...home.split('/'), ...machineFacts()]);
        const check = async (where) => {
          await H.shot(page, tag + '-' + String(++n).padStart(2, '0') + '-' + where);
          const r = await audit(page, patterns);
          for (const e of r.escaped) problems.push(where + ': text outside ⟦ ⟧: ' + e);
          for (const o of r.overflow) problems.push(where + ': label overflows: ' + o);
        };
        await page.goto(app.url);
        await page.waitForSelector('#nav .nav-item', { state: 'attached' });
        assert.match(await page.title(), /⟦/, 'the window title is translated');
        if (await page.locator('.overlay').count()) {
          await H.sleep(300);
          await check('welcome');
          await page.keyboard.press('Escape');
          await page.waitForSelector('.overlay', { state: 'detached' });
        }
        const keys = await page.$$eval('#nav .nav-item[data-page]', (els) => els.map((e) => e.dataset.page));
        assert.ok(keys.length >= 5, 'the navigation lists the screens');
        for (const key of keys) {
          await page.evaluate((k) => { location.hash = '#/' + k; }, key);
          await settle(page, key === 'shares' ? 3000 : 12000);
          await check(key);
          if (key === 'troubleshoot') {
            // Every help answer opened.
            const qs = page.locator('.faq-q');
            for (let i = 0; i < await qs.count(); i++) await qs.nth(i).click();
            if (await qs.count()) await check('troubleshoot-answers');
          }
          if (key === 'shares') {
            const row = (name) => page.locator('#exList .ex-row', { has: page.locator('.nm', { hasText: name }) }).first();
            if (await row(P['홈 폴더']).count()) {
              await row(P['홈 폴더']).dblclick();
              await settle(page, 3000);
              await check('shares-home');
              if (await row(/^Documents$/).count()) {
                await row(/^Documents$/).click();
                await H.sleep(300);
                await check('shares-folder');
              }
            }
            const share = page.locator('#dtShareCur, #dtShare, #cmdShare').first();
            if (await share.count() && await share.isEnabled()) {
              await share.click();
              await page.waitForSelector('.overlay .dlg-head');
              await H.sleep(300);
              await check('share-wizard');
              await page.keyboard.press('Escape');
              await page.waitForSelector('.overlay', { state: 'detached' }).catch(() => {});
            }
          }
        }
        if (v.width < 720) {
          await page.click('.menu-btn');
          await H.sleep(300);
          await check('drawer');
        }
        await page.click('#exitItem');
        await page.waitForSelector('.overlay .dlg-head');
        await H.sleep(300);
        await check('exit-confirm');
        assert.deepEqual(b.errors, [], 'no script errors');
        assert.deepEqual(problems, [], 'texts that escaped translation or overflow (screenshots in ' + H.shotDir() + ')');
      } finally {
        await b.close();
        await app.stop();
      }
    });
  }
});

// This machine's system name and the drives the folder browser lists are data too.
function machineFacts() {
  const out = [];
  try {
    const m = fs.readFileSync('/etc/os-release', 'utf8').match(/^PRETTY_NAME="?([^"\n]*)/m);
    if (m) out.push(m[1]);
  } catch (e) { /* none */ }
  for (const d of ['/mnt', '/media/' + os_user(), '/run/media/' + os_user()]) {
    try { out.push(...fs.readdirSync(d)); } catch (e) { /* none */ }
  }
  return out.filter((x) => x.length > 1);
}

function os_user() { return require('node:os').userInfo().username; }
