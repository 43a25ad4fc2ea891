/* The wizard's word on a guest share while Samba refuses unknown names (map to guest =
   never, set by the troubleshooting fix): Windows Home and a Mac's "Guest" send a user name,
   so they are turned away; Linux and phones still open it anonymously. The bar offers to put
   the mapping back through the same administrator path. */
import { confirmDialog } from '../../core/dialogs.js';
import { $ } from '../../core/dom.js';
import { t, esc } from '../../core/i18n.js';
import { GET, POST } from '../../core/request.js';
import { toast, infobar } from '../../core/toasts.js';

const FIX = 'guestmap-undo';

// The bar's place in a step's body.
export function guestMapSlot() { return '<div id="wzGuestMap"></div>'; }

// Fills the slot when guests will be refused; nothing when the state cannot be read.
export async function guestMapBar(root) {
  const slot = $('#wzGuestMap', root);
  if (!slot) return;
  let st;
  try { st = await GET('/api/diagnose/guestmap'); } catch (e) { return; }
  if (!st || !st.guestsRefused || !slot.isConnected) return;
  const label = t('게스트 접속 되돌리기');
  slot.innerHTML = infobar('warn', t('Windows Home과 Mac은 게스트로 접속할 수 없습니다'),
    esc(t('이 컴퓨터의 Samba는 모르는 사용자 이름을 게스트로 바꾸지 않습니다(map to guest = never). 그래서 Windows Home PC와 Mac이 게스트로 접속하면 거부됩니다. Linux와 휴대폰은 암호 없이 열 수 있습니다.')),
    st.canRestore ? [{ label, id: 'guestmap-undo' }] : []);
  const btn = slot.querySelector('[data-act="guestmap-undo"]');
  if (!btn) return;
  btn.addEventListener('click', async () => {
    const ok = await confirmDialog(label, esc(t('Samba 설정(smb.conf)의 map to guest를 bad user로 되돌리고 Samba가 설정을 다시 읽게 합니다. 그러면 Windows 11 Pro에서 이 컴퓨터에 없는 사용자 이름으로 접속할 때 암호를 묻지 않고 거부합니다.')), t('계속'));
    if (!ok || !slot.isConnected) return;
    btn.disabled = true;
    try {
      const r = await POST('/api/diagnose/fix', { id: FIX });
      slot.innerHTML = infobar('ok', '', esc(r.message || ''));
    } catch (e) {
      toast(e.message, 'err');
      btn.disabled = false;
    }
  });
}
