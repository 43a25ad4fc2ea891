/* The new-version notice: updateWatch() asks for the program's update check at most 20 times,
   1.5 s apart. Where the program can install the new version itself (an AppImage with a
   verified file) it opens a dialog that cannot be dismissed (it survives screen changes and
   Escape): "설치" starts the install and follows its progress every 400 ms until the program
   ends to replace itself; "종료" ends the program; every way out ends in the closed-program
   screen. Anywhere else (a Debian package, a source build, an AppImage without such a file)
   a notice that can be closed says how this copy is updated, at most once a day. */
import { S } from './state.js';
import { t, esc } from './i18n.js';
import { $ } from './dom.js';
import { GET, POST } from './request.js';
import { infobar } from './toasts.js';
import { dialog } from './dialogs.js';
import { showClosed } from './alive.js';

const WATCH_TRIES = 20;
const WATCH_GAP = 1500;
const PROGRESS_GAP = 400;
const CLOSE_DELAY = 300;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Whole percent of the download: 0 without a known total, never above 100.
export function updatePercent(received, total) {
  const r = Number(received) || 0, n = Number(total) || 0;
  if (n <= 0 || r <= 0) return 0;
  return Math.min(100, Math.floor((r * 100) / n));
}

export async function updateWatch() {
  for (let i = 0; i < WATCH_TRIES; i++) {
    let st;
    try {
      st = await GET('/api/update');
    } catch (e) {
      return;
    }
    const u = st.update || {};
    if (u.checked) {
      if (u.available && u.auto) newVersionDialog(u);
      else if (u.available && u.remind) updateNotice(u);
      return;
    }
    if (i < WATCH_TRIES - 1) await sleep(WATCH_GAP);
  }
}

async function exitProgram() {
  try { await POST('/api/quit'); } catch (e) { /* the program may already be ending */ }
  try { window.close(); } catch (e) { /* a tab may refuse */ }
  setTimeout(() => showClosed(t('새 버전을 설치하지 않아 반드렐을 종료했습니다. 다시 실행하면 새 버전 설치를 안내합니다.')), CLOSE_DELAY);
}

function installingNote() { return t('새 버전을 설치하고 있습니다. 잠시 후 반드렐이 다시 실행됩니다.'); }

function newVersionDialog(u) {
  const version = S.session ? S.session.version || '' : '';
  const how = u.auto
    ? t('[설치]를 클릭하면 새 버전을 내려받아 자동으로 설치하고, 업데이트 내역을 웹 브라우저에서 엽니다. 설치가 끝나면 반드렐이 다시 실행됩니다.')
    : t('[설치]를 클릭하면 업데이트 내역이 웹 브라우저에서 열립니다. 새 버전을 내려받아 설치하세요. 반드렐은 종료됩니다.');
  dialog({
    title: t('새 버전이 있습니다'),
    sticky: true,
    noEscape: true,
    noFocus: true,
    body: '<div class="update-note">' +
      '<p>' + t('반드렐 <b>{0}</b> 버전이 나왔습니다. (지금 버전 {1})', esc(u.latest), esc(version)) + '</p>' +
      '<p>' + esc(how) + '</p>' +
      '<p>' + esc(t('새 버전을 설치해야 반드렐을 계속 사용할 수 있습니다. [종료]를 클릭하면 반드렐이 종료되며, 다음에 실행할 때 다시 알려 드립니다.')) + '</p>' +
      '<p class="small muted">' + esc(t('설정한 폴더 공유는 그대로 유지됩니다.')) + '</p>' +
      '<div class="update-progress" aria-live="polite"></div></div>',
    buttons: [
      { label: t('설치'), primary: true, id: 'install', action: install },
      { label: t('종료'), id: 'exit', action: () => { exitProgram(); return false; } },
    ],
  });
}

