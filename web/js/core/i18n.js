/* Translation and formatting: t (a Korean source text and its {0}.. arguments, looked up in
   S.dict), tn (the same for a text about a count: {0} is the count and a translation may
   hold "{0, plural, one {# item} other {# items}}", chosen by the language's plural rule),
   N (marks a text for translation in tables built before the dictionary arrives),
   esc (HTML escaping), fmtNum, fmtSize and fmtDate in the locale of S.locale. */
import { S } from './state.js';
import { withParticles } from './korean.js';

function fill(out, args) {
  args.forEach((a, i) => { out = out.split('{' + i + '}').join(String(a)); });
  // Korean texts write both forms of a particle after a placeholder; the word decides.
  return withParticles(out);
}

export function t(text, ...args) {
  const tr = S.dict[text];
  return fill(typeof tr === 'string' && tr !== '' ? tr : String(text), args);
}

const PLURAL = /\{0, plural,((?:\s*(?:zero|one|two|few|many|other|=\d+)\s*\{[^{}]*\})+)\s*\}/g;
const FORM = /(zero|one|two|few|many|other|=\d+)\s*\{([^{}]*)\}/g;
const rules = {};

// The plural category of n in the page's language (Intl.PluralRules: one rule per language).
export function pluralOf(n) {
  try {
    rules[S.locale] = rules[S.locale] || new Intl.PluralRules(S.locale);
    return rules[S.locale].select(n);
  } catch (e) { return 'other'; }
}

export function tn(text, n, ...rest) {
  const tr = S.dict[text];
  let out = typeof tr === 'string' && tr !== '' ? tr : String(text);
  const num = fmtNum(n);
  out = out.replace(PLURAL, (m, forms) => {
    const map = {};
    for (const f of forms.matchAll(FORM)) map[f[1]] = f[2];
    const form = map['=' + n] ?? map[pluralOf(n)] ?? map.other ?? '';
    return form.split('#').join(num);
  });
  return fill(out, [num, ...rest]);
}
// Marks a text for translation in tables built before the dictionary arrives.
export function N(text) { return text; }

export function esc(v) {
  if (v === null || v === undefined) return '';
  return String(v).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;').replace(/'/g, '&#39;');
}

export function fmtNum(n) {
  try { return new Intl.NumberFormat(S.locale).format(n); } catch (e) { return String(n); }
}

export function fmtSize(n) {
  if (n === null || n === undefined || n === '' || isNaN(n)) return '';
  n = Number(n);
  if (n < 1024) return tn('{0} 바이트', n);
  const units = ['KB', 'MB', 'GB', 'TB'];
  let v = n / 1024, u = 0;
  while (v >= 1024 && u < units.length - 1) { v /= 1024; u++; }
  const digits = v >= 100 ? 0 : 1;
  const txt = new Intl.NumberFormat(S.locale, { minimumFractionDigits: digits, maximumFractionDigits: digits })
    .format(digits ? Math.round(v * 10) / 10 : Math.round(v));
  return txt + ' ' + units[u];
}

export function fmtDate(ms) {
  if (!ms) return '';
  const d = new Date(ms);
  if (isNaN(d.getTime())) return '';
  if (S.locale === 'ko-KR') {
    const p2 = (x) => String(x).padStart(2, '0');
    const h = d.getHours();
    const h12 = h % 12 === 0 ? 12 : h % 12;
    return d.getFullYear() + '-' + p2(d.getMonth() + 1) + '-' + p2(d.getDate()) + ' ' +
      (h < 12 ? '오전' : '오후') + ' ' + h12 + ':' + p2(d.getMinutes());
  }
  try {
    return d.toLocaleString(S.locale, { year: 'numeric', month: '2-digit', day: '2-digit', hour: 'numeric', minute: '2-digit' });
  } catch (e) { return d.toLocaleString(); }
}

