// The page's own helpers that need the real page and program (imported from its modules): the
// modules' types and the request function's failures. The pure ones (translation, formatting,
// share names, the explorer's order) are checked without a browser in tests/web/.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const H = require('./lib/harness');
const { openPage } = require('./lib/flows');

H.assertIsolated();

let app, b;
before(async () => {
  app = await H.startApp({ lang: 'ko' });
  b = await openPage(app, {});
  await b.page.waitForSelector('#exList .ex-row');
});
after(async () => {
  if (b) await b.close();
  if (app) await app.stop();
});

test('every page module and style sheet is served with its own type', async () => {
  const r = await b.page.evaluate(async () => {
    const names = ['/js/app.js', ...performance.getEntriesByType('resource').map((e) => new URL(e.name).pathname)
      .filter((p) => /\.(js|css)$/.test(p))];
    const out = {};
    for (const n of new Set(names)) out[n] = (await fetch(n)).headers.get('content-type');
    return out;
  });
  const mods = Object.keys(r).filter((n) => n.endsWith('.js'));
  for (const m of ['/js/core/state.js', '/js/core/router.js', '/js/screens/shares/index.js', '/js/screens/troubleshoot.js']) assert.ok(mods.includes(m), m);
  for (const [n, type] of Object.entries(r)) assert.equal(type, n.endsWith('.js') ? 'text/javascript; charset=utf-8' : 'text/css; charset=utf-8', n);
  assert.ok(Object.keys(r).includes('/css/screens/shares.css'));
});

test('a failed request without an error member names its status', async () => {
  const r = await b.page.evaluate(async () => {
    const { S } = await import('/js/core/state.js');
    const { GET, POST } = await import('/js/core/request.js');
    const out = [];
    try { await GET('/api/no-such-route'); out.push('ok'); } catch (e) { out.push(e.message); }
    try { await POST('/api/session'); out.push('ok'); } catch (e) { out.push(e.message); }
    const body = await fetch('/api/session', { method: 'POST', headers: { 'X-CSRF-Token': S.session.csrf } }).then((x) => x.json());
    out.push(body.error);
    return out;
  });
  assert.equal(r[0], '작업을 완료할 수 없습니다. (오류 404)');
  // An answer that carries its own error shows that text.
  assert.ok(r[2]);
  assert.equal(r[1], r[2]);
});

test('a flood of other pages\' requests leaves the window working', async () => {
  // What any web site can make a browser send: new sessions and change requests without one.
  // 1,100 new sessions push the idle window's own out.
  for (let i = 0; i < 1100; i++) {
    await fetch(app.url + 'api/session').then((r) => r.arrayBuffer());
    if (i % 10) continue;
    const r = await fetch(app.url + 'api/quit', { method: 'POST', headers: { 'X-CSRF-Token': 'x' + i }, body: '{}' });
    assert.equal(r.status, 403);
    await r.arrayBuffer();
  }
  const r = await b.page.evaluate(async () => {
    const { S } = await import('/js/core/state.js');
    const { POST } = await import('/js/core/request.js');
    const before = S.session.csrf;
    const out = await Promise.all([POST('/api/first-run-done'), POST('/api/first-run-done')]);
    return { out, renewed: S.session.csrf !== before };
  });
  assert.deepEqual(r.out, [{ ok: true }, { ok: true }]);
  assert.ok(r.renewed, 'the pushed-out session was replaced by a fresh one');
  assert.ok(app.running());
});
