// Screenshots of every state of the shares screen, light and dark, wide and narrow, saved
// in the build folder for review. Each state is also checked to be drawn (no script errors,
// the expected parts present), so a broken state fails here rather than in review.
'use strict';

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const H = require('./lib/harness');
const { tr, openPage, noKorean, dlgButton } = require('./lib/flows');

H.assertIsolated();
H.ensureLan();

const ALL = [
  { lang: 'ko', dark: false, width: 1360 },
  { lang: 'ko', dark: true, width: 1360 },
  { lang: 'ko', dark: false, width: 700 },
  { lang: 'ko', dark: true, width: 700 },
  { lang: 'en', dark: false, width: 1360 },
  { lang: 'en', dark: true, width: 700 },
];
const tagOf = (v) => v.lang + '-' + (v.dark ? 'dark' : 'light') + '-' + v.width;
// VD_E2E_ONLY=en-dark-700 runs one variant while working on the page.
const VARIANTS = process.env.VD_E2E_ONLY ? ALL.filter((v) => tagOf(v) === process.env.VD_E2E_ONLY) : ALL;

describe('shares screen states', () => {
  let smb, home;

  before(async () => {
    smb = await H.startSamba();
    home = H.tmpDir('home');
    const mk = (p) => fs.mkdirSync(path.join(home, p), { recursive: true });
    ['Desktop', 'Documents/Empty', 'Documents/Tax 2025', 'Downloads', 'Music', 'Pictures/Holiday', 'Videos', 'Projects'].forEach(mk);
    const files = { 'report.pdf': 240000, 'notes.txt': 812, 'budget.xlsx': 53211, 'photo.jpg': 3400000, 'song.mp3': 7200000,
      'install.iso': 1500000000, 'README': 90, 'draft.hwp': 120000 };
    for (const [f, size] of Object.entries(files)) {
      const p = path.join(home, 'Documents', f);
      fs.writeFileSync(p, '');
      fs.truncateSync(p, size);
    }
    const net = (args) => execFileSync(path.join(smb.bin, 'net'), ['usershare', ...args]);
    net(['add', 'Music', path.join(home, 'Music'), '', 'Everyone:R', 'guest_ok=y']);
    net(['add', 'Documents', path.join(home, 'Documents'), '', 'Everyone:F', 'guest_ok=n']);
  });
  after(async () => {
    if (smb) await smb.stop();
    if (home) fs.rmSync(home, { recursive: true, force: true });
  });

  for (const v of VARIANTS) {
    const tag = tagOf(v);
    test(tag, async () => {
      const app = await H.startApp({ lang: v.lang, samba: smb, home });
      const b = await openPage(app, { viewport: { width: v.width, height: 880 }, dark: v.dark, locale: v.lang === 'en' ? 'en-US' : 'ko-KR' });
      const { page } = b;
      const T = (ko, ...a) => tr(v.lang, ko, ...a);
      let n = 0;
      const snap = async (state) => {
        await H.sleep(250);
        await H.shot(page, 'shares-' + tag + '-' + String(++n).padStart(2, '0') + '-' + state);
        await noKorean(page, v.lang, state);
      };
      const narrow = v.width < 720;
      const row = (name) => page.locator('#exList .ex-row', { has: page.locator('.nm', { hasText: new RegExp('^' + name + '$') }) });
      const close = async () => { await page.keyboard.press('Escape'); await page.waitForSelector('.overlay', { state: 'detached' }); };
      try {
        if (await page.locator('.overlay').count()) {
          await page.locator('.overlay .dlg-head').waitFor();
          await snap('welcome');
          await close();
        }
        await page.waitForSelector('#exList .ex-row');
        await snap('top-level');
        if (narrow) {
          await page.click('.menu-btn');
          await H.sleep(300);
          await snap('drawer');
          await page.mouse.click(v.width - 20, 400);
          await H.sleep(300);
        }
        await row(T('홈 폴더')).dblclick();
        await row('Documents').waitFor();
        await snap('home-folder');
        await row('Pictures').click();
        await snap('folder-selected');
        await row('Music').click();
        await page.locator('#exDetail .state.on').waitFor();
        if (narrow) await page.locator('#exDetail').scrollIntoViewIfNeeded();
        await snap('shared-selected');
        await row('Documents').dblclick();
        await row('report.pdf').waitFor();
        await snap('shared-current');
        await row('report.pdf').click();
        await snap('file-selected');
        await page.click('#exCols [data-sort="size"]');
        await snap('sorted-size');
        await page.fill('#exSearch', 'zzz');
        await page.locator('#exList .empty').waitFor();
        await snap('search-empty');
        await page.fill('#exSearch', '');
        await page.dispatchEvent('#exSearch', 'input');
        await row('Empty').dblclick();
        await page.locator('#exList .empty').waitFor().catch(async (e) => { await H.shot(page, 'debug-empty-' + tag); throw e; });
        await snap('empty-folder');
        await page.click('#exUp');
        await row('Empty').waitFor();
        await row('Tax 2025').click({ button: 'right' });
        await page.locator('.ctx').waitFor();
        await snap('context-menu');
        await page.keyboard.press('Escape');
        const ab = await page.locator('#exAddr').boundingBox();
        await page.mouse.click(ab.x + ab.width - 8, ab.y + ab.height / 2);
        if (await page.locator('#exAddr.editing').count()) {
          await snap('address-typing');
          await page.keyboard.press('Escape');
        }
        // The wizard, step by step, for a folder chosen from the list.
        await row('Tax 2025').click();
        await page.click('#cmdShare');
        await page.locator('.overlay .dlg-head', { hasText: T('2단계: 공유 방법 선택') }).waitFor();
        await dlgButton(page, v.lang, '< 뒤로').click();
        await page.click('#wzList');
        await page.locator('#wzPicker .picker-none').waitFor();
        await snap('wizard-step1-picker');
        await dlgButton(page, v.lang, '다음 >').click();
        await page.fill('#wzName', 'Tax, 2025');
        await dlgButton(page, v.lang, '다음 >').click();
        await page.locator('.overlay #wzNameErr:not(:empty)').waitFor();
        await snap('wizard-step2-bad-name');
        await page.fill('#wzName', 'Tax 2025');
        // The first variant sets the account's Samba password; later ones find it set.
        if (await page.locator('#wzSmbPw').count()) {
          await page.fill('#wzSmbPw', 'pw-1234');
          await page.fill('#wzSmbPw2', 'pw-1234');
        }
        await dlgButton(page, v.lang, '다음 >').click();
        await snap('wizard-step3');
        await dlgButton(page, v.lang, '공유 시작').click();
        await page.locator('.overlay .dlg-head', { hasText: T('공유가 완료되었습니다') }).waitFor();
        await snap('wizard-done');
        await dlgButton(page, v.lang, '완료').click();
        await page.waitForSelector('.overlay', { state: 'detached' });
        await row('Tax 2025').locator('.pill').waitFor();
        await row('Tax 2025').click();
        await page.click('#cmdHow');
        await page.locator('.overlay .conn-box').waitFor();
        await snap('connection-dialog');
        await close();
        await page.locator('#dtEdit').click();
        await page.locator('#edName').waitFor();
        await snap('change-settings');
        await close();
        await page.click('#cmdStop');
        await page.locator('.overlay .dlg-head').waitFor();
        await snap('stop-confirm');
        await dlgButton(page, v.lang, '공유 중지').click();
        await page.waitForSelector('.overlay', { state: 'detached' });
        await page.waitForFunction(() => !document.querySelector('#exDetail .state.on'));
        await H.sleep(200);
        await snap('after-stop-toast');
        await page.click('#cmdNew');
        await page.locator('#nfName').waitFor();
        await snap('new-folder');
        await close();
        await page.click('#cmdAccount');
        await page.locator('.overlay .dlg').waitFor();
        await snap('account');
        await page.click('#acSmb');
        const smbHead = page.locator('.overlay .dlg-head', { hasText: T('Samba 암호 설정') });
        await smbHead.waitFor();
        await snap('samba-password');
        await page.keyboard.press('Escape');
        await smbHead.waitFor({ state: 'detached' });
        await close();
        if (narrow) {
          await page.click('.menu-btn');
          await H.sleep(300);
        }
        await page.click('#exitItem');
        await page.locator('.overlay .dlg').waitFor();
        await snap('exit-confirm');
        await dlgButton(page, v.lang, '종료').click();
        await Promise.race([app.exited, H.sleep(5000)]);
        if (!page.isClosed()) {
          await page.waitForSelector('#closed');
          await snap('closed');
        }
        assert.deepEqual(b.errors, []);
      } finally {
        await b.close();
        await app.stop();
      }
    });
  }
});
