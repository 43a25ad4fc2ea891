// The shares screen as a newcomer meets it: Samba stopped (the screen says so, starts it
// through the administrator path, then sharing works), the wizard run from start to end
// with the keyboard only (the focus never leaves the dialog), a contrast and label check,
// whole columns at common widths, and screenshots at 700-1920 px, light and dark,
// Korean and English.
'use strict';

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const H = require('./lib/harness');
const { tr, openPage, dismissWelcome, dlgButton } = require('./lib/flows');

H.assertIsolated();
H.ensureLan();

function fillHome(home) {
  for (const d of ['Music', 'Documents/Tax 2025']) fs.mkdirSync(path.join(home, d), { recursive: true });
  fs.writeFileSync(path.join(home, 'Documents', 'Quarterly report for the board meeting.pdf'), 'x');
}

const row = (page, name) => page.locator('#exList .ex-row', { has: page.locator('.nm', { hasText: new RegExp('^' + name + '$') }) });

describe('Samba stopped', () => {
  let smb, app, b;
  before(async () => {
    smb = await H.startSamba();
    await smb.stopSmbd();
    app = await H.startApp({ lang: 'ko', samba: smb });
    fs.mkdirSync(path.join(app.home, 'Share'));
  });
  after(async () => {
    if (b) await b.close();
    if (app) await app.stop();
    if (smb) await smb.stop();
  });

  test('the screen says so, never shows raw output, and sharing works once started from the page', async () => {
    b = await openPage(app, {});
    const { page } = b;
    await dismissWelcome(page, 'ko');
    const bar = page.locator('.smbbar .infobar.warn');
    await bar.waitFor();
    assert.equal(await bar.locator('.ib-title').textContent(), 'Samba 파일 공유 서버가 꺼져 있습니다.');
    // Sharing with the server stopped: one plain sentence, none of net's own words.
    const msg = await page.evaluate(async (p) => {
      const { POST } = await import('/js/core/request.js');
      try { await POST('/api/shares', { path: p, name: 'Raw', readOnly: false, access: 'guest' }); return 'ok'; } catch (e) { return e.message; }
    }, path.join(app.home, 'Share'));
    assert.equal(msg, 'Samba 파일 공유 서버가 실행되고 있지 않습니다. [Samba 시작]을 클릭하여 켠 후 다시 시도하세요.');
    await H.shot(page, 'newcomer-samba-stopped');

    await page.click('#exLeft .lp[data-path="' + app.home + '"]');
    await row(page, 'Share').click();
    await page.click('#cmdShare');
    await page.locator('.overlay .dlg-head', { hasText: 'Samba 파일 공유 서버가 꺼져 있습니다.' }).waitFor();
    await dlgButton(page, 'ko', 'Samba 시작').click();
    await page.locator('.overlay .dlg-head', { hasText: '2단계: 공유 방법 선택' }).waitFor();
    assert.match(smb.systemctlCalls(), /^enable --now smbd\.service$/m);
    await page.check('input[name="wzAccess"][value="guest"]');
    await dlgButton(page, 'ko', '다음 >').click();
    await page.check('#wzFix');
    await dlgButton(page, 'ko', '공유 시작').click();
    await page.locator('.overlay .dlg-head', { hasText: '공유가 완료되었습니다' }).waitFor();
    await dlgButton(page, 'ko', '완료').click();
    await row(page, 'Share').locator('.pill').waitFor();
    assert.equal(await page.locator('.smbbar').count(), 0, 'the bar goes once Samba runs');
    smb.client(['-N', '//127.0.0.1/Share', '-c', 'ls']);
    assert.deepEqual(b.errors, []);
  });
});

