/* The request function: api(method, url, body) sends the session's X-CSRF-Token, JSON bodies
   and same-origin cookies; it fails with the program's own `error` text, with
   "작업을 완료할 수 없습니다. (오류 N)" when there is none, or with the connection message
   when the program cannot be reached; a change request refused for its token is repeated once
   with a fresh one, and a read that could not reach the program is tried once more.
   GET(url) and POST(url, body = {}). */
import { S } from './state.js';
import { t } from './i18n.js';

// The program keeps a bounded number of sessions, the least recently used going first, so
// a flood of other pages' requests can push this window's out: a change request refused
// for its token then gets one fresh token (the cookie comes with it) and is sent once more.
// Requests that fail together share one refresh.
let refreshing = null;
function freshToken() {
  if (!refreshing) {
    refreshing = fetch('/api/session', { credentials: 'same-origin', cache: 'no-store' })
      .then((r) => (r.ok ? r.json() : null))
      .then((s) => {
        if (!s || !s.csrf) return false;
        if (S.session) S.session.csrf = s.csrf; else S.session = s;
        return true;
      })
      .catch(() => false)
      .finally(() => { refreshing = null; });
  }
  return refreshing;
}

async function send(method, url, body) {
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
    // A read is tried once more: Chromium drops requests in flight when the network changes,
    // even to this computer's own address. A change request may already have run, so it is not.
    if (method !== 'GET') throw new Error(t('반드렐에 연결할 수 없습니다. 프로그램이 종료되었으면 다시 실행하세요.'));
    await new Promise((r) => setTimeout(r, 300));
    try {
      res = await fetch(url, opt);
    } catch (e2) {
      throw new Error(t('반드렐에 연결할 수 없습니다. 프로그램이 종료되었으면 다시 실행하세요.'));
    }
  }
  let data = null;
  try {
    const txt = await res.text();
    data = txt ? JSON.parse(txt) : null;
  } catch (e) { data = null; }
  return { res, data };
}

export async function api(method, url, body) {
  let { res, data } = await send(method, url, body);
  // The token refusal is the only 403 with a JSON error; the request did not run.
  const change = method !== 'GET' && method !== 'HEAD';
  if (change && res.status === 403 && data && typeof data === 'object' && data.error && await freshToken()) {
    ({ res, data } = await send(method, url, body));
  }
  if (!res.ok) {
    const msg = data && typeof data === 'object' && data.error ? String(data.error) : t('작업을 완료할 수 없습니다. (오류 {0})', res.status);
    throw new Error(msg);
  }
  return data && typeof data === 'object' ? data : {};
}
export function GET(url) { return api('GET', url); }
export function POST(url, body) { return api('POST', url, body === undefined ? {} : body); }
