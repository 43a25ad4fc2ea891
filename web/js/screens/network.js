/* The "네트워크 컴퓨터" screen: connect by address, the folders every computer on the network
   shares (read four computers at a time), the computer tiles, the mapped network drives with
   lost ones marked (reconnect, disconnect, speed test), and the computer dialog (a computer's
   shares and printers, the failure panels and sign-in), which other screens open through
   core/computer.js. */
import { S, osName } from '../core/state.js';
import { t, esc, fmtNum, tn } from '../core/i18n.js';
import { icon, art } from '../core/icons.js';
import { $, $$, loadingHTML, emptyHTML, pwField, announce } from '../core/dom.js';
import { GET, POST } from '../core/request.js';
import { toast, infobar } from '../core/toasts.js';
import { dialog, confirmDialog, showDialogError, clearDialogError, resultToast } from '../core/dialogs.js';
import { registerScreen, setView, setLostBadge } from '../core/router.js';
import { provideComputerDialog } from '../core/computer.js';
import { follow, runCountdown } from '../core/live.js';

// True when this computer has an address on some network (the status bar's own fact).
async function hasNetwork() {
  let ov = S.overview;
  if (!ov) {
    try { ov = await GET('/api/overview'); } catch (e) { return true; }
  }
  return Array.isArray(ov && ov.addresses) && ov.addresses.length > 0;
}

Object.assign(S, {
  netComps: [], // the computers whose shares the combined list shows
  netRes: {}, // per address: {loading: true}, or the share-list answer (with `error` on failure)
  netToken: 0, // share-list rounds: answers of an earlier round are dropped
  netEntry: 0, // screen entries: answers for an earlier entry are dropped
  netRows: [],
  netFails: [],
  netStop: null, // ends following the discovery and the drives
  netLoad: null, // the devices read in flight, and whether another is wanted after it
  netTick: 0, // the countdown's timer
});

const WORKERS = 4;

