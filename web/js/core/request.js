/* The request function: api(method, url, body) sends the session's X-CSRF-Token, JSON bodies
   and same-origin cookies; it fails with the program's own `error` text, with
   "작업을 완료할 수 없습니다. (오류 N)" when there is none, or with the connection message
   when the program cannot be reached. GET(url) and POST(url, body = {}). */
import { S } from './state.js';
import { t } from './i18n.js';

export async function api(method, url, body) {
  const opt = {
    method,
    credentials: 'same-origin',
    headers: { 'X-CSRF-Token': S.session ? S.session.csrf || '' : '' },
  };
  if (body !== undefined) {
    opt.headers['Content-Type'] = 'application/json';
    opt.body = JSON.stringify(body);
  }
  let res;
  try {
    res = await fetch(url, opt);
  } catch (e) {
    throw new Error(t('반드렐에 연결할 수 없습니다. 프로그램이 종료되었으면 다시 실행하세요.'));
  }
  let data = null;
  try {
    const txt = await res.text();
    data = txt ? JSON.parse(txt) : null;
  } catch (e) { data = null; }
  if (!res.ok) {
    const msg = data && typeof data === 'object' && data.error ? String(data.error) : t('작업을 완료할 수 없습니다. (오류 {0})', res.status);
    throw new Error(msg);
  }
  return data && typeof data === 'object' ? data : {};
}
export function GET(url) { return api('GET', url); }
export function POST(url, body) { return api('POST', url, body === undefined ? {} : body); }
