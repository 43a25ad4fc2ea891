/* The explorer's places: the address bar (crumbs, or a typed address) and the left pane of
   shared folders, favourite places and drives. */
import { $, $$ } from '../../../core/dom.js';
import { t, esc } from '../../../core/i18n.js';
import { icon, art } from '../../../core/icons.js';
import { S } from '../../../core/state.js';
import { PLACE_ICONS, normPath, visibleShares } from '../common.js';
import { movedDialog } from '../dialogs.js';
import { exList, L } from './list.js';

function topLabel() { return t('내 컴퓨터'); }

export function drawAddr() {
  const a = $('#exAddr');
  if (!a || a.classList.contains('editing')) return;
  const crumbs = [{ label: topLabel(), path: '', ic: 'computer' }];
  const p = S.ex.path;
  if (p) {
    crumbs.push({ label: t('파일 시스템'), path: '/' });
    let acc = '';
    p.split('/').filter(Boolean).forEach((seg) => { acc += '/' + seg; crumbs.push({ label: seg, path: acc }); });
  }
  a.innerHTML = '<div class="crumbs">' + crumbs.map((c, i) => (i ? '<span class="crumb-sep">' + icon('right') + '</span>' : '') +
    '<button type="button" class="crumb" data-path="' + esc(c.path) + '">' + (c.ic ? icon(c.ic) : '') + '<span>' + esc(c.label) + '</span></button>').join('') + '</div>';
  $$('.crumb', a).forEach((b) => b.addEventListener('click', (e) => { e.stopPropagation(); exList(b.dataset.path); }));
  const cr = $('.crumbs', a);
  cr.scrollLeft = cr.scrollWidth;
}

// A typed address: "~" is the home folder, a name without a leading slash lies in the
// current folder.
function typedPath(v) {
  const places = (S.exPlaces && S.exPlaces.places) || [];
  const home = (places.find((x) => x.icon === 'home') || {}).path || '';
  if (home && (v === '~' || v.startsWith('~/'))) return home + v.slice(1);
  if (!v.startsWith('/') && S.ex.path) return S.ex.path.replace(/\/+$/, '') + '/' + v;
  return v;
}

export function editAddr(value) {
  const a = $('#exAddr');
  a.classList.add('editing');
  a.innerHTML = '<input type="text" spellcheck="false" aria-label="' + esc(t('주소')) + '" placeholder="' +
    esc(t('예: /Users/사용자/Documents')) + '">';
  const inp = $('input', a);
  inp.value = value !== undefined ? value : S.ex.path;
  inp.focus();
  if (value === undefined) inp.select();
  let done = false;
  const finish = (go) => {
    if (done) return;
    done = true;
    const v = inp.value.trim();
    a.classList.remove('editing');
    drawAddr();
    if (go && v) exList(typedPath(v), { typed: v });
  };
  inp.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') { e.preventDefault(); finish(true); } else if (e.key === 'Escape') { e.preventDefault(); e.stopPropagation(); finish(false); }
  });
  inp.addEventListener('blur', () => finish(false));
}

export function drawLeft() {
  const el = $('#exLeft');
  if (!el) return;
  const cur = normPath(S.ex.path);
  const on = (p) => (L.top ? false : normPath(p) === cur);
  let html = '<div class="ex-sec">' + esc(t('공유 중인 폴더')) + '</div>';
  const shares = visibleShares().filter((s) => s.path);
  if (!shares.length) html += '<div class="lp-none">' + esc(t('아직 없습니다.')) + '</div>';
  shares.forEach((s, i) => {
    html += '<button type="button" class="lp' + (s.missing ? ' missing' : '') + (on(s.path) && !s.missing ? ' on' : '') + '" data-share="' + i + '" title="' +
      esc(s.missing ? t('폴더를 찾을 수 없습니다: {0}', s.path) : s.path) + '">' + art('shared') + '<span class="nm">' + esc(s.name) + '</span>' +
      (s.missing ? '<span class="ic-err">' + icon('warn') + '</span>' : '') + '</button>';
  });
  const pl = S.exPlaces || { places: [], drives: [] };
  html += '<div class="ex-sec">' + esc(t('즐겨찾기')) + '</div>' +
    '<button type="button" class="lp' + (L.top ? ' on' : '') + '" data-path="">' + icon('computer') + '<span class="nm">' + esc(topLabel()) + '</span></button>';
  pl.places.forEach((p) => {
    html += '<button type="button" class="lp' + (on(p.path) ? ' on' : '') + '" data-path="' + esc(p.path) + '" title="' + esc(p.path) + '">' +
      icon(PLACE_ICONS[p.icon] || 'folder') + '<span class="nm">' + esc(p.name) + '</span></button>';
  });
  if (pl.drives.length) {
    html += '<div class="ex-sec">' + esc(t('장치 및 드라이브')) + '</div>';
    pl.drives.forEach((p) => {
      html += '<button type="button" class="lp' + (on(p.path) ? ' on' : '') + '" data-path="' + esc(p.path) + '" title="' + esc(p.path) + '">' +
        icon(PLACE_ICONS[p.icon] || 'folder') + '<span class="nm">' + esc(p.name) + '</span></button>';
    });
  }
  el.innerHTML = html;
  $$('.lp', el).forEach((b) => b.addEventListener('click', () => {
    if (b.dataset.share !== undefined) {
      const s = shares[Number(b.dataset.share)];
      if (s.missing) movedDialog(s); else exList(s.path);
      return;
    }
    exList(b.dataset.path);
  }));
}
