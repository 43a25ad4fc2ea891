/* The in-page folder picker of the wizard and the moved-folder dialog. */
import { $, $$, loadingHTML } from '../../core/dom.js';
import { t, esc } from '../../core/i18n.js';
import { icon, art } from '../../core/icons.js';
import { GET, POST } from '../../core/request.js';
import { toast } from '../../core/toasts.js';
import { PLACE_ICONS } from './common.js';

// In-page folder picker: every folder the user enters is handed to onPick.
export function folderPicker(container, start, onPick) {
  if (!container) return;
  container.innerHTML = '<div class="picker"><div class="picker-bar">' +
    '<button type="button" class="btn subtle icon pk-up" title="' + esc(t('상위 폴더')) + '">' + icon('up') + '</button>' +
    '<div class="picker-path"><bdi class="pk-path"></bdi></div>' +
    '<button type="button" class="btn subtle pk-new">' + icon('newfolder') + esc(t('새 폴더')) + '</button>' +
    '<button type="button" class="btn primary pk-use">' + icon('check') + esc(t('이 폴더 선택')) + '</button></div>' +
    '<div class="picker-list"></div></div>';
  const up = $('.pk-up', container), nw = $('.pk-new', container), use = $('.pk-use', container), pathEl = $('.pk-path', container), list = $('.picker-list', container);
  let cur = null, req = 0;
  async function load(p) {
    const my = ++req;
    list.innerHTML = loadingHTML();
    let r;
    try {
      r = await GET('/api/fs/list?path=' + encodeURIComponent(p || ''));
    } catch (e) {
      if (my !== req) return;
      // A start folder that is gone (or unreadable) falls back to the quick places.
      if (!cur && p) return load('');
      list.innerHTML = '<div class="picker-none">' + esc(e.message) + '</div>';
      return;
    }
    if (my !== req) return;
    cur = r;
    const top = !r.path;
    up.disabled = top;
    nw.disabled = top;
    use.disabled = top;
    pathEl.textContent = top ? t('빠른 위치') : r.path;
    let html = '';
    if (top) {
      const sec = (title, arr) => (arr && arr.length ? '<div class="ex-group">' + esc(title) + '</div>' + arr.map((x) =>
        '<button type="button" class="lp" data-path="' + esc(x.path) + '" title="' + esc(x.path) + '">' + icon(PLACE_ICONS[x.icon] || 'folder') + '<span class="nm">' + esc(x.name) + '</span></button>').join('') : '');
      html = sec(t('빠른 위치'), r.places) + sec(t('드라이브'), r.drives);
    } else {
      const dirs = r.dirs || [];
      html = dirs.length ? dirs.map((x) => '<button type="button" class="lp" data-path="' + esc(x.path) + '" title="' + esc(x.path) + '">' + art('folder') + '<span class="nm">' + esc(x.name) + '</span></button>').join('')
        : '<div class="picker-none">' + esc(t('하위 폴더가 없습니다. 이 폴더를 공유하려면 [이 폴더 선택]을 클릭하세요.')) + '</div>';
    }
    list.innerHTML = html;
    $$('.lp', list).forEach((b) => b.addEventListener('click', () => load(b.dataset.path)));
  }
  // Entering a folder only browses; the folder becomes the choice on [Choose this folder].
  up.addEventListener('click', () => { if (cur && cur.path) load(cur.parent || ''); });
  use.addEventListener('click', () => { if (cur && cur.path) onPick(cur.path); });
  nw.addEventListener('click', async () => {
    if (!cur || !cur.path) return;
    const name = window.prompt(t('새 폴더 이름을 입력하세요.'), t('새 폴더'));
    if (!name || !name.trim()) return;
    try {
      const r = await POST('/api/fs/mkdir', { path: cur.path, name: name.trim() });
      load(r.path);
    } catch (e) { toast(e.message, 'err'); }
  });
  load(start || '');
}
