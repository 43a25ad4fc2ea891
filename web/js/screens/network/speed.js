/* The speed test of a mapped network drive: the dialog, the speeds in the page's locale and
   the verdict for the slower of the two. */
import { S } from '../../core/state.js';
import { t, esc, fmtNum } from '../../core/i18n.js';
import { icon } from '../../core/icons.js';
import { $, loadingHTML } from '../../core/dom.js';
import { POST } from '../../core/request.js';
import { infobar } from '../../core/toasts.js';
import { dialog } from '../../core/dialogs.js';
import { connName } from './common.js';

export function fmtSpeed(v) {
  const n = Number(v) || 0;
  let txt;
  try { txt = new Intl.NumberFormat(S.locale, { maximumFractionDigits: n < 10 ? 1 : 0 }).format(n); } catch (e) { txt = String(Math.round(n)); }
  return txt + ' MB/s';
}

// The verdict for the slower of the two speeds: bar kind, title, text and the time for 1 GB.
export function speedVerdict(writeMBps, readMBps) {
  const low = Math.min(Number(writeMBps) || 0, Number(readMBps) || 0);
  let v;
  if (low >= 70) v = { kind: 'ok', title: t('매우 빠름'), text: t('유선 랜(1Gbps) 수준입니다. 큰 파일도 빠르게 옮길 수 있습니다.') };
  else if (low >= 25) v = { kind: 'ok', title: t('빠름'), text: t('큰 파일도 무리 없이 옮길 수 있습니다.') };
  else if (low >= 8) v = { kind: 'info', title: t('보통'), text: t('Wi-Fi 연결로 보입니다. 큰 파일은 시간이 조금 걸립니다.') };
  else v = { kind: 'warn', title: t('느림'), text: t('Wi-Fi 신호가 약하거나 공유기와 멀리 떨어져 있을 수 있습니다. 공유기 가까이에서 사용하거나 랜선으로 연결해 보세요.') };
  const secs = Math.max(1, Math.round(1000 / Math.max(low, 0.1)));
  v.time = secs >= 120 ? t('{0}분', fmtNum(Math.round(secs / 60))) : t('{0}초', fmtNum(secs));
  v.text += ' ' + t('1GB 파일을 옮기는 데 약 {0} 걸립니다.', v.time);
  return v;
}

export function speedDialog(c) {
  const hd = dialog({
    title: t('전송 속도 확인'),
    body: '<p>' + esc(t("'{0}'에 시험 파일을 잠깐 쓰고 다시 읽어 속도를 잽니다. 시험 파일은 끝나면 바로 지웁니다.", connName(c))) + '</p>' +
      '<div class="speed-out">' + loadingHTML(t('속도를 확인하는 중입니다... (약 10초)')) + '</div>',
    buttons: [{ label: t('닫기'), primary: true }],
  });
  POST('/api/network/speedtest', { local: c.local }).then((r) => {
    if (!hd.isOpen()) return;
    const v = speedVerdict(r.writeMBps, r.readMBps);
    $('.speed-out', hd.body).innerHTML = '<div class="speed-tiles">' +
      '<div class="speed-tile">' + icon('up', 'lg') + '<div><div class="speed-label">' + esc(t('보내기 (내 컴퓨터 → 상대)')) + '</div>' +
      '<div class="speed-num" data-speed="write">' + esc(fmtSpeed(r.writeMBps)) + '</div></div></div>' +
      '<div class="speed-tile">' + icon('downloads', 'lg') + '<div><div class="speed-label">' + esc(t('받기 (상대 → 내 컴퓨터)')) + '</div>' +
      '<div class="speed-num" data-speed="read">' + esc(fmtSpeed(r.readMBps)) + '</div></div></div></div>' +
      infobar(v.kind, v.title, esc(v.text));
  }).catch((e) => {
    if (!hd.isOpen()) return;
    $('.speed-out', hd.body).innerHTML = infobar('err', '', esc(e.message));
  });
}
