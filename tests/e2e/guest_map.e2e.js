// The share wizard while Samba refuses unknown user names (map to guest = never, as
// Troubleshooting's fix leaves it): the review step of a guest share says that Windows Home
// and Mac guests will be refused and puts the mapping back through the program's
// administrator path (root here, so no prompt); a Mac's "Guest" then opens the share.
// Screenshots in Korean and English.
'use strict';

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const H = require('./lib/harness');
const { tr, openPage, dismissWelcome, noKorean, dlgButton } = require('./lib/flows');

H.assertIsolated();
H.ensureLan();

const row = (page, name) => page.locator('#exList .ex-row', { has: page.locator('.nm', { hasText: new RegExp('^' + name + '$') }) });

describe('guest share while unknown names are refused', () => {
  let smb;
  before(async () => { smb = await H.startSamba(); });
  after(async () => { if (smb) await smb.stop(); });

  for (const lang of ['ko', 'en']) {
    test('the wizard offers guests back, ' + lang, async () => {
      const T = (ko, ...a) => tr(lang, ko, ...a);
      const never = fs.readFileSync(smb.conf, 'utf8').replace(/map to guest = .*/i, 'map to guest = never');
      fs.writeFileSync(smb.conf, never);
      // testparm given a file of its own (the check of the new smb.conf) reads that one;
      // smbcontrol reaches this test's smbd.
      const bin = H.tmpDir('guestmap-bin');
      fs.writeFileSync(path.join(bin, 'testparm'), '#!/bin/sh\nfor a; do last=$a; done\n[ -f "$last" ] && exec /usr/bin/testparm "$@"\n' +
        'exec /usr/bin/testparm "$@" ' + smb.conf + '\n', { mode: 0o755 });
      fs.writeFileSync(path.join(bin, 'smbcontrol'), '#!/bin/sh\nexec /usr/bin/smbcontrol -s ' + smb.conf + ' "$@"\n', { mode: 0o755 });
      const app = await H.startApp({ lang, samba: smb, env: { PATH: bin + ':' + smb.bin + ':/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin' } });
      const name = 'Guests' + lang;
      fs.mkdirSync(path.join(app.home, name), { mode: 0o755 });
      fs.writeFileSync(path.join(app.home, name, 'hello.txt'), 'hi', { mode: 0o644 });
      fs.chmodSync(app.home, 0o755);  // the guest account reads the folder
      const b = await openPage(app, { locale: lang === 'en' ? 'en-US' : 'ko-KR' });
      const { page } = b;
      try {
        await dismissWelcome(page, lang);
        await page.click('#exLeft .lp[data-path="' + app.home + '"]');
        await row(page, name).click();
        await page.click('#cmdShare');
        await page.locator('.overlay .dlg-head', { hasText: T('2단계: 공유 방법 선택') }).waitFor();
        await page.check('input[name="wzAccess"][value="guest"]');
        await page.check('input[name="wzRO"][value="ro"]');
        await dlgButton(page, lang, '다음 >').click();
        const bar = page.locator('#wzGuestMap .infobar.warn');
        await bar.waitFor();
        assert.equal(await bar.locator('.ib-title').textContent(), T('Windows Home과 Mac은 게스트로 접속할 수 없습니다'));
        await noKorean(page, lang, 'the wizard with the guest-mapping bar');
        await bar.scrollIntoViewIfNeeded();
        await H.shot(page, 'guestmap-' + lang + '-wizard-review');
        await bar.locator('button', { hasText: T('게스트 접속 되돌리기') }).click();
        await H.sleep(400);  // the dialog's fade-in
        await H.shot(page, 'guestmap-' + lang + '-wizard-confirm');
        await dlgButton(page, lang, '계속').click();
        await page.locator('#wzGuestMap .infobar.ok').waitFor({ timeout: 15000 });
        assert.equal(fs.readFileSync(smb.conf, 'utf8'), never.replace('map to guest = never', 'map to guest = bad user'));
        assert.equal(fs.readFileSync(smb.conf + '.vandrel-bak', 'utf8'), never);
        await H.shot(page, 'guestmap-' + lang + '-wizard-restored');
        await dlgButton(page, lang, '공유 시작').click();
        await page.locator('.overlay .dlg-head', { hasText: T('공유가 완료되었습니다') }).waitFor();
        // A Mac's Finder signs in as "Guest", a name Samba must turn into a guest.
        assert.match(smb.client(['-U', 'GUEST%', '//127.0.0.1/' + name, '-c', 'ls']), /hello\.txt/);
        assert.deepEqual(b.errors, []);
      } finally {
        await b.close();
        await app.stop();
        fs.rmSync(bin, { recursive: true, force: true });
      }
    });
  }
});
