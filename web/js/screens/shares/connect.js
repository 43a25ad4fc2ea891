/* The connection instructions: how another computer (Windows, Mac, Linux) opens a share of
   this computer, as a block with copy buttons, a copyable text and a dialog. */
import { dialog } from '../../core/dialogs.js';
import { $$ } from '../../core/dom.js';
import { t, esc } from '../../core/i18n.js';
import { icon } from '../../core/icons.js';
import { S } from '../../core/state.js';
import { toast, copyText, bindCopy } from '../../core/toasts.js';
import { loadOverview, mainAddress } from './common.js';

export function connHost(ov) {
  const h = (ov && ov.host) || {};
  return mainAddress(ov) || h.netbiosName || h.computer || '';
}
function signIn(share, ov, hint) {
  const h = (ov && ov.host) || {};
  const guest = hint ? hint.access === 'guest' : !!share.guest;
  if (guest) return { user: t('암호 없이 [게스트]로 접속'), pass: '' };
  // The box names which password; the copied text says whose, since it is read elsewhere.
  return { user: h.userName || '', pass: t('Samba 암호'), passNote: t('{0} 계정의 Samba 암호 (이 컴퓨터에서 설정한 암호)', h.userName || '') };
}
export function winAddr(host, name) { return '\\\\' + host + '\\' + name; }
export function smbAddr(host, name) { return 'smb://' + host + '/' + name; }

// An address as pieces that each end with their separators: a piece never breaks inside
// (unless it is wider than the box), and a line may end after any piece.
function addrHTML(value) {
  return String(value).split(/( +)/).map((part) => (/^ +$/.test(part) ? part
    : (part.match(/[^\\/.]*[\\/.]+|[^\\/.]+/g) || []).map((p) => '<span class="cp-w">' + esc(p) + '</span><wbr>').join(''))).join('');
}

// A read-only box with its copy button; the narrow detail pane shows the button as an icon.
export function copyRow(value, compact) {
  const label = esc(t('복사'));
  // A read-only box that wraps, so that a long address stays readable whole in a narrow pane:
  // lines break after \ / and . (and at spaces), never inside a word; its value is its text.
  return '<div class="copyrow' + (compact ? ' compact' : '') + '"><output class="input cp-val" tabindex="0" aria-label="' +
    esc(t('주소')) + '">' + addrHTML(value) + '</output>' +
    '<button type="button" class="btn" data-copy="' + esc(value) + '"' + (compact ? ' title="' + label + '" aria-label="' + label + '">' + icon('copy') : '>' + icon('copy') + label) + '</button></div>';
}