describe('keyboard and looks', () => {
  let smb, app;
  before(async () => {
    smb = await H.startSamba();
    app = await H.startApp({ lang: 'ko', samba: smb });
    fillHome(app.home);
  });
  after(async () => {
    if (app) await app.stop();
    if (smb) await smb.stop();
  });

  test('the wizard from start to end with the keyboard only', async () => {
    const b = await openPage(app, {});
    const { page } = b;
    try {
      const active = () => page.evaluate(() => {
        const a = document.activeElement;
        return { id: a.id, inDialog: !!a.closest('.overlay'), text: (a.textContent || '').trim(), cls: a.className };
      });
      const tabTo = async (pred, what) => {
        for (let i = 0; i < 60; i++) {
          if (pred(await active())) return;
          await page.keyboard.press('Tab');
        }
        throw new Error('Tab never reached ' + what);
      };
      // The welcome dialog: Tab stays inside it, Enter on its button closes it.
      await page.locator('.overlay .dlg-head').waitFor();
      await tabTo((a) => a.text === '시작하기', 'the welcome button');
      await page.keyboard.press('Enter');
      await page.waitForSelector('.overlay', { state: 'detached' });
      await page.locator('#exList .ex-row').first().waitFor();
      // The list, the home folder, then Music by arrows.
      await tabTo((a) => a.id === 'exList', 'the list');
      const selectByArrows = async (name) => {
        for (let i = 0; i < 30; i++) {
          const sel = await page.locator('#exList .ex-row.sel .nm').textContent().catch(() => '');
          if (sel === name) return;
          await page.keyboard.press('ArrowDown');
        }
        throw new Error('arrows never reached ' + name);
      };
      await selectByArrows('홈 폴더');
      await page.keyboard.press('Enter');
      await row(page, 'Music').waitFor();
      await selectByArrows('Music');
      // The context menu from the keyboard, walked with arrows.
      await page.keyboard.press('Shift+F10');
      await page.locator('.ctx').waitFor();
      assert.equal((await active()).text, '열기');
      for (let i = 0; i < 5 && (await active()).text !== '이 폴더 공유'; i++) await page.keyboard.press('ArrowDown');
      assert.equal((await active()).text, '이 폴더 공유');
      await page.keyboard.press('Enter');
      await page.locator('.overlay .dlg-head', { hasText: '2단계: 공유 방법 선택' }).waitFor();
      await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'wzName');
      // Tab cycles inside the wizard and never reaches the page behind it.
      for (let i = 0; i < 25; i++) {
        await page.keyboard.press('Tab');
        assert.ok((await active()).inDialog, 'Tab left the wizard at press ' + (i + 1));
      }
      await tabTo((a) => a.id === 'wzSmbPw', 'the Samba password');
      await page.keyboard.type('kb-pass-1');
      await page.keyboard.press('Tab');
      assert.equal((await active()).id, 'wzSmbPw2');
      await page.keyboard.type('kb-pass-1');
      await page.keyboard.press('Enter');
      await page.locator('.overlay .dlg-head', { hasText: '3단계: 설정 검토' }).waitFor();
      await page.waitForFunction(() => document.activeElement && document.activeElement.closest('.overlay'));
      await tabTo((a) => a.text === '공유 시작', 'Start sharing');
      await page.keyboard.press('Enter');
      await page.locator('.overlay .dlg-head', { hasText: '공유가 완료되었습니다' }).waitFor();
      await page.waitForFunction(() => document.activeElement && document.activeElement.textContent.trim() === '완료');
      await page.keyboard.press('Enter');
      await page.waitForSelector('.overlay', { state: 'detached' });
      await row(page, 'Music').locator('.pill').waitFor();
      assert.ok(smb.shares().map((s) => s.toLowerCase()).includes('music'));
      smb.client(['-U', os.userInfo().username + '%kb-pass-1', '//127.0.0.1/Music', '-c', 'ls']);
      // The address bar from the keyboard: Ctrl+L, a name relative to the current folder.
      await page.keyboard.press('Control+l');
      await page.locator('#exAddr input').waitFor();
      await page.keyboard.press('Control+a');
      await page.keyboard.type('Documents');
      await page.keyboard.press('Enter');
      await row(page, 'Tax 2025').waitFor();
      // A wrong typed path keeps the text and names it.
      await page.keyboard.press('Control+l');
      await page.keyboard.press('Control+a');
      await page.keyboard.type('~/Nope');
      await page.keyboard.press('Enter');
      await page.locator('.toast', { hasText: "'" + path.join(app.home, 'Nope') + "' 폴더를 찾을 수 없습니다." }).waitFor();
      assert.equal(await page.inputValue('#exAddr input'), '~/Nope');
      await page.keyboard.press('Escape');
      assert.deepEqual(b.errors, []);
    } finally {
      await b.close();
    }
  });

  test('by mouse: a click in the address bar types, copy boxes show whole addresses, Escape closes the drawer', async () => {
    // A program of its own: the one of the keyboard run ends with its window.
    const home = H.tmpDir('home');
    fillHome(home);
    const longName = 'Quarterly tax papers for the accountant 2025';
    execFileSync(path.join(smb.bin, 'net'), ['usershare', 'add', longName, path.join(home, 'Documents', 'Tax 2025'), '', 'Everyone:R', 'guest_ok=y']);
    const a = await H.startApp({ lang: 'ko', samba: smb, home });
    const b = await openPage(a, { viewport: { width: 1280, height: 860 } });
    const { page } = b;
    const docs = path.join(home, 'Documents');
    try {
      if (await page.locator('.overlay').count()) { await page.keyboard.press('Escape'); await page.waitForSelector('.overlay', { state: 'detached' }); }
      await page.click('#exLeft .lp[data-path="' + home + '"]');
      await row(page, 'Documents').dblclick();
      await row(page, 'Tax 2025').waitFor();
      for (const w of [1280, 700]) {
        await page.setViewportSize({ width: w, height: 860 });
        await H.sleep(300);
        // The empty part of the bar, right of the last crumb, turns it into a text box
        // holding the folder, all selected, so that typing replaces it; the folder stays.
        const bar = await page.locator('#exAddr').boundingBox();
        const last = await page.locator('#exAddr .crumb').last().boundingBox();
        assert.ok(bar.x + bar.width - (last.x + last.width) > 40, 'an empty part in the bar at ' + w);
        await page.mouse.click((last.x + last.width + bar.x + bar.width) / 2, bar.y + bar.height / 2);
        const input = page.locator('#exAddr input');
        await input.waitFor();
        assert.deepEqual(await input.evaluate((i) => [i.value, i.selectionStart, i.selectionEnd, document.activeElement === i]),
          [docs, 0, docs.length, true], 'typing starts at ' + w);
        assert.ok(await row(page, 'Tax 2025').isVisible(), 'still in the same folder at ' + w);
        await page.keyboard.type('~/Documents/Tax 2025');
        await page.keyboard.press('Enter');
        await page.locator('#exAddr .crumb').last().filter({ hasText: /^Tax 2025$/ }).waitFor();
        // A crumb itself still lists its folder.
        await page.locator('#exAddr .crumb', { hasText: /^Documents$/ }).click();
        await row(page, 'Tax 2025').waitFor();
        assert.equal(await page.locator('#exAddr.editing').count(), 0);
        // The copy boxes of the detail pane show the whole address.
        await row(page, 'Tax 2025').click();
        await page.locator('#exDetail .copyrow').first().waitFor();
        const boxes = await page.locator('#exDetail .copyrow .cp-val').evaluateAll((els) => els.map((e) => ({
          value: e.value, cut: e.scrollWidth > e.clientWidth + 1 || e.scrollHeight > e.clientHeight + 1,
          inside: e.getBoundingClientRect().right <= e.closest('.ex-detail').getBoundingClientRect().right,
        })));
        assert.deepEqual(boxes.map((x) => x.value), ['\\\\' + H.LAN_IP + '\\' + longName, 'smb://' + H.LAN_IP + '/' + longName]);
        assert.deepEqual(boxes.filter((x) => x.cut || !x.inside), [], 'cut copy boxes at ' + w);
        await page.locator('#exDetail .copyrow').first().scrollIntoViewIfNeeded();
        await H.shot(page, 'newcomer-copyboxes-' + w);
      }
      // The narrow drawer: Escape closes it, from the page or from inside it, and the focus
      // goes back to the menu button; closed, its items are out of the Tab order.
      const drawerOpen = () => page.evaluate(() => document.body.classList.contains('drawer'));
      const navReachable = () => page.evaluate(() => getComputedStyle(document.getElementById('nav')).visibility !== 'hidden');
      assert.equal(await navReachable(), false, 'closed drawer out of the Tab order');
      await page.click('.menu-btn');
      await page.waitForFunction(() => document.body.classList.contains('drawer'));
      await H.sleep(300);
      await H.shot(page, 'newcomer-drawer-700');
      await page.keyboard.press('Escape');
      await page.waitForFunction(() => !document.body.classList.contains('drawer'));
      assert.ok(await page.evaluate(() => document.activeElement.classList.contains('menu-btn')));
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => document.body.classList.contains('drawer'));
      assert.ok(await page.evaluate(() => !!document.activeElement.closest('#nav')), 'the focus moves into the open drawer');
      // Tab and Shift+Tab go round the drawer's buttons and never reach the covered screen.
      const inNav = () => page.evaluate(() => [!!document.activeElement.closest('#nav'), document.activeElement.id || document.activeElement.dataset.page || '']);
      const buttons = await page.$$eval('#nav button', (els) => els.filter((x) => x.offsetParent !== null).length);
      const walked = [];
      for (let i = 0; i < buttons + 1; i++) {
        await page.keyboard.press('Tab');
        const [inside, name] = await inNav();
        assert.ok(inside, 'Tab left the open drawer after ' + walked.join(', '));
        walked.push(name);
      }
      assert.equal(walked[walked.length - 1], walked[walked.length - 1 - buttons], 'Tab goes round: ' + walked.join(', '));
      assert.ok(walked.includes('siteCard') && walked.includes('exitItem'), walked.join(', '));
      await page.focus('#nav .nav-item[data-page="shares"]');
      await page.keyboard.press('Shift+Tab');
      assert.deepEqual(await inNav(), [true, 'exitItem']);
      await page.keyboard.press('Escape');
      assert.equal(await drawerOpen(), false);
      assert.ok(await page.evaluate(() => document.activeElement.classList.contains('menu-btn')));
      assert.deepEqual(b.errors, []);
    } finally {
      await b.close();
      await a.stop();
      execFileSync(path.join(smb.bin, 'net'), ['usershare', 'delete', longName]);
      fs.rmSync(home, { recursive: true, force: true });
    }
  });

  // Contrast of every visible text against what it is drawn on, and a name for every
  // control: the checks of axe's color-contrast, button-name and label rules.
  const audit = (page) => page.evaluate(() => {
    const lum = (c) => {
      const m = c.match(/rgba?\(([^)]+)\)/);
      if (!m) return null;
      const [r, g, bl, a] = m[1].split(',').map((x) => parseFloat(x));
      return { r, g, b: bl, a: a === undefined ? 1 : a };
    };
    const rel = (c) => {
      const f = (v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4); };
      return 0.2126 * f(c.r) + 0.7152 * f(c.g) + 0.0722 * f(c.b);
    };
    const blend = (top, under) => ({ r: top.r * top.a + under.r * (1 - top.a), g: top.g * top.a + under.g * (1 - top.a), b: top.b * top.a + under.b * (1 - top.a), a: 1 });
    const bgOf = (el) => {
      const stack = [];
      for (let e = el; e; e = e.parentElement) {
        const c = lum(getComputedStyle(e).backgroundColor);
        if (c && c.a > 0) { stack.push(c); if (c.a >= 1) break; }
      }
      let out = { r: 255, g: 255, b: 255, a: 1 };
      for (let i = stack.length - 1; i >= 0; i--) out = blend(stack[i], out);
      return out;
    };
    const bad = [];
    const walk = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    const seen = new Set();
    for (let n = walk.nextNode(); n; n = walk.nextNode()) {
      const el = n.parentElement;
      if (!el || seen.has(el) || !n.nodeValue.trim()) continue;
      seen.add(el);
      if (!el.offsetParent && getComputedStyle(el).position !== 'fixed') continue;
      if (el.closest('button:disabled, [aria-disabled="true"], .toast')) continue;
      const cs = getComputedStyle(el);
      let op = 1;
      for (let e = el; e; e = e.parentElement) op *= parseFloat(getComputedStyle(e).opacity);
      if (op < 0.9) continue;
      const fg = lum(cs.color);
      const bg = bgOf(el);
      const f = blend(fg, bg);
      const l1 = rel(f), l2 = rel(bg);
      const ratio = (Math.max(l1, l2) + 0.05) / (Math.min(l1, l2) + 0.05);
      const size = parseFloat(cs.fontSize), bold = parseInt(cs.fontWeight, 10) >= 700;
      const need = size >= 24 || (bold && size >= 18.66) ? 3 : 4.5;
      if (ratio < need) bad.push(ratio.toFixed(2) + ' ' + n.nodeValue.trim().slice(0, 40) + ' (' + el.className + ')');
    }
    const unnamed = [];
    document.querySelectorAll('button, input, select, textarea').forEach((el) => {
      if (!el.offsetParent || el.type === 'hidden') return;
      const name = (el.getAttribute('aria-label') || '') || (el.labels && Array.from(el.labels).map((l) => l.textContent).join('')) ||
        (el.tagName === 'BUTTON' ? el.textContent : '') || el.title || el.placeholder || '';
      if (!name.trim()) unnamed.push(el.outerHTML.slice(0, 80));
    });
    return { bad, unnamed };
  });

  const WIDTHS = [700, 1280, 1366, 1920];
  for (const lang of ['ko', 'en']) {
    for (const dark of [false, true]) {
      test('looks at every width (' + lang + (dark ? ', dark' : ', light') + ')', async () => {
        // A program of its own (one per language), on a home of its own.
        const home = H.tmpDir('home');
        fillHome(home);
        const shareName = 'Docs-' + lang + (dark ? '-d' : '-l');
        execFileSync(path.join(smb.bin, 'net'), ['usershare', 'add', shareName, path.join(home, 'Documents'), '', 'Everyone:R', 'guest_ok=y']);
        const a = await H.startApp({ lang, samba: smb, home });
        const b = await openPage(a, { viewport: { width: 1366, height: 860 }, dark, locale: lang === 'en' ? 'en-US' : 'ko-KR' });
        const { page } = b;
        try {
          if (await page.locator('.overlay').count()) { await page.keyboard.press('Escape'); await page.waitForSelector('.overlay', { state: 'detached' }); }
          await page.click('#exLeft .lp[data-path="' + home + '"]');
          await row(page, 'Documents').dblclick();
          await row(page, 'Tax 2025').waitFor();
          await row(page, 'Quarterly report for the board meeting.pdf').click();
          for (const w of WIDTHS) {
            await page.setViewportSize({ width: w, height: 860 });
            await H.sleep(300);
            const tag = lang + '-' + (dark ? 'dark' : 'light') + '-' + w;
            await H.shot(page, 'newcomer-' + tag + '-list');
            // The shares and places stay reachable, and so does the sign-in account.
            assert.ok(await page.locator('#exLeft .lp').first().isVisible(), 'left pane at ' + w);
            const acc = await page.locator('#cmdAccount').boundingBox();
            const ex = await page.locator('#ex').boundingBox();
            assert.ok(acc && acc.x + acc.width <= ex.x + ex.width + 1, 'sign-in account inside the box at ' + w);
            if (w >= 1280) {
              // Every column whole: dates and sizes never cut, the name gives way first.
              const cut = await page.evaluate(() => Array.from(document.querySelectorAll('#exList .ex-row .c-date, #exList .ex-row .c-size, #exCols button'))
                .filter((c) => c.offsetParent && c.scrollWidth > c.clientWidth + 1).map((c) => c.textContent));
              assert.deepEqual(cut, [], 'cut cells at ' + w);
              assert.ok(await page.locator('#exCols .c-size').isVisible(), 'size column at ' + w);
            }
            const r = await audit(page);
            assert.deepEqual(r.unnamed, [], 'controls without a name at ' + w);
            assert.deepEqual(r.bad, [], 'low contrast at ' + w);
          }
          await page.setViewportSize({ width: 1366, height: 860 });
          await row(page, 'Tax 2025').click();
          await page.click('#cmdShare');
          await page.check('input[name="wzAccess"][value="guest"]');
          await dlgButton(page, lang, '다음 >').click();
          await page.locator('.overlay .dlg-head', { hasText: tr(lang, '3단계: 설정 검토') }).waitFor();
          await H.shot(page, 'newcomer-' + lang + '-' + (dark ? 'dark' : 'light') + '-wizard-step3');
          const r = await audit(page);
          assert.deepEqual(r.bad, [], 'low contrast in the wizard');
          assert.deepEqual(r.unnamed, [], 'controls without a name in the wizard');
          assert.deepEqual(b.errors, []);
        } finally {
          await b.close();
          await a.stop();
          fs.rmSync(home, { recursive: true, force: true });
        }
      });
    }
  }
});
