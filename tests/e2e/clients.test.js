// Which of today's clients open a share, as the page shows it: the details' client table
// (Windows 11 Pro refused until the account has a Samba password, then opened with it), the
// connection dialog's Windows 11 message and net use line, the phone card's QR code read back
// with zbarimg, the copied text, and the wizard's guest step setting the Samba password that a
// Windows 11 Pro imitation (SMB 3.1.1, signing, never a guest) then signs in with.
'use strict';

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const H = require('./lib/harness');
const { tr, openPage, dismissWelcome, noKorean, dlgButton } = require('./lib/flows');

H.assertIsolated();
H.ensureLan();

const USER = os.userInfo().username;
const WIN_USER = os.hostname().toUpperCase() + '\\' + USER;
// smbclient as Windows 11 24H2 Pro connects: SMB 3.1.1 only, signing required.
const WIN11PRO = ['-m', 'SMB3_11', '--option=client min protocol=SMB3', '--client-protection=sign'];

function decodeQr(png) {
  return execFileSync('zbarimg', ['-q', '--raw', png], { encoding: 'utf8', timeout: 20000 }).trim();
}

for (const lang of ['ko', 'en']) {
  describe('clients of a share (' + lang + ')', () => {
    let smb, app, b, page;
    const shot = (name) => H.shot(page, 'clients-' + lang + '-' + name);
    const elShot = async (sel, name) => {
      const file = path.join(H.shotDir(), 'clients-' + lang + '-' + name + '.png');
      await page.locator(sel).screenshot({ path: file });
      return file;
    };
    const row = (name) => page.locator('#exList .ex-row', { has: page.locator('.nm', { hasText: new RegExp('^' + name + '$') }) });
    const clientRow = (key) => page.locator('#exDetail .cl-list li.cl-' + key);

    before(async () => {
      smb = await H.startSamba();
      app = await H.startApp({ lang, samba: smb });
      // Guests pass through the home folder into the shared ones.
      fs.chmodSync(app.home, 0o711);
      for (const d of ['Photos', 'Music']) fs.mkdirSync(path.join(app.home, d), { mode: 0o755 });
      execFileSync(path.join(smb.bin, 'net'), ['usershare', 'add', 'Photos', path.join(app.home, 'Photos'), '', 'Everyone:R', 'guest_ok=y'], { timeout: 10000 });
      b = await openPage(app, { locale: lang === 'en' ? 'en-US' : 'ko-KR' });
      page = b.page;
      await dismissWelcome(page, lang);
      await page.click('#exLeft .lp[data-path="' + app.home + '"]');
      await row('Photos').waitFor();
    });
    after(async () => {
      if (b) await b.close();
      if (app) await app.stop();
      if (smb) await smb.stop();
    });

    test('a guest share\'s details show which clients open it', async () => {
      await row('Photos').click();
      await page.locator('#exDetail .cl-list').waitFor();
      assert.equal(await page.locator('#exDetail .cl-list li').count(), 5);
      // No Samba password yet: Windows 11 Pro neither opens it as a guest nor with the account.
      assert.ok((await clientRow('windows11pro').innerText()).includes(tr(lang, '열리지 않음')));
      assert.ok((await page.locator('#exDetail .cl-list li.no .cl-why').innerText()).includes('Windows 11 Pro'));
      for (const key of ['windowsHome', 'mac', 'linux', 'phone']) {
        assert.ok((await clientRow(key).innerText()).includes(tr(lang, '게스트로 열림')), key);
      }
      // Each row carries the reason as its tooltip.
      assert.ok((await clientRow('mac').getAttribute('title')).length > 0);
      await noKorean(page, lang, 'client table');
      await shot('detail-no-password');
    });

    test('the connection dialog names the Windows 11 refusal, the net use line and a phone QR code', async () => {
      await row('Photos').click();
      await page.click('#dtHow');
      await page.locator('.overlay .dlg-head', { hasText: tr(lang, "'{0}'에 연결하는 방법", 'Photos') }).waitFor();
      await H.sleep(300);
      await shot('connection-dialog');
      const win = page.locator('.overlay .conn-win');
      const message = tr(lang, '조직의 보안 정책에서 인증되지 않은 게스트 액세스를 차단하므로 이 공유 폴더에 액세스할 수 없습니다.');
      if (lang === 'en') assert.equal(message, "You can't access this shared folder because your organization's security policies block unauthenticated guest access.");
      assert.ok((await win.innerText()).includes(message));
      const netUse = 'net use \\\\' + H.LAN_IP + '\\Photos /user:' + WIN_USER;
      assert.equal(await win.locator('.win-pro .cp-val').evaluate((e) => e.value), netUse);
      assert.equal(await win.locator('.win-pro .btn[data-copy]').getAttribute('data-copy'), netUse);
      // Without a Samba password the card says to set one first.
      await win.locator('.warn-text').waitFor();
      assert.ok((await page.locator('.overlay .conn-mac').innerText()).includes(tr(lang, '[게스트]를 선택하고 [연결]을 클릭합니다.')));
      // The phone card's picture is the smb:// address, as a phone's camera reads it.
      const smbUrl = 'smb://' + H.LAN_IP + '/Photos';
      const qr = page.locator('.overlay .conn-phone .qr img');
      await page.waitForFunction(() => { const i = document.querySelector('.overlay .conn-phone .qr img'); return i && i.complete && i.naturalWidth > 0; });
      assert.equal(await qr.getAttribute('alt'), tr(lang, '{0} 주소의 QR 코드', smbUrl));
      assert.equal(decodeQr(await elShot('.overlay .conn-phone .qr img', 'qr')), smbUrl);
      // The route draws share addresses only, and nothing is cached.
      const answers = await page.evaluate(async () => Promise.all(['smb://h/s', 'https://example.com/'].map(async (x) => {
        const r = await fetch('/api/qr?text=' + encodeURIComponent(x));
        return [r.status, r.headers.get('content-type'), r.headers.get('cache-control')];
      })));
      assert.deepEqual(answers[0], [200, 'image/svg+xml', 'no-store']);
      assert.equal(answers[1][0], 400);
      await noKorean(page, lang, 'connection dialog with phone card');
      // Tall enough for the whole cards, which the dialog scrolls otherwise.
      await page.setViewportSize({ width: 1360, height: 1800 });
      await H.sleep(300);
      await elShot('.overlay .conn-win', 'windows-card');
      await elShot('.overlay .conn-phone', 'phone-card');
      await page.setViewportSize({ width: 1360, height: 880 });
      // The copied text carries the same steps.
      await page.evaluate(() => {
        Object.defineProperty(navigator, 'clipboard', { configurable: true, value: { writeText: async (x) => { window.copiedText = x; } } });
      });
      await page.click('.overlay .conn-copyall');
      await page.waitForFunction(() => !!window.copiedText);
      const copied = await page.evaluate(() => window.copiedText);
      assert.ok(copied.includes(netUse), copied);
      assert.ok(copied.includes(tr(lang, 'Mac: Finder > 이동 > 서버에 연결 > {0} ([게스트])', smbUrl)), copied);
      assert.ok(copied.includes(tr(lang, '휴대폰: 파일 앱(iPhone은 [파일] > 서버에 연결)에 {0}', smbUrl)), copied);
      await page.keyboard.press('Escape');
      await page.waitForSelector('.overlay', { state: 'detached' });
    });

    test('the wizard\'s guest step sets the Samba password Windows 11 Pro signs in with', async () => {
      await row('Music').click();
      await page.click('#cmdShare');
      await page.locator('.overlay .dlg-head', { hasText: tr(lang, '2단계: 공유 방법 선택') }).waitFor();
      await page.check('input[name="wzAccess"][value="guest"]');
      const guest = page.locator('.overlay .choice', { has: page.locator('input[value="guest"]') });
      assert.ok((await guest.innerText()).includes(tr(lang, 'Windows 10/11 Home, Mac, Linux, 휴대폰은 암호 없이 게스트로 접속합니다. Windows 11 Pro는 게스트 접속을 거부하므로 사용자 이름 <b>{0}</b>과(와) Samba 암호로 로그인해야 합니다.', USER).replace(/<\/?b>/g, '')));
      // Optional, but a typed password must be good.
      await page.fill('#wzGPw', 'pw');
      await dlgButton(page, lang, '다음 >').click();
      await page.locator('.overlay #wzGPwErr', { hasText: tr(lang, '암호를 4자 이상 입력하세요.') }).waitFor();
      await page.fill('#wzGPw', 'pw-2468');
      await page.fill('#wzGPw2', 'pw-2468');
      await noKorean(page, lang, 'wizard guest step');
      await H.sleep(300);
      await shot('wizard-guest-password');
      await dlgButton(page, lang, '다음 >').click();
      await page.locator('.overlay .checks li', { hasText: tr(lang, "'{0}' 계정의 Samba 암호를 설정합니다.", USER) }).waitFor();
      await dlgButton(page, lang, '공유 시작').click();
      await page.locator('.overlay .dlg-head', { hasText: tr(lang, '공유가 완료되었습니다') }).waitFor();
      await page.locator('.overlay .checks li', { hasText: tr(lang, 'Samba 암호를 설정했습니다. 다른 컴퓨터에서 사용자 이름 {0}과(와) 이 암호로 접속하세요.', USER) }).waitFor();
      // Now Windows 11 Pro has an account to sign in with: no warning, the account named.
      assert.equal(await page.locator('.overlay .conn-win .warn-text').count(), 0);
      assert.equal(await page.locator('.overlay .si-pro').textContent(), tr(lang, '{0} (암호: Samba 암호)', WIN_USER));
      await noKorean(page, lang, 'wizard done, guest with password');
      await shot('wizard-done-guest');
      await dlgButton(page, lang, '완료').click();
      await page.waitForSelector('.overlay', { state: 'detached' });
      // Still a guest share; guests and the Windows 11 Pro imitation both get in.
      assert.match(smb.info('Music'), /guest_ok=y/);
      smb.client(['-N', '//127.0.0.1/Music', '-c', 'ls']);
      smb.client([...WIN11PRO, '-U', WIN_USER + '%pw-2468', '//127.0.0.1/Music', '-c', 'ls']);
      assert.throws(() => smb.client([...WIN11PRO, '-U', WIN_USER + '%wrong', '//127.0.0.1/Music', '-c', 'ls']), /NT_STATUS_LOGON_FAILURE/);
      await row('Music').locator('.pill').waitFor();
      await row('Music').click();
      await clientRow('windows11pro').filter({ hasText: tr(lang, '{0} 계정으로 열림', USER) }).waitFor();
      await noKorean(page, lang, 'client table with the account');
      await page.waitForFunction(() => !document.querySelector('#toasts .toast'), null, { timeout: 15000 });
      await shot('detail');
      // Readable from a narrow window to a wide one, light and dark.
      for (const [width, dark] of [[700, false], [1920, false], [1360, true], [700, true]]) {
        await page.emulateMedia({ colorScheme: dark ? 'dark' : 'light' });
        await page.setViewportSize({ width, height: 900 });
        await H.sleep(200);
        await page.locator('#exDetail .cl-list').scrollIntoViewIfNeeded();
        const boxes = await page.locator('#exDetail .cl-list li').evaluateAll((items) => items.map((li) => {
          const name = li.querySelector('.cl-name').getBoundingClientRect(), open = li.querySelector('.cl-open').getBoundingClientRect();
          const pane = li.closest('.ex-detail');
          // An answer beside the name or under it, never squeezed into a narrow column.
          return { overlap: name.right > open.left + 1 && name.bottom > open.top + 1, openWidth: open.width, lines: Math.round(open.height / 16), scroll: pane.scrollWidth - pane.clientWidth };
        }));
        for (const x of boxes) {
          assert.ok(!x.overlap, 'name and answer overlap at ' + width);
          assert.ok(x.lines <= 2, 'an answer broken over ' + x.lines + ' lines at ' + width);
          assert.ok(x.scroll <= 0, 'the detail pane scrolls sideways at ' + width);
        }
        await shot('detail-' + width + (dark ? '-dark' : ''));
      }
      await page.emulateMedia({ colorScheme: 'light' });
      await page.setViewportSize({ width: 1360, height: 880 });
    });
  });
}
