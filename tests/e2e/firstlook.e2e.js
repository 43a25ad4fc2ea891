// What a newcomer meets first, on a computer with no network of its own (only loopback, no
// LAN pair): the network screen says this computer is not connected, the focus comes back
// after every dialog of the shares screen (one Tab then reaches the next control), and the
// screens at 700, 1280 and 1920 px, light and dark, Korean and English. (Counts and Korean
// particles are checked without a browser: tests/web/i18n.test.mjs.)
// Run by CTest as e2e_firstlook: tests/e2e/run-netns firstlook.e2e.js
'use strict';

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const H = require('./lib/harness');
const { openPage, dismissWelcome, noKorean, dlgButton } = require('./lib/flows');
const { officeAnswers } = require('./lib/office');

H.assertIsolated();

describe('a computer with no network', () => {
  let smb, app;
  // The program ends with its last window: one program per window.
  const fresh = async (lang) => {
    if (app) await app.stop();
    app = await H.startApp({ lang: lang || 'ko', samba: smb });
    for (const d of ['Music', 'Documents']) fs.mkdirSync(path.join(app.home, d), { recursive: true });
    return app;
  };
  before(async () => {
    smb = await H.startSamba();
    await fresh();
  });
  after(async () => {
    if (app) await app.stop();
    if (smb) await smb.stop();
  });

  test('the network screen says this computer is not connected, not "check the other computer"', async () => {
    const b = await openPage(app, {});
    try {
      await dismissWelcome(b.page, 'ko');
      await b.page.evaluate(() => { location.hash = '#/network'; });
      const box = b.page.locator('#netComps .empty, #netComps');
      await b.page.locator('#netComps', { hasText: '이 컴퓨터가 네트워크에 연결되어 있지 않습니다.' }).waitFor({ timeout: 40000 });
      assert.doesNotMatch(await box.first().innerText(), /상대 컴퓨터의 파일 공유가 켜져 있는지/);
      await H.shot(b.page, 'firstlook-network-offline-ko');
      assert.deepEqual(b.errors, []);
    } finally {
      await b.close();
    }
  });

  test('after every dialog the focus comes back, and one Tab reaches the next control', async () => {
    const b = await openPage(await fresh(), {});
    const { page } = b;
    const active = () => page.evaluate(() => {
      const a = document.activeElement;
      return { id: a.id, tag: a.tagName, inMain: !!a.closest('#main'), inDialog: !!a.closest('.overlay'), text: (a.textContent || '').trim().slice(0, 40) };
    });
    // One Tab from where the focus came back lands on a control of the screen, never the page body.
    const oneTab = async (what) => {
      // The detail pane beside the list redraws when the screen's data arrive: let it settle.
      await H.sleep(500);
      await page.keyboard.press('Tab');
      const a = await active();
      assert.ok(a.tag !== 'BODY' && (a.inMain || a.id === 'navToggle'), 'one Tab after ' + what + ' reached ' + JSON.stringify(a));
    };
    try {
      // The welcome dialog, closed with Enter: the folder list has the focus.
      await page.locator('.overlay .dlg-head').waitFor();
      await page.waitForFunction(() => document.activeElement && document.activeElement.closest('.overlay'));
      await page.locator('.overlay .dlg-foot .btn', { hasText: '시작하기' }).focus();
      await page.keyboard.press('Enter');
      await page.waitForSelector('.overlay', { state: 'detached' });
      await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'exList', null, { timeout: 5000 });
      await oneTab('the welcome dialog');

      // New folder: the list has the focus again, with the new folder selected.
      await page.click('#exLeft .lp[data-path="' + app.home + '"]');
      await page.locator('#exList .ex-row .nm', { hasText: /^Music$/ }).waitFor();
      await page.focus('#cmdNew');
      await page.keyboard.press('Enter');
      await page.waitForSelector('#nfName');
      await page.fill('#nfName', 'Photos');
      await dlgButton(page, 'ko', '만들기').click();
      await page.waitForSelector('.overlay', { state: 'detached' });
      await page.locator('#exList .ex-row.sel .nm', { hasText: /^Photos$/ }).waitFor();
      await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'exList', null, { timeout: 5000 });
      await oneTab('New folder');

      // The share wizard, cancelled with Escape: back on the command that opened it.
      await page.locator('#exList .ex-row', { has: page.locator('.nm', { hasText: /^Music$/ }) }).click();
      await page.focus('#cmdShare');
      await page.keyboard.press('Enter');
      await page.locator('.overlay .dlg-head').waitFor();
      await page.keyboard.press('Escape');
      await page.waitForSelector('.overlay', { state: 'detached' });
      await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'cmdShare', null, { timeout: 5000 });
      await oneTab('the cancelled wizard');

      // The sign-in account dialog, closed with Escape: back on its command.
      await page.focus('#cmdAccount');
      await page.keyboard.press('Enter');
      await page.locator('.overlay .dlg-head').waitFor();
      await page.keyboard.press('Escape');
      await page.waitForSelector('.overlay', { state: 'detached' });
      await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'cmdAccount', null, { timeout: 5000 });
      await oneTab('the sign-in account dialog');

      // The wizard finished: back in the list, where the shared folder is.
      await page.focus('#cmdShare');
      await page.keyboard.press('Enter');
      await page.check('input[name="wzAccess"][value="guest"]');
      await dlgButton(page, 'ko', '다음 >').click();
      if (await page.locator('#wzFix').count()) await page.check('#wzFix');
      await dlgButton(page, 'ko', '공유 시작').click();
      await page.locator('.overlay .dlg-head', { hasText: '공유가 완료되었습니다' }).waitFor();
      await dlgButton(page, 'ko', '완료').click();
      await page.waitForSelector('.overlay', { state: 'detached' });
      await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'exList', null, { timeout: 5000 });
      await oneTab('the finished wizard');
      assert.deepEqual(b.errors, []);
    } finally {
      await b.close();
    }
  });

  // A 12-hour clock is a digit longer from 10 to 12 o'clock: files changed at those hours, in
  // every language, and no date in the list is cut, whatever the hour the test runs at.
  test('dates changed at any hour are whole in every language at 1280 px', async () => {
    const LOCALE = { ko: 'ko-KR', en: 'en-US', ja: 'ja-JP', 'zh-Hans': 'zh-CN', 'zh-Hant': 'zh-TW', de: 'de-DE', es: 'es-ES', fr: 'fr-FR', 'pt-BR': 'pt-BR' };
    const when = [[0, 4, 10, 58], [0, 4, 22, 58], [0, 4, 12, 58], [11, 28, 10, 58], [11, 28, 23, 59], [8, 9, 8, 5]];
    for (const lang of Object.keys(LOCALE)) {
      const a = await fresh(lang);
      const dir = path.join(a.home, 'Dates');
      fs.mkdirSync(dir, { recursive: true });
      when.forEach(([month, day, hour, minute], i) => {
        const f = path.join(dir, 'file-' + i + '.txt');
        fs.writeFileSync(f, 'x');
        const t = new Date(2027, month, day, hour, minute);
        fs.utimesSync(f, t, t);
      });
      const b = await openPage(a, { viewport: { width: 1280, height: 860 }, locale: LOCALE[lang] });
      const { page } = b;
      try {
        if (await page.locator('.overlay').count()) { await page.keyboard.press('Escape'); await page.waitForSelector('.overlay', { state: 'detached' }); }
        await page.click('#exLeft .lp[data-path="' + a.home + '"]');
        await page.locator('#exList .ex-row', { hasText: 'Dates' }).first().dblclick();
        await page.locator('#exList .ex-row', { hasText: 'file-' + (when.length - 1) }).waitFor();
        // The list may be drawn once more (the folder's own refresh) before it settles.
        await page.waitForFunction((n) => document.querySelectorAll('#exList .ex-row .c-date').length === n, when.length, { timeout: 10000 }).catch(() => {});
        const cells = await page.evaluate(() => Array.from(document.querySelectorAll('#exList .ex-row .c-date'))
          .map((c) => ({ text: c.textContent, cut: c.scrollWidth > c.clientWidth + 1 })));
        assert.equal(cells.length, when.length, lang + ': ' + JSON.stringify(cells) + ' in ' + JSON.stringify(await page.locator('#exList').innerText()));
        assert.deepEqual(cells.filter((c) => c.cut).map((c) => c.text), [], lang + ': dates cut at 1280 px');
        assert.deepEqual(b.errors, []);
      } finally {
        await b.close();
      }
    }
  });

  test('at 700 px the rows stay where they were drawn: after first paint, and between the two clicks of a double-click', async () => {
    const net = (args) => execFileSync(path.join(smb.bin, 'net'), ['usershare'].concat(args), { timeout: 10000 });
    for (const lang of ['ko', 'en']) {
      const a = await fresh(lang);
      fs.mkdirSync(path.join(a.home, 'Pictures'), { recursive: true });
      net(['add', 'Music', path.join(a.home, 'Music'), '', 'Everyone:R', 'guest_ok=y']);
      const b = await openPage(a, { viewport: { width: 700, height: 900 }, locale: lang === 'en' ? 'en-US' : 'ko-KR' });
      const { page } = b;
      const tops = () => page.locator('#exList .ex-row').evaluateAll((els) => els.map((e) => e.dataset.path.split('/').pop() + '@' + Math.round(e.getBoundingClientRect().top)));
      const row = (name) => page.locator('#exList .ex-row', { has: page.locator('.nm', { hasText: new RegExp('^' + name + '$') }) });
      try {
        if (await page.locator('.overlay').count()) await dismissWelcome(page, lang);
        await page.click('#exLeft .lp[data-path="' + a.home + '"]');
        await row('Music').waitFor();
        const first = await tops();
        await H.sleep(1500);
        assert.deepEqual(await tops(), first, lang + ': the rows moved after they were drawn');
        // A shared folder selected brings its own commands, an unshared one takes them away:
        // the rows stay put, so a double-click opens the folder it started on.
        for (const name of ['Music', 'Pictures', 'Music', 'Documents']) {
          await row(name).click();
          await H.sleep(150);
          assert.deepEqual(await tops(), first, lang + ': the rows moved when ' + name + ' was selected');
        }
        await row('Music').click();
        await H.shot(page, 'firstlook-shares-shared-selected-' + lang + '-700');
        // What does not fit on the bar is one click away in its menu.
        const off = await page.locator('#exCmd > .btn.cmd-off:not(:disabled)').count();
        if (off) {
          await page.click('#cmdMore');
          assert.equal(await page.locator('.ctx [role="menuitem"]').count(), off);
          await H.shot(page, 'firstlook-shares-more-menu-' + lang + '-700');
          await page.keyboard.press('Escape');
          await page.locator('.ctx').waitFor({ state: 'detached' });
        }
        await row('Pictures').dblclick();
        await page.locator('#exList .empty').waitFor();
        assert.match(await page.locator('#exAddr').innerText(), /Pictures$/);
        assert.deepEqual(b.errors, []);
      } finally {
        await b.close();
        net(['delete', 'Music']);
      }
    }
  });

  const LONG = ['Family Photos 2024', '회사 문서 보관함', 'Scanned contracts and invoices of the whole year 2025'];
  test('copy boxes break only after \\ / and ., never inside a word; a shared folder\'s name is whole at 1280 px', async () => {
    const net = (args) => execFileSync(path.join(smb.bin, 'net'), ['usershare'].concat(args), { timeout: 10000 });
    // Where each rendered line of a box starts: the character before it must be a separator.
    const badBreaks = (sel) => b.page.locator(sel).evaluateAll((els) => els.map((el) => {
      const out = { text: el.textContent, lines: 0, bad: [] };
      const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
      let prevTop = null, prevCh = '';
      for (let n = walker.nextNode(); n; n = walker.nextNode()) {
        for (let i = 0; i < n.data.length; i++) {
          const r = document.createRange();
          r.setStart(n, i); r.setEnd(n, i + 1);
          const rc = r.getClientRects()[0];
          if (!rc) continue;
          if (prevTop === null || rc.top > prevTop + 2) {
            out.lines++;
            if (prevTop !== null && !'\\/. '.includes(prevCh)) out.bad.push(prevCh + '|' + n.data[i]);
          }
          prevTop = rc.top; prevCh = n.data[i];
        }
      }
      return out;
    }));
    let b;
    for (const width of [700, 1280]) {
      const a = await fresh('en');
      net(['add', 'Documents.Quarterly.Reports-2025', path.join(a.home, 'Documents'), '', 'Everyone:R', 'guest_ok=n']);
      // Longer names with the tag, and one that cannot fit beside it in any list.
      for (const [i, d] of LONG.entries()) {
        fs.mkdirSync(path.join(a.home, d));
        net(['add', 'long' + i, path.join(a.home, d), '', 'Everyone:R', 'guest_ok=n']);
      }
      b = await openPage(a, { viewport: { width, height: 900 }, locale: 'en-US' });
      try {
        if (await b.page.locator('.overlay').count()) await dismissWelcome(b.page, 'en');
        const docs = b.page.locator('#exList .ex-row', { has: b.page.locator('.nm', { hasText: /^Documents$/ }) });
        await docs.locator('.pill').waitFor({ timeout: 10000 });
        if (width === 1280) {
          const nm = await docs.locator('.nm').evaluate((e) => ({ cut: e.scrollWidth > e.clientWidth,
            w: [e, e.parentElement, e.closest('.ex-row'), ...e.closest('.ex-row').children].map((x) => x.className + ':' + Math.round(x.getBoundingClientRect().width)).join(' ') }));
          assert.equal(nm.cut, false, 'the shared folder\'s name is cut at 1280 px (' + nm.w + ')');
          await b.page.click('#exLeft .lp[data-path="' + a.home + '"]');
          for (const d of LONG) {
            const r = b.page.locator('#exList .ex-row', { has: b.page.locator('.nm', { hasText: d }) });
            await r.locator('.pill').waitFor();
            const x = await r.evaluate((e) => { const n = e.querySelector('.nm'); return { cut: n.scrollWidth > n.clientWidth, title: e.title, w: Math.round(n.getBoundingClientRect().width) + '/' + n.scrollWidth + ' date ' + e.querySelector('.c-date').scrollWidth + ' ' + e.querySelector('.c-date').textContent }; });
            // Whole where the row has room; cut only when it has none, the whole name then in the row's tooltip.
            if (d.length < 30) assert.equal(x.cut, false, '"' + d + '" is cut at 1280 px (' + x.w + ' px)');
            else assert.ok(x.cut && x.title.endsWith('/' + d), '"' + d + '": ' + JSON.stringify(x));
          }
          await H.shot(b.page, 'firstlook-shared-names-1280');
          await b.page.click('#exLeft .lp[data-path=""]');
          await docs.locator('.pill').waitFor();
          // Nor is its date or size cut for it.
          for (const c of ['.c-date', '.c-size']) assert.ok(await docs.locator(c).evaluate((e) => e.scrollWidth <= e.clientWidth), c + ' is cut at 1280 px');
        }
        await docs.click();
        await b.page.locator('#exDetail .copyrow').first().waitFor();
        const detail = await badBreaks('#exDetail .copyrow .cp-val');
        for (const box of detail) {
          assert.ok(box.lines >= 1, 'the address is shown as text: ' + box.text);
          assert.deepEqual(box.bad, [], 'a line breaks inside a word of ' + box.text + ' at ' + width);
        }
        // The narrow detail pane beside the list wraps the long address, after its dots.
        if (width === 1280) assert.ok(detail.some((x) => x.lines > 1), 'no address wrapped: ' + JSON.stringify(detail));
        // The copy button copies the exact address, the breaks no part of it.
        const shown = await b.page.locator('#exDetail .copyrow .cp-val').first().evaluate((e) => e.value);
        assert.equal(await b.page.locator('#exDetail .copyrow .btn').first().getAttribute('data-copy'), shown);
        assert.match(shown, /^\\\\[^\\]+\\Documents\.Quarterly\.Reports-2025$/);
        await H.shot(b.page, 'firstlook-copybox-detail-' + width);
        await b.page.click('#cmdHow');
        await b.page.locator('.overlay .copyrow').first().waitFor();
        await H.sleep(400);
        for (const box of await badBreaks('.overlay .copyrow .cp-val')) {
          assert.ok(box.lines >= 1, 'the address is shown as text: ' + box.text);
          assert.deepEqual(box.bad, [], 'a line breaks inside a word of ' + box.text + ' at ' + width);
        }
        await H.shot(b.page, 'firstlook-copybox-dialog-' + width);
        assert.deepEqual(b.errors, []);
      } finally {
        await b.close();
        net(['delete', 'Documents.Quarterly.Reports-2025']);
        for (const i of LONG.keys()) net(['delete', 'long' + i]);
      }
    }
  });

  // How much of the room beside the navigation the screen's content spans, and how far the
  // page scrolls sideways.
  const spread = (page) => page.evaluate(() => {
    const nav = document.getElementById('nav').getBoundingClientRect();
    const room = window.innerWidth - (nav.right > 0 ? nav.width : 0);
    let l = Infinity, r = -Infinity;
    for (const el of document.querySelectorAll('#view *')) {
      const b = el.getBoundingClientRect();
      if (!b.width || !b.height) continue;
      l = Math.min(l, b.left); r = Math.max(r, b.right);
    }
    return { share: (r - l) / room, over: document.documentElement.scrollWidth - document.documentElement.clientWidth };
  });
  const SCREENS = [['network', '#netComps .net-tile'], ['printers', '.pr-screen .pr-row'], ['things', '.things-grid .thing'],
    ['troubleshoot', '#diagResult .diag-row']];

  test('screens at 700, 1280 and 1920 px, light and dark, Korean and English: wide windows use the width', async () => {
    for (const lang of ['ko', 'en']) {
      for (const dark of [false, true]) {
        for (const width of [700, 1280, 1920]) {
          const b = await openPage(await fresh(lang), { viewport: { width, height: 900 }, dark, locale: lang === 'en' ? 'en-US' : 'ko-KR' });
          const tag = lang + '-' + (dark ? 'dark' : 'light') + '-' + width;
          try {
            await officeAnswers(b.page, lang);
            if (await b.page.locator('.overlay').count()) await dismissWelcome(b.page, lang);
            await b.page.locator('#exList .ex-row').first().waitFor();
            if (width === 700) {
              // No empty band under the command bar: it is as tall as its one line of buttons,
              // and the panes start right below it.
              const band = await b.page.evaluate(() => {
                const bar = document.getElementById('exCmd').getBoundingClientRect();
                const btns = Array.from(document.querySelectorAll('#exCmd > .btn')).filter((x) => x.offsetParent).map((x) => x.getBoundingClientRect());
                const next = document.querySelector('#ex .ex-body').getBoundingClientRect();
                return { below: bar.bottom - Math.max(...btns.map((x) => x.bottom)), gap: next.top - bar.bottom, lines: new Set(btns.map((x) => Math.round(x.top))).size };
              });
              assert.ok(band.lines === 1 && band.below <= 8 && band.gap <= 1, tag + ': a band under the command bar ' + JSON.stringify(band));
            }
            const sh = await spread(b.page);
            assert.ok(sh.over <= 0, tag + ': the shares screen scrolls sideways by ' + sh.over + ' px');
            if (width === 1920) assert.ok(sh.share >= 0.85, tag + ': the shares screen spans ' + sh.share.toFixed(2) + ' of the room');
            await H.shot(b.page, 'firstlook-shares-' + tag);
            for (const [key, sel] of SCREENS) {
              await b.page.evaluate((k) => { location.hash = '#/' + k; }, key);
              await b.page.locator(sel).first().waitFor({ timeout: 20000 });
              await b.page.waitForTimeout(300);
              if (key === 'troubleshoot') await noKorean(b.page, lang, tag);
              const r = await spread(b.page);
              assert.ok(r.over <= 0, tag + ': the ' + key + ' screen scrolls sideways by ' + r.over + ' px');
              if (width === 1920) assert.ok(r.share >= 0.85, tag + ': the ' + key + ' screen spans ' + r.share.toFixed(2) + ' of the room');
              if (width === 1920 && key !== 'troubleshoot' && key !== 'printers') {
                // More tiles in a row than the narrower window has room for.
                const perRow = await b.page.locator(sel).evaluateAll((els) => new Set(els.map((e) => Math.round(e.getBoundingClientRect().top))).size);
                assert.ok(perRow <= 2, tag + ': the ' + key + ' tiles take ' + perRow + ' rows');
              }
              await H.shot(b.page, 'firstlook-' + key + '-' + tag);
              if (key === 'network') {
                await b.page.locator('#netComps').scrollIntoViewIfNeeded();
                await H.shot(b.page, 'firstlook-network-tiles-' + tag);
              }
            }
            assert.deepEqual(b.errors, []);
          } finally {
            await b.close();
          }
        }
      }
    }
  });
});
