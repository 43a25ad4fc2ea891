/* The Samba server: the bar shown while it is stopped and the question before the wizard. */
import { dialog, resultToast } from '../../core/dialogs.js';
import { $$ } from '../../core/dom.js';
import { t, esc } from '../../core/i18n.js';
import { POST } from '../../core/request.js';
import { S } from '../../core/state.js';
import { toast, infobar } from '../../core/toasts.js';
import { refreshShares } from './common.js';

// On this platform the folders are served by Samba's smbd; without it no share can be made
// or reached, so the screen says so and offers to start it.
export function sambaStopped(ov) {
  const h = (ov && ov.host) || {};
  return h.smbEnabled === false;
}
export function sambaBarHTML() {
  return infobar('warn', t('Samba 파일 공유 서버가 꺼져 있습니다.'),
    esc(t('다른 컴퓨터가 이 컴퓨터의 공유 폴더를 열려면 Samba가 실행 중이어야 합니다. 지금 시작하고, 컴퓨터를 켤 때마다 자동으로 시작되게 할 수 있습니다.')),
    [{ label: t('Samba 시작'), primary: true, id: 'smbStart' }]);
}
export function bindSambaBar(root, after) {
  $$('[data-act="smbStart"]', root).forEach((b) => b.addEventListener('click', async () => {
    if (await startSamba(b) && after) after();
  }));
}
// Starts Samba through the administrator prompt; true when it runs.
async function startSamba(btn) {
  const label = btn ? btn.textContent : '';
  if (btn) { btn.disabled = true; btn.innerHTML = '<span class="spinner"></span>' + esc(t('시작하는 중...')); }
  try {
    resultToast(await POST('/api/samba/start'));
  } catch (e) {
    toast(e.message, 'err');
    if (btn) { btn.disabled = false; btn.textContent = label; }
    return false;
  }
  if (S.overview && S.overview.host) S.overview.host.smbEnabled = true;
  refreshShares();
  return true;
}
// Before the wizard: a stopped server is started first, with the user's yes.
export function askStartSamba() {
  return new Promise((resolve) => {
    let ok = false;
    dialog({
      title: t('Samba 파일 공유 서버가 꺼져 있습니다.'),
      noFocus: true,
      body: '<p>' + esc(t('폴더를 공유하려면 먼저 Samba 파일 공유 서버를 시작해야 합니다. 지금 시작할까요? 컴퓨터를 켤 때마다 자동으로 시작됩니다.')) + '</p>',
      buttons: [
        {
          label: t('Samba 시작'), primary: true,
          action: async (hd) => {
            hd.busy(true, t('시작하는 중...'));
            const r = await POST('/api/samba/start');
            if (S.overview && S.overview.host) S.overview.host.smbEnabled = true;
            toast(r.message || t('Samba 파일 공유 서버를 시작했습니다.'), 'ok');
            ok = true;
          },
        },
        { label: t('취소') },
      ],
      onClose: () => resolve(ok),
    });
  });
}