function shown(entry) { return S.page === 'network' && (entry === undefined || entry === S.netEntry); }
function fileManager() { return t('파일 관리자'); }
function compName(c) { return c.name || c.ip; }
function compIcon(os) { return os === 'macos' ? 'laptop' : 'computer'; }
function shareAddr(host, share) { return 'smb://' + host + '/' + share; }
function spin(btn, label) {
  const old = btn.innerHTML;
  btn.disabled = true;
  btn.innerHTML = '<span class="spinner"></span>' + esc(label);
  announce(label);
  return () => { if (btn.isConnected) { btn.disabled = false; btn.innerHTML = old; } };
}
function collator() {
  try { return new Intl.Collator(S.locale, { numeric: true, sensitivity: 'base' }); } catch (e) { return new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' }); }
}
function sameName(a, b) { return String(a || '').toLowerCase() === String(b || '').toLowerCase(); }

// ---------- the screen ----------

function render(refresh) {
  const entry = ++S.netEntry;
  S.netComps = [];
  S.netRes = {};
  S.netTilesKey = '';
  S.netToken++;
  setView(t('네트워크 컴퓨터'),
    '<p class="view-sub">' + esc(t('같은 네트워크(공유기, Wi-Fi)에 있는 컴퓨터와 그 컴퓨터들이 공유한 폴더입니다. 폴더를 클릭하면 {0}에서 열립니다.', fileManager())) + '</p>' +
    '<div class="card net-direct"><h2 class="net-h">' + esc(t('주소로 직접 연결')) + '</h2>' +
    '<div class="net-direct-row"><input class="input lg" id="netAddr" type="text" autocomplete="off" spellcheck="false" ' +
    'placeholder="' + esc(t('예: 192.168.0.10 또는 \\\\192.168.0.10\\사진')) + '" aria-label="' + esc(t('주소로 직접 연결')) + '">' +
    '<button type="button" class="btn primary lg" id="netGo">' + esc(t('연결')) + '</button></div>' +
    '<div class="hint">' + esc(t('목록에 없는 컴퓨터는 상대 컴퓨터의 반드렐 화면에 표시된 주소를 입력하세요.')) + '</div></div>' +
    '<div class="net-sec-head"><h2 class="net-h">' + esc(t('네트워크의 공유 폴더')) + '</h2>' +
    '<button type="button" class="btn" id="netRefresh">' + icon('refresh') + '<span>' + esc(t('새로 고침')) + '</span></button></div>' +
    '<div id="netShares">' + loadingHTML(t('같은 네트워크의 컴퓨터를 찾는 중입니다... (약 5초)')) + '</div>' +
    '<h2 class="net-h net-sec">' + esc(t('네트워크의 컴퓨터')) + '</h2><div id="netComps">' + loadingHTML() + '</div>' +
    '<h2 class="net-h net-sec">' + esc(t('연결된 네트워크 드라이브')) + '</h2><div id="netConns">' + loadingHTML() + '</div>' +
    '<label class="cd-check net-findable"><input type="checkbox" id="netFindable" disabled><span>' +
    esc(t('이 네트워크의 다른 반드렐 컴퓨터가 이 컴퓨터를 찾을 수 있게 합니다')) + '</span></label>');

  const go = () => {
    const v = $('#netAddr').value.trim();
    if (!v) { toast(t('컴퓨터 이름 또는 IP 주소를 입력하세요.'), 'warn'); $('#netAddr').focus(); return; }
    openComputer({ address: v, name: v, onClose: () => { if (shown(entry)) loadConnections(entry); } });
  };
  $('#netGo').addEventListener('click', go);
  $('#netAddr').addEventListener('keydown', (e) => { if (e.key === 'Enter' && !e.isComposing) { e.preventDefault(); go(); } });
  $('#netRefresh').addEventListener('click', () => render(true));
  loadFindable();

  stopFollowing();
  // Tiles come as the run hears them; announcements, leaving hosts and lost drives redraw too.
  S.netStop = follow(['discovery', 'connections'], (why) => {
    if (!shown(entry)) return;
    if (why === 'connections') { loadConnections(entry); return; }
    if (why === 'shown') loadConnections(entry);
    loadComputers(entry, why === 'quiet' ? 'quiet' : '');
  });
  loadConnections(entry);
  loadComputers(entry, refresh ? '1' : '');
}

function stopFollowing() {
  if (S.netStop) { S.netStop(); S.netStop = null; }
  clearInterval(S.netTick);
  S.netTick = 0;
  S.netLoad = null;
}

// One read at a time; changes during a read ask for one more after it.

// The answer to other copies' searches: on or off at once, kept in the settings.
async function loadFindable() {
  const box = $('#netFindable');
  try {
    const r = await GET('/api/network/findable');
    if (!box.isConnected) return;
    box.checked = !!r.on;
    box.disabled = false;
  } catch (e) { return; }
  box.addEventListener('change', async () => {
    const want = box.checked;
    box.disabled = true;
    try {
      const r = await POST('/api/network/findable', { on: want });
      box.checked = !!r.on;
    } catch (e) {
      box.checked = !want;
      toast(e.message, 'err');
    }
    box.disabled = false;
  });
}

async function loadComputers(entry, refresh) {
  if (S.netLoad && S.netLoad.entry === entry) {
    S.netLoad.again = S.netLoad.again || refresh || 'live';
    return;
  }
  S.netLoad = { entry, again: '' };
  let r;
  try {
    r = await GET('/api/network/devices?live=1' + (refresh ? '&refresh=' + refresh : ''));
  } catch (e) {
    if (S.netLoad && S.netLoad.entry === entry) S.netLoad = null;
    if (!shown(entry)) return;
    $('#netComps').innerHTML = infobar('err', '', esc(e.message));
    $('#netShares').innerHTML = '';
    return;
  }
  const again = S.netLoad && S.netLoad.entry === entry ? S.netLoad.again : '';
  if (S.netLoad && S.netLoad.entry === entry) S.netLoad = null;
  if (!shown(entry)) return;
  drawComputers(r, entry);
  if (again) loadComputers(entry, again === 'live' ? '' : again);
}

// The run's time left, shown under the tiles while it goes on.
function countdown(r) {
  clearInterval(S.netTick);
  S.netTick = 0;
  const el = $('#netRun');
  if (el) S.netTick = runCountdown(el, r.endsAt);
}

async function drawComputers(r, entry) {
  const comps = (Array.isArray(r.devices) ? r.devices : []).filter((d) => d && d.ip && Array.isArray(d.kinds) && d.kinds.includes('computer'));
  const running = !!r.running;
  if (!comps.length && running) {
    $('#netComps').innerHTML = loadingHTML(t('같은 네트워크의 컴퓨터를 찾는 중입니다... (약 5초)')) + '<div class="muted small net-run" id="netRun"></div>';
    countdown(r);
    return;
  }
  if (!comps.length) {
    clearInterval(S.netTick);
    // Nothing found because this computer has no network at all: say that, not "check the other one".
    const offline = !(await hasNetwork());
    if (!shown(entry)) return;
    $('#netComps').innerHTML = offline
      ? emptyHTML('network', esc(t('이 컴퓨터가 네트워크에 연결되어 있지 않습니다.')) + '<br>' +
        esc(t('유선 케이블이나 Wi-Fi 연결을 확인한 후 [새로 고침]을 클릭하세요.')))
      : emptyHTML('network', esc(t('같은 네트워크에서 공유 중인 컴퓨터를 찾지 못했습니다.')) + '<br>' +
        esc(t('상대 컴퓨터의 파일 공유가 켜져 있는지 확인하거나, 위에 IP 주소를 직접 입력하세요.')));
    $('#netShares').innerHTML = emptyHTML('folder', esc(t('표시할 공유 폴더가 없습니다.')));
    S.netComps = [];
    return;
  }
  // The same tiles as drawn last time: nothing to redraw (the countdown goes on by itself).
  const key = comps.map((c) => [c.ip, c.name, c.os].join('|')).join('\n');
  const same = $('#netComps .net-tiles') && S.netTilesKey === key;
  S.netTilesKey = key;
  if (same) {
    if (running) countdown(r); else if ($('#netRun')) $('#netRun').remove();
    return;
  }
  $('#netComps').innerHTML = '<div class="net-tiles">' + comps.map((c, i) => {
    const sub = [c.ip, osName(c.os)].filter(Boolean).join(' · ');
    return '<button type="button" class="net-tile" data-i="' + i + '">' + icon(compIcon(c.os), 'xl') +
      '<span class="net-tile-text"><span class="net-tile-name">' + esc(compName(c)) + '</span>' +
      '<span class="net-tile-sub">' + esc(sub) + '</span></span></button>';
  }).join('') + '</div>' + (running ? '<div class="muted small net-run" id="netRun"></div>' : '');
  $$('#netComps .net-tile').forEach((el) => {
    el.addEventListener('click', () => openFromScreen(comps[Number(el.dataset.i)], entry));
  });
  if (running) countdown(r);
  // Shares are read for the computers new to the list; those that left drop out.
  const known = new Set(S.netComps.map((c) => c.ip));
  const fresh = comps.filter((c) => !known.has(c.ip));
  const first = !S.netComps.length;
  S.netComps = S.netComps.filter((c) => comps.some((x) => x.ip === c.ip));
  if (first) readShares(comps, true, entry);
  else if (fresh.length) { S.netComps = S.netComps.concat(fresh); readShares(fresh, false, entry); }
  else drawShares();
}

// The computer dialog opened from this screen: on close, the drives and that computer's shares again.
function openFromScreen(c, entry) {
  openComputer({
    address: c.ip, name: compName(c), os: c.os,
    onClose: () => {
      if (!shown(entry)) return;
      loadConnections(entry);
      readShares([c], false, entry);
    },
  });
}

function readShares(list, full, entry) {
  if (full) {
    S.netRes = {};
    S.netComps = list.slice();
  } else {
    // Computers of an earlier round that are still loading join this one, since the new
    // round's counter stops the earlier workers.
    const waiting = S.netComps.filter((c) => S.netRes[c.ip] && S.netRes[c.ip].loading && !list.some((x) => x.ip === c.ip));
    list = list.concat(waiting);
  }
  const token = ++S.netToken;
  list.forEach((c) => { S.netRes[c.ip] = { loading: true }; });
  drawShares();
  const queue = list.slice();
  const worker = async () => {
    while (queue.length) {
      const c = queue.shift();
      let res;
      try {
        res = await POST('/api/network/shares', { host: c.ip });
      } catch (e) {
        res = { error: e.message, shares: [], printers: [] };
      }
      if (token !== S.netToken || !shown(entry)) return;
      S.netRes[c.ip] = res;
      drawShares();
    }
  };
  for (let i = 0; i < WORKERS; i++) worker();
}

function drawShares() {
  const el = $('#netShares');
  if (!el) return;
  const rows = [], fails = [];
  let loading = 0;
  S.netComps.forEach((c) => {
    const r = S.netRes[c.ip];
    if (!r || r.loading) { loading++; return; }
    if (r.error) { fails.push({ c, r }); return; }
    (Array.isArray(r.shares) ? r.shares : []).forEach((s) => rows.push({ c, s, host: r.host || c.ip }));
  });
  const col = collator();
  rows.sort((a, b) => col.compare(compName(a.c), compName(b.c)) || col.compare(a.s.name, b.s.name));
  S.netRows = rows;
  S.netFails = fails;

  let html = '';
  if (rows.length) {
    html += '<div class="card rows net-shares">' + rows.map((x, i) =>
      '<div class="row net-share" data-i="' + i + '">' +
      '<div class="row-icon">' + art('folder') + '</div>' +
      '<div class="row-main"><div><b>' + esc(x.s.name) + '</b>' + (x.s.comment ? ' <span class="muted">' + esc(x.s.comment) + '</span>' : '') + '</div>' +
      '<div class="small muted net-where">' + icon(compIcon(x.c.os)) + '<span>' + esc(compName(x.c)) + ' · </span><span class="mono">' +
      esc(shareAddr(x.host, x.s.name)) + '</span></div></div>' +
      '<div class="row-side"><button type="button" class="btn primary" data-open="' + i + '">' + esc(t('열기')) + '</button></div></div>').join('') + '</div>';
  }
  if (fails.length) {
    html += '<div class="card rows net-fails">' + fails.map((x, i) => {
      const signIn = !!(x.r.needLogin || x.r.guestBlocked);
      return '<div class="row"><div class="row-icon ' + (signIn ? 'ic-info' : 'ic-warn') + '">' + icon(signIn ? 'lock' : 'warn', 'xl') + '</div>' +
        '<div class="row-main"><div><b>' + esc(compName(x.c)) + '</b></div><div class="small muted">' +
        esc(signIn ? t('로그인하면 이 컴퓨터가 공유한 폴더가 표시됩니다.') : x.r.error) + '</div></div>' +
        '<div class="row-side"><button type="button" class="btn' + (signIn ? ' primary' : '') + '" data-fail="' + i + '">' +
        (signIn ? icon('key') + '<span>' + esc(t('로그인')) + '</span>' : esc(t('자세히'))) + '</button></div></div>';
    }).join('') + '</div>';
  }
  if (loading) html += loadingHTML(tn('공유 폴더 목록을 가져오는 중... ({0}대 남음)', loading));
  if (!rows.length && !fails.length && !loading) {
    html = emptyHTML('folder', esc(t('네트워크의 컴퓨터에서 공유한 폴더가 없습니다.')) + '<br>' +
      esc(t('상대 컴퓨터에서 반드렐의 [내 폴더 공유]로 폴더를 공유하세요.')));
  }
  el.innerHTML = html;

  const entry = S.netEntry;
  $$('.net-share', el).forEach((row) => {
    const x = rows[Number(row.dataset.i)];
    const btn = $('[data-open]', row);
    // A click anywhere on the row opens it; the keyboard (and a screen reader) reaches the
    // same through the row's own Open button, so the row is no button around buttons.
    row.addEventListener('click', () => openShare(x, btn, entry));
  });
  $$('[data-fail]', el).forEach((b) => b.addEventListener('click', () => openFromScreen(fails[Number(b.dataset.fail)].c, entry)));
}

async function openShare(x, btn, entry) {
  if (!btn || btn.disabled) return;
  const restore = spin(btn, t('여는 중...'));
  try {
    const r = await POST('/api/network/connect', { host: x.host, share: x.s.name, user: '', pass: '', mode: 'open', drive: '', remember: false });
    if (r.needLogin) openFromScreen(x.c, entry);
    else {
      resultToast(r);
      if (shown(entry)) loadConnections(entry);
    }
  } catch (e) {
    toast(e.message, 'err');
  } finally {
    restore();
  }
}

// ---------- mapped network drives ----------

async function loadConnections(entry) {
  let r;
  try {
    r = await GET('/api/network/connections');
  } catch (e) {
    if (!shown(entry)) return;
    const el = $('#netConns');
    if (el) el.innerHTML = infobar('warn', '', esc(e.message));
    return;
  }
  const list = Array.isArray(r.connections) ? r.connections : [];
  setLostBadge(list.filter((c) => c && c.lost).length);
  if (!shown(entry)) return;
  const el = $('#netConns');
  if (!el) return;
  if (!list.length) {
    el.innerHTML = emptyHTML('netdrive', esc(t('연결된 네트워크 드라이브가 없습니다.')));
    return;
  }
  el.innerHTML = '<div class="card rows net-conns">' + list.map((c, i) => {
    let side = '';
    if (c.lost && !String(c.local || '').startsWith('\\\\')) side += '<button type="button" class="btn primary" data-re="' + i + '">' + esc(t('다시 연결')) + '</button>';
    if (!c.lost) side += '<button type="button" class="btn" data-speed="' + i + '" title="' + esc(t('시험 파일을 잠깐 쓰고 읽어 전송 속도를 잽니다.')) + '">' + icon('speed') + '<span>' + esc(t('속도 확인')) + '</span></button>';
    side += '<button type="button" class="btn" data-off="' + i + '">' + esc(t('연결 끊기')) + '</button>';
    return '<div class="row' + (c.lost ? ' lost' : '') + '"><div class="row-icon">' + icon('netdrive', 'xl') + '</div>' +
      '<div class="row-main"><div class="net-local"><b>' + esc(connName(c)) + '</b>' + (c.lost ? ' <span class="pill warn">' + esc(t('연결 끊김')) + '</span>' : '') + '</div>' +
      '<div class="small muted net-remote">' + esc(c.address || c.remote) + (c.lost ? '' : ' · ' + esc(c.status)) + '</div></div>' +
      '<div class="row-side">' + side + '</div></div>';
  }).join('') + '</div>';
  $$('[data-re]', el).forEach((b) => b.addEventListener('click', () => reconnect(list[Number(b.dataset.re)], b, entry)));
  $$('[data-speed]', el).forEach((b) => b.addEventListener('click', () => speedDialog(list[Number(b.dataset.speed)])));
  $$('[data-off]', el).forEach((b) => b.addEventListener('click', () => disconnect(list[Number(b.dataset.off)], entry)));
}

// A connection as people know it: the share on the computer; the mount point only when unnamed.
function connName(c) { return c.name || c.local; }

async function disconnect(c, entry) {
  const yes = await confirmDialog(t('연결 끊기'), esc(t("'{0}' 연결을 끊으시겠습니까? 파일은 삭제되지 않습니다.", connName(c))), t('연결 끊기'));
  if (!yes) return;
  try {
    resultToast(await POST('/api/network/disconnect', { local: c.local }));
  } catch (e) {
    toast(e.message, 'err');
  }
  if (shown(entry)) loadConnections(entry);
}

async function reconnect(c, btn, entry) {
  const restore = spin(btn, t('연결 중...'));
  let r;
  try {
    r = await POST('/api/network/reconnect', { local: c.local, remote: c.remote, user: '', pass: '' });
  } catch (e) {
    toast(e.message, 'err');
    restore();
    return;
  }
  restore();
  if (!r.needLogin) {
    resultToast(r);
    if (shown(entry)) loadConnections(entry);
    return;
  }
  dialog({
    title: t('사용자 이름과 암호 입력'),
    body: '<p>' + esc(t('상대 컴퓨터에 연결하려면 사용자 이름과 암호가 필요합니다.')) + '</p>' +
      (r.error ? infobar('warn', '', esc(r.error)) : '') +
      '<div class="field"><label for="reUser">' + esc(t('사용자 이름')) + '</label><input class="input" id="reUser" autocomplete="username"></div>' +
      pwField('rePass', t('암호'), ''),
    buttons: [
      {
        label: t('연결'), primary: true,
        action: async (hd) => {
          const user = $('#reUser', hd.body).value.trim();
          if (!user) { showDialogError(hd, t('사용자 이름과 암호를 입력하세요.')); return false; }
          clearDialogError(hd);
          hd.busy(true, t('연결 중...'));
          const res = await POST('/api/network/reconnect', { local: c.local, remote: c.remote, user, pass: $('#rePass', hd.body).value });
          if (res.needLogin) throw new Error(res.error || t('사용자 이름과 암호를 입력하세요.'));
          resultToast(res);
          if (shown(entry)) loadConnections(entry);
          return true;
        },
      },
      { label: t('취소') },
    ],
  });
}

// ---------- speed test ----------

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

function speedDialog(c) {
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

// ---------- the computer dialog ----------

function signInHint(os) {
  if (os === 'macos') return t('상대 컴퓨터가 <b>Mac</b>이면 그 Mac의 <b>사용자 이름</b>과 <b>로그인 암호</b>를 입력하세요.');
  if (os === 'windows') return t('상대 컴퓨터가 <b>Windows</b>이면 반드렐로 만든 <b>공유 전용 계정</b>(예: share) 또는 그 컴퓨터의 <b>Windows 계정</b>을 입력하세요. Microsoft 계정이면 이메일 주소와 Microsoft 계정 암호를 입력합니다.');
  return t('상대 컴퓨터에서 공유를 설정할 때 안내된 <b>사용자 이름</b>과 <b>암호</b>를 입력하세요. Windows이면 공유 전용 계정 또는 Windows 계정, Mac이면 Mac 사용자 이름과 로그인 암호입니다.');
}

// The computer dialog, in steps that share cd: the options (o), the dialog (hd), its content
// box and the sign-in state (st: the address to use, user, password, remember).
export function openComputer(o) {
  o = o || {};
  const address = String(o.address || '').trim();
  const hd = dialog({
    title: t('{0}에 연결', o.name || address),
    wide: true,
    noFocus: true,
    body: '<div class="cd"></div>',
    buttons: [{ label: t('닫기') }],
    onClose: () => { if (o.onClose) o.onClose(); },
  });
  const cd = { o, hd, box: () => $('.cd', hd.body), st: { host: address, user: '', pass: '', remember: true } };
  cdLoad(cd);
  return hd;
}

// After a share was opened, the drives list of the screen behind the dialog.
function cdRefreshDrives() { if (S.page === 'network') loadConnections(S.netEntry); }

// Asks for the computer's shares with the current sign-in and shows the answer.
async function cdLoad(cd) {
  const { hd, st, box } = cd;
  clearDialogError(hd);
  box().innerHTML = loadingHTML(t('공유 폴더 목록을 가져오는 중...'));
  let r;
  try {
    r = await POST('/api/network/shares', { host: st.host, user: st.user, pass: st.pass, remember: !!(st.remember && st.user && st.pass && st.canRemember) });
  } catch (e) {
    if (!hd.isOpen()) return;
    box().innerHTML = infobar('err', '', esc(e.message));
    return;
  }
  if (!hd.isOpen()) return;
  if (r.host) st.host = r.host;
  st.canRemember = !!r.canRemember;
  // A kept password signed in: the page knows the user, never the password.
  if (r.saved && r.user) { st.user = r.user; st.saved = true; st.pass = ''; } else st.saved = false;
  if (r.error) cdFailure(cd, r);
  else cdShares(cd, r);
}

// A refused or failed list: a connection to clear, a sign-in to ask for, or what to check.
function cdFailure(cd, r) {
  const { st, box } = cd;
  if (r.conflict) {
    box().innerHTML = infobar('warn', '', esc(r.error), [{ label: t('기존 연결 정리 후 다시 시도'), primary: true, id: 'forget' }]);
    $('[data-act="forget"]', box()).addEventListener('click', async () => {
      try { await POST('/api/network/forget', { host: st.host }); } catch (e) { toast(e.message, 'err'); return; }
      cdLoad(cd);
    });
  } else if (r.guestBlocked) {
    cdSignIn(cd, infobar('err', '', esc(r.error)));
    box().insertAdjacentHTML('beforeend', infobar('info', t('암호 없이 공유된 장치에 연결하려면'),
      esc(t('오래된 NAS나 공유기 저장소처럼 계정이 없는 장치는 [게스트 접속 허용]을 클릭하세요. 보안 수준이 낮아지므로 신뢰할 수 있는 네트워크에서만 사용하세요.')),
      [{ label: t('게스트 접속 허용'), id: 'guest' }]));
    $('[data-act="guest"]', box()).addEventListener('click', async () => {
      const yes = await confirmDialog(t('게스트 접속 허용'), esc(t('암호 없이 공유된 장치에 연결할 수 있도록 Windows 보안 설정을 변경합니다. 계속하시겠습니까?')), t('허용'));
      if (!yes) return;
      try { resultToast(await POST('/api/diagnose/fix', { id: 'win-guest' })); } catch (e) { toast(e.message, 'err'); }
      cdLoad(cd);
    });
  } else if (r.needLogin) {
    // A refused login says why in red and keeps what was typed; a first request is a plain note.
    const refused = r.cause === 'logon' || r.cause === 'locked';
    cdSignIn(cd, refused ? infobar('err', '', esc(r.error)) : infobar('info', '', esc(t('상대 컴퓨터에 연결하려면 사용자 이름과 암호가 필요합니다.'))));
  } else {
    box().innerHTML = infobar('err', '', esc(r.error)) +
      '<ul class="cd-hints">' + [
      t('상대 컴퓨터가 켜져 있고 같은 공유기(Wi-Fi)에 연결되어 있는지 확인하세요.'),
      t('상대 컴퓨터에서 반드렐의 [내 폴더 공유하기]로 공유를 설정했는지 확인하세요.'),
      t('상대 컴퓨터의 [문제 해결]에서 검사를 실행하세요.'),
    ].map((x) => '<li>' + esc(x) + '</li>').join('') + '</ul>' +
      '<div class="cd-btns"><button type="button" class="btn primary" id="cdRetry">' + esc(t('다시 시도')) + '</button>' +
      '<button type="button" class="btn" id="cdAsk">' + esc(t('사용자 이름과 암호 입력')) + '</button></div>';
    $('#cdRetry', box()).addEventListener('click', () => cdLoad(cd));
    $('#cdAsk', box()).addEventListener('click', () => cdSignIn(cd, infobar('info', '', esc(t('상대 컴퓨터의 사용자 이름과 암호를 입력하세요.')))));
  }
}

// The sign-in form under a bar saying why; signing in loads the list again.
function cdSignIn(cd, barHTML) {
  const { o, hd, st, box } = cd;
  clearDialogError(hd);
  box().innerHTML = barHTML +
    '<p class="small muted cd-hint">' + signInHint(o.os) + '</p>' +
    '<div class="cd-form"><div class="field"><label for="cdUser">' + esc(t('사용자 이름')) + '</label>' +
    '<input class="input" id="cdUser" autocomplete="username" spellcheck="false" value="' + esc(st.user) + '"></div>' +
    pwField('cdPass', t('암호'), st.pass) +
    // Offered only where the desktop keeps secrets: nothing is stored by the program itself.
    (st.canRemember ? '<label class="cd-check"><input type="checkbox" id="cdRemember"' + (st.remember ? ' checked' : '') + '><span>' + esc(t('내 컴퓨터에 암호 기억')) +
    '<br><span class="small muted">' + esc(t('암호는 데스크톱의 키링에 보관되고, 다음부터 묻지 않습니다.')) + '</span></span></label>' : '') +
    '<button type="button" class="btn primary" id="cdSignIn">' + esc(t('로그인')) + '</button></div>';
  const go = () => {
    const user = $('#cdUser', box()).value.trim();
    if (!user) { showDialogError(hd, t('사용자 이름과 암호를 입력하세요.')); $('#cdUser', box()).focus(); return; }
    st.user = user;
    st.pass = $('#cdPass', box()).value;
    const keep = $('#cdRemember', box());
    st.remember = !!(keep && keep.checked);
    cdLoad(cd);
  };
  $('#cdSignIn', box()).addEventListener('click', go);
  $('#cdPass', box()).addEventListener('keydown', (e) => { if (e.key === 'Enter' && !e.isComposing) go(); });
  $('#cdUser', box()).addEventListener('keydown', (e) => { if (e.key === 'Enter' && !e.isComposing) $('#cdPass', box()).focus(); });
  setTimeout(() => { const f = $(st.user ? '#cdPass' : '#cdUser', box()); if (f) f.focus(); }, 30);
}

// The computer's shared folders and printers, each with its action.
function cdShares(cd, r) {
  const { st, box } = cd;
  const shares = Array.isArray(r.shares) ? r.shares : [];
  const printers = Array.isArray(r.printers) ? r.printers : [];
  let html = st.user ? '<p class="small muted cd-who">' + icon('ok') + ' ' + esc(t('{0}(으)로 로그인했습니다.', st.user)) +
    (st.saved ? ' ' + esc(t('암호는 키링에 저장되어 있습니다.')) + ' <button type="button" class="link" id="cdForget">' + esc(t('저장된 암호 지우기')) + '</button>' : '') + '</p>' : '';
  if (shares.length) {
    html += '<div class="card rows cd-shares">' + shares.map((s, i) =>
      '<div class="row' + (r.share && sameName(s.name, r.share) ? ' hl' : '') + '" data-name="' + esc(s.name) + '"><div class="row-icon">' + art('folder') + '</div>' +
      '<div class="row-main"><div><b>' + esc(s.name) + '</b></div>' + (s.comment ? '<div class="small muted">' + esc(s.comment) + '</div>' : '') + '</div>' +
      '<div class="row-side"><button type="button" class="btn primary" data-cdopen="' + i + '">' + esc(t('열기')) + '</button></div></div>').join('') + '</div>';
  } else {
    html += emptyHTML('folder', esc(t('공유 중인 폴더가 없습니다.')) +
      (st.user ? '' : '<br>' + esc(t('로그인하면 더 많은 폴더가 보일 수 있습니다.')) + ' <button type="button" class="link" id="cdMore">' + esc(t('로그인')) + '</button>'));
  }
  if (printers.length) {
    html += '<h3 class="cd-sub">' + esc(t('공유 프린터')) + '</h3><div class="card rows cd-printers">' + printers.map((p, i) =>
      '<div class="row"><div class="row-icon">' + icon('printer', 'xl') + '</div><div class="row-main"><div><b>' + esc(p.name) + '</b></div>' +
      (p.comment ? '<div class="small muted">' + esc(p.comment) + '</div>' : '') + '</div>' +
      '<div class="row-side"><button type="button" class="btn" data-cdprn="' + i + '">' + icon('add') + '<span>' + esc(t('프린터 추가')) + '</span></button></div></div>').join('') + '</div>';
  }
  box().innerHTML = html;
  $$('[data-cdopen]', box()).forEach((b) => b.addEventListener('click', () => cdOpen(cd, shares[Number(b.dataset.cdopen)].name, b)));
  $$('[data-cdprn]', box()).forEach((b) => b.addEventListener('click', () => cdAddPrinter(cd, printers[Number(b.dataset.cdprn)].name, b)));
  const forget = $('#cdForget', box());
  if (forget) forget.addEventListener('click', () => cdForget(cd));
  const more = $('#cdMore', box());
  if (more) more.addEventListener('click', () => cdSignIn(cd, infobar('info', '', esc(t('상대 컴퓨터의 사용자 이름과 암호를 입력하세요.')))));
  const hl = $('.row.hl', box());
  if (hl) hl.scrollIntoView({ block: 'nearest' });
}

// Opens a share; a failure of the request is thrown to the caller.
async function cdConnect(cd, share, btn) {
  const { hd, st } = cd;
  const restore = btn ? spin(btn, t('연결 중...')) : () => {};
  let r;
  try {
    r = await POST('/api/network/connect', {
      host: st.host, share, user: st.user, pass: st.pass, mode: 'open', drive: '',
      remember: !!(st.remember && st.user && st.pass && st.canRemember && !st.saved),
    });
  } finally {
    restore();
  }
  if (r.needLogin) {
    const refused = r.cause === 'logon' || r.cause === 'locked';
    if (hd.isOpen()) cdSignIn(cd, infobar(refused ? 'err' : 'info', '', esc(r.error || t('사용자 이름과 암호를 입력하세요.'))));
    return;
  }
  resultToast(r);
  cdRefreshDrives();
}

function cdOpen(cd, share, btn) {
  const { hd } = cd;
  clearDialogError(hd);
  cdConnect(cd, share, btn).catch((e) => { if (hd.isOpen()) showDialogError(hd, e.message); });
}

// Forget: the computer's kept password leaves the keyring; the list stays as it is.
async function cdForget(cd) {
  const { st, box } = cd;
  let r;
  try { r = await POST('/api/network/forget', { host: st.host }); } catch (e) { toast(e.message, 'err'); return; }
  resultToast(r);
  st.saved = false;
  const who = $('.cd-who', box());
  if (who) who.innerHTML = icon('ok') + ' ' + esc(t('{0}(으)로 로그인했습니다.', st.user));
}

async function cdAddPrinter(cd, name, btn) {
  const { st } = cd;
  const restore = spin(btn, t('추가 중...'));
  try {
    resultToast(await POST('/api/printers/add', { connection: '\\\\' + st.host + '\\' + name, uri: 'smb://' + st.host + '/' + name, name }));
  } catch (e) {
    toast(e.message, 'err');
  } finally {
    restore();
  }
}

provideComputerDialog(openComputer);
registerScreen('network', { render: () => render(false), leave: stopFollowing });
