/* The context menu: contextMenu(x, y, items) opens a menu at a point (kept inside the window);
   each item is [label, icon name, action] and null draws a separator. A click elsewhere,
   Escape or leaving the window closes it; closeCtx() closes it from outside (screen changes). */
import { esc } from './i18n.js';
import { icon } from './icons.js';
import { h2el } from './dom.js';

let CTX = null;

export function closeCtx() {
  if (!CTX) return;
  CTX.el.remove();
  document.removeEventListener('mousedown', CTX.down, true);
  document.removeEventListener('keydown', CTX.key, true);
  window.removeEventListener('blur', CTX.blur);
  CTX = null;
}

export function contextMenu(x, y, items) {
  closeCtx();
  const el = h2el('<div class="ctx" role="menu"></div>');
  items.forEach((it) => {
    if (!it) { el.appendChild(document.createElement('hr')); return; }
    const b = h2el('<button type="button" role="menuitem">' + icon(it[1]) + '<span>' + esc(it[0]) + '</span></button>');
    b.addEventListener('click', () => { closeCtx(); it[2](); });
    el.appendChild(b);
  });
  document.body.appendChild(el);
  const r = el.getBoundingClientRect();
  el.style.left = Math.max(8, Math.min(x, window.innerWidth - r.width - 8)) + 'px';
  el.style.top = Math.max(8, Math.min(y, window.innerHeight - r.height - 8)) + 'px';
  CTX = {
    el,
    down: (e) => { if (!el.contains(e.target)) closeCtx(); },
    key: (e) => { if (e.key === 'Escape') { e.preventDefault(); closeCtx(); } },
    blur: () => closeCtx(),
  };
  document.addEventListener('mousedown', CTX.down, true);
  document.addEventListener('keydown', CTX.key, true);
  window.addEventListener('blur', CTX.blur);
}