// How this copy is updated, as paragraphs of HTML.
function howToUpdate(u) {
  const p = (text) => '<p>' + esc(text) + '</p>';
  if (u.install === 'package' && u.package) {
    const cmd = 'sudo apt update && sudo apt install --only-upgrade ' + u.package;
    return p(t('이 컴퓨터의 반드렐은 {0} 패키지로 설치되어 있어 패키지 관리자로 업데이트합니다. 소프트웨어 업데이트 프로그램을 사용하거나 터미널에서 다음 명령을 실행하세요.', u.package)) +
      '<code class="update-cmd">' + esc(cmd) + '</code>' +
      p(t('내려받은 .deb 파일로 설치했다면 업데이트 내역 페이지에서 새 파일을 내려받아 같은 방법으로 설치하세요.'));
  }
  if (u.install === 'appimage') return p(t('업데이트 내역 페이지에서 새 AppImage 파일을 내려받아 지금 쓰는 파일과 바꾸세요.'));
  return p(t('이 반드렐은 소스에서 빌드되었습니다. 업데이트 내역 페이지에서 새 버전의 소스를 받아 다시 빌드하세요.'));
}

// The notice that can be closed: the program goes on as it is, and the notice waits a day.
function updateNotice(u) {
  const version = S.session ? S.session.version || '' : '';
  POST('/api/update/seen').catch(() => { /* shown again next time: no harm */ });
  dialog({
    title: t('새 버전이 있습니다'),
    sticky: true,
    noFocus: true,
    body: '<div class="update-note closable">' +
      '<p>' + t('반드렐 <b>{0}</b> 버전이 나왔습니다. (지금 버전 {1})', esc(u.latest), esc(version)) + '</p>' +
      howToUpdate(u) +
      '<p class="small muted">' + esc(t('[닫기]를 클릭하면 지금 버전을 계속 사용할 수 있습니다. 내일 다시 알려 드립니다.')) + '</p></div>',
    buttons: [
      { label: t('업데이트 내역 보기'), id: 'page', action: () => { POST('/api/update/page').catch(() => {}); return false; } },
      { label: t('닫기'), primary: true, id: 'close' },
    ],
  });
}

async function install(hd) {
  hd.busy(true, t('준비하는 중...'));
  // A failing request throws: the dialog shows its message as the error bar.
  const r = await POST('/api/update/install');
  if (!r.auto) {
    showClosed(t('새 버전 안내 페이지를 웹 브라우저에서 열었습니다. 새 버전을 내려받아 설치하세요.'));
    return false;
  }
  // The program ends on its own once the new version is in place; its quit event then
  // finds this note.
  S.quitNote = installingNote();
  follow(hd);
  return false;
}

function drawProgress(box, label, pct) {
  let bar = $('.update-bar > span', box);
  if (!bar) {
    box.innerHTML = '<div class="update-label" id="updateLabel"></div><div class="update-bar" role="progressbar" aria-labelledby="updateLabel" aria-valuemin="0" aria-valuemax="100"><span></span></div>';
    bar = $('.update-bar > span', box);
  }
  $('.update-label', box).textContent = label;
  $('.update-bar', box).setAttribute('aria-valuenow', String(pct));
  bar.style.width = pct + '%';
}

async function follow(hd) {
  const box = $('.update-progress', hd.body);
  for (;;) {
    if (!hd.isOpen()) return;
    let st;
    try {
      st = await GET('/api/update');
    } catch (e) {
      showClosed(installingNote());  // the program has gone away to be replaced
      return;
    }
    const p = st.progress || {};
    if (p.stage === 'error') {
      S.quitNote = '';
      box.innerHTML = infobar('err', t('자동 업데이트를 하지 못했습니다.'),
        esc(p.error || '') + ' ' + esc(t('열린 페이지에서 새 버전을 내려받아 설치할 수도 있습니다.')));
      hd.setButtons([{ label: t('종료'), primary: true, id: 'exit', action: () => { exitProgram(); return false; } }]);
      return;
    }
    if (p.stage === 'restarting') {
      showClosed(installingNote());
      return;
    }
    if (p.stage === 'installing') drawProgress(box, t('설치를 준비하는 중...'), 100);
    else {
      const pct = updatePercent(p.received, p.total);
      drawProgress(box, t('새 버전을 내려받는 중... {0}%', pct), pct);
    }
    await sleep(PROGRESS_GAP);
  }
}
