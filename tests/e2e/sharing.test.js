// Sharing folders through the page against the real program and a private Samba server:
// the wizard from start to end, the addresses it shows, a refused name, the manual step,
// renaming and stopping.
'use strict';

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const H = require('./lib/harness');
const { tr, openPage, dismissWelcome, noKorean, dlgButton } = require('./lib/flows');

H.assertIsolated();
H.ensureLan();

for (const lang of ['ko', 'en']) {
  describe('sharing (' + lang + ')', () => {
    let smb, app, b, page;
    const shot = (name) => H.shot(page, 'flow-' + lang + '-' + name);
    const row = (name) => page.locator('#exList .ex-row', { has: page.locator('.nm', { hasText: new RegExp('^' + name + '$') }) });
    const shareNames = () => smb.shares().map((s) => s.toLowerCase());

    before(async () => {
      smb = await H.startSamba();
      app = await H.startApp({ lang, samba: smb });
      for (const d of ['Music', 'Pictures', 'Documents/Reports']) fs.mkdirSync(path.join(app.home, d), { recursive: true });
      fs.writeFileSync(path.join(app.home, 'Documents', 'notes.txt'), 'hello\n');
      b = await openPage(app, { locale: lang === 'en' ? 'en-US' : 'ko-KR' });
      page = b.page;
      await dismissWelcome(page, lang);
      await page.click('#exLeft .lp[data-path="' + app.home + '"]');
      await row('Music').waitFor();
    });
    after(async () => {
      if (b) await b.close();
      if (app) await app.stop();
      if (smb) await smb.stop();
    });

    test('the wizard shares a folder from start to end', async () => {
      await row('Music').click();
      await page.click('#cmdShare');
      const head = page.locator('.overlay .dlg-head');
      // Opened with a folder, the wizard starts at step 2 with the proposed name.
      await head.filter({ hasText: tr(lang, '2단계: 공유 방법 선택') }).waitFor();
      assert.equal(await page.inputValue('#wzName'), 'Music');
      await dlgButton(page, lang, '< 뒤로').click();
      await head.filter({ hasText: tr(lang, '1단계: 공유할 폴더 선택') }).waitFor();
      assert.equal(await page.locator('#wzBox').textContent(), path.join(app.home, 'Music'));
      await noKorean(page, lang, 'wizard step 1');
      await dlgButton(page, lang, '다음 >').click();
      await page.check('input[name="wzAccess"][value="guest"]');
      await noKorean(page, lang, 'wizard step 2');
      await dlgButton(page, lang, '다음 >').click();
      await head.filter({ hasText: tr(lang, '3단계: 설정 확인') }).waitFor();
      assert.equal(await page.locator('#rvName').textContent(), 'Music');
      await noKorean(page, lang, 'wizard step 3');
      await dlgButton(page, lang, '공유 시작').click();
      await head.filter({ hasText: tr(lang, '공유가 완료되었습니다') }).waitFor();
      const copies = await page.locator('.overlay .copyrow input').evaluateAll((els) => els.map((e) => e.value));
      assert.deepEqual(copies, ['\\\\' + H.LAN_IP + '\\Music', 'smb://' + H.LAN_IP + '/Music']);
      assert.equal(await page.locator('.overlay .wz-manual').count(), 0, 'a guest share needs no manual step');
      assert.equal(await page.locator('.overlay .si-user').textContent(), tr(lang, '암호 없이 [게스트]로 접속'));
      await noKorean(page, lang, 'wizard done');
      await shot('wizard-done');
      await dlgButton(page, lang, '완료').click();
      await page.waitForSelector('.overlay', { state: 'detached' });
      await row('Music').locator('.pill', { hasText: tr(lang, '공유 중') }).waitFor();
      assert.ok(shareNames().includes('music'));
      assert.match(smb.info('Music'), /guest_ok=y/);
    });

    test('a shared folder shows its addresses in the detail pane', async () => {
      await row('Music').click();
      await page.locator('#exDetail .state.on').waitFor();
      const copies = await page.locator('#exDetail .copyrow input').evaluateAll((els) => els.map((e) => e.value));
      assert.deepEqual(copies, ['\\\\' + H.LAN_IP + '\\Music', 'smb://' + H.LAN_IP + '/Music']);
      await noKorean(page, lang, 'shared detail');
      await page.click('#cmdHow');
      await page.locator('.overlay .dlg-head', { hasText: tr(lang, "'{0}'에 연결하는 방법", 'Music') }).waitFor();
      await noKorean(page, lang, 'connection dialog');
      await page.keyboard.press('Escape');
      await page.waitForSelector('.overlay', { state: 'detached' });
    });

    test('a refused duplicate name keeps the wizard on step 3 with the server message', async () => {
      await row('Pictures').click();
      await page.click('#cmdShare');
      await page.fill('#wzName', 'music');
      await dlgButton(page, lang, '다음 >').click();
      await dlgButton(page, lang, '공유 시작').click();
      const err = page.locator('.overlay .dlg-err');
      await err.waitFor();
      assert.equal((await err.textContent()).trim(), tr(lang, "'{0}'(이)라는 공유 이름이 이미 있습니다. 다른 이름을 입력하세요.", 'music'));
      assert.equal(await page.locator('.overlay .dlg-head').textContent(), tr(lang, '3단계: 설정 확인'));
      assert.equal(await dlgButton(page, lang, '공유 시작').isEnabled(), true);
      await noKorean(page, lang, 'refused name');
      await shot('wizard-refused');
      await page.keyboard.press('Escape');
      await page.waitForSelector('.overlay', { state: 'detached' });
      assert.ok(!shareNames().includes('pictures'));
    });

    test('a manual step shows the warning bar and still the instructions', async () => {
      await row('Pictures').click();
      await page.click('#cmdShare');
      await dlgButton(page, lang, '다음 >').click();
      await dlgButton(page, lang, '공유 시작').click();
      const bar = page.locator('.overlay .wz-manual .infobar.warn');
      await bar.waitFor();
      assert.equal(await bar.locator('.ib-title').textContent(), tr(lang, '추가 작업 필요'));
      assert.match(await bar.textContent(), /smbpasswd/);
      assert.equal(await page.locator('.overlay .copyrow').count(), 2);
      assert.equal(await page.locator('.overlay .si-pass').textContent(), tr(lang, 'Samba 암호'));
      await noKorean(page, lang, 'manual step');
      await shot('wizard-manual');
      await dlgButton(page, lang, '완료').click();
      await row('Pictures').locator('.pill').waitFor();
    });

    test('renaming a share through the change-settings dialog', async () => {
      await row('Music').click();
      await page.locator('#dtEdit').click();
      await page.locator('.overlay .dlg-head', { hasText: tr(lang, '공유 설정 변경') }).waitFor();
      await noKorean(page, lang, 'change settings');
      await page.fill('#edName', 'Songs');
      await dlgButton(page, lang, '변경').click();
      await page.waitForSelector('.overlay', { state: 'detached' });
      await page.locator('#exList .ex-row .pill[title="' + tr(lang, '공유 이름: {0}', 'Songs') + '"]').waitFor();
      const names = shareNames();
      assert.ok(names.includes('songs') && !names.includes('music'), names.join(','));
    });

    test('stopping a share', async () => {
      await row('Music').click();
      await page.click('#cmdStop');
      await page.locator('.overlay .dlg-head', { hasText: tr(lang, '공유 중지') }).waitFor();
      await noKorean(page, lang, 'stop confirmation');
      await dlgButton(page, lang, '공유 중지').click();
      await page.waitForSelector('.overlay', { state: 'detached' });
      await page.waitForFunction(() => !Array.from(document.querySelectorAll('#exList .ex-row'))
        .some((r) => r.querySelector('.nm').textContent === 'Music' && r.querySelector('.pill')));
      assert.ok(!shareNames().includes('songs'));
      await noKorean(page, lang, 'after stop');
    });
  });
}