export function connHTML(share, ov, hint) {
  const host = connHost(ov);
  const h = (ov && ov.host) || {};
  const w = winAddr(host, share.name), m = smbAddr(host, share.name);
  const si = signIn(share, ov, hint);
  const hasPass = !!si.pass;
  let html = '<div class="conn">' +
    '<div class="card solid"><h3>' + icon('computer', 'lg') + esc(t('Windows 컴퓨터에서')) + '</h3><ol>' +
    '<li>' + t('파일 탐색기를 열고 위쪽 <b>주소 표시줄</b>을 클릭합니다.') + '</li>' +
    '<li>' + esc(t('다음 주소를 입력하고 Enter 키를 누릅니다.')) + copyRow(w, true) + '</li>' +
    '<li>' + (hasPass ? t('<b>네트워크 자격 증명 입력</b> 창에 아래 사용자 이름과 암호를 입력하고 [자격 증명 기억]을 선택합니다.')
      : esc(t('폴더가 열립니다. Windows 10/11이 게스트 접속을 막아 사용자 이름과 암호를 묻는다면, 이 공유를 사용자 계정으로 접속하도록 바꾸세요.'))) + '</li>' +
    '</ol></div>' +
    '<div class="card solid"><h3>' + icon('laptop', 'lg') + esc(t('Mac에서')) + '</h3><ol>' +
    '<li>' + t('Finder 메뉴 막대에서 <b>이동 &gt; 서버에 연결</b>(<span class="kbd">⌘K</span>)을 클릭합니다.') + '</li>' +
    '<li>' + esc(t('다음 주소를 입력하고 [연결]을 클릭합니다.')) + copyRow(m, true) + '</li>' +
    '<li>' + esc(hasPass ? t('[등록된 사용자]를 선택하고 아래 이름과 암호를 입력합니다.') : t('[게스트]를 선택하고 [연결]을 클릭합니다.')) + '</li>' +
    '</ol></div>' +
    '<div class="card solid"><h3>' + icon('computer', 'lg') + esc(t('Linux에서')) + '</h3><ol>' +
    '<li>' + t('파일 관리자(GNOME 파일, Dolphin 등)에서 <span class="kbd">Ctrl+L</span>을 눌러 주소 입력란을 엽니다.') + '</li>' +
    '<li>' + esc(t('다음 주소를 입력하고 Enter 키를 누릅니다.')) + copyRow(m, true) + '</li>' +
    '<li>' + esc(hasPass ? t('사용자 이름과 암호를 묻는 창에 아래 이름과 암호를 입력합니다. 도메인(작업 그룹)은 그대로 둡니다.') : t('[익명]을 선택하고 [연결]을 클릭합니다.')) + '</li>' +
    '</ol></div></div>';
  html += '<dl class="signin"><dt>' + esc(t('사용자 이름')) + '</dt><dd class="si-user">' + esc(si.user) + '</dd>' +
    (hasPass ? '<dt>' + esc(t('암호')) + '</dt><dd class="si-pass">' + esc(si.pass) + '</dd>' : '') + '</dl>';
  const addrs = (ov && Array.isArray(ov.addresses)) ? ov.addresses : [];
  if (addrs.length > 1 || h.netbiosName) {
    let note = t('IP 주소 대신 컴퓨터 이름({0})을 사용할 수도 있습니다.', h.netbiosName || h.computer || '');
    const others = addrs.filter((a) => a && !a.virtual && a.ip !== mainAddress(ov)).map((a) => a.ip);
    if (others.length) note += ' ' + t('다른 네트워크 주소: {0}', others.join(', '));
    html += '<p class="small muted">' + esc(note) + '</p>';
  }
  html += '<div class="copyall"><button type="button" class="btn primary conn-copyall">' + icon('copy') + esc(t('연결 정보 전체 복사')) + '</button>' +
    '<span class="small muted">' + esc(t('메신저 등으로 상대방에게 보낼 수 있습니다.')) + '</span></div>';
  return '<div class="conn-box">' + html + '</div>';
}
export function bindConn(root, share, ov, hint) {
  bindCopy(root);
  $$('.conn-copyall', root).forEach((b) => b.addEventListener('click', () => copyText(connText(share, ov, hint), t('연결 정보를 복사했습니다.'))));
}

export function connText(share, ov, hint) {
  const h = (ov && ov.host) || {};
  const host = mainAddress(ov) || h.computer || '';
  const si = signIn(share, ov, hint);
  const lines = [
    t('[{0} 공유 폴더 연결 정보]', h.computer || ''),
    t('공유 이름: {0}', share.name),
    t('Windows: 파일 탐색기 주소 표시줄에 {0}', winAddr(host, share.name)),
    t('Mac: Finder > 이동 > 서버에 연결 > {0}', smbAddr(host, share.name)),
    t('Linux: 파일 관리자 주소 입력란(Ctrl+L)에 {0}', smbAddr(host, share.name)),
    t('사용자 이름') + ': ' + si.user,
  ];
  if (si.pass) lines.push(t('암호') + ': ' + (si.passNote || si.pass));
  return lines.join('\n');
}

export async function connDialog(share) {
  if (!S.overview) {
    try { await loadOverview(false); } catch (e) { toast(e.message, 'err'); return; }
  }
  const ov = S.overview;
  dialog({
    wide: true, noFocus: true,
    title: t("'{0}'에 연결하는 방법", share.name),
    body: connHTML(share, ov, null),
    buttons: [{ label: t('닫기'), primary: true }],
    onOpen: (hd) => bindConn(hd.body, share, ov, null),
  });
}
