// The page's own helpers, run in the real page (imported from its modules): translation, escaping, formatting, the
// request function's failures, share-name rules and the explorer's order and search.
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

test('translation fills every placeholder and escaping covers the five characters', async () => {
  const r = await b.page.evaluate(async () => {
    const { S } = await import('/js/core/state.js');
    const { t, esc } = await import('/js/core/i18n.js');
    S.dict = { 'a {0} b {0} {1}': 'x {1} y {0} z {0}' };
    const out = {
      both: t('a {0} b {0} {1}', 1, 2),
      missing: t('없는 {0} 텍스트 {0}', 'k'),
      markup: t('{0}', esc('<b>x</b>')),
      esc: esc('&<>"\''),
      nul: esc(null) + esc(undefined),
    };
    S.dict = {};
    return out;
  });
  assert.equal(r.both, 'x 2 y 1 z 1');
  assert.equal(r.missing, '없는 k 텍스트 k');
  assert.equal(r.markup, '&lt;b&gt;x&lt;/b&gt;');
  assert.equal(r.esc, '&amp;&lt;&gt;&quot;&#39;');
  assert.equal(r.nul, '');
});

test('sizes and dates in the Korean forms', async () => {
  const r = await b.page.evaluate(async () => {
    const { fmtSize, fmtDate } = await import('/js/core/i18n.js');
    return {
      sizes: [0, 1023, 1024, 1536, 102400, 5 * 1024 ** 3, 3 * 1024 ** 5, undefined].map(fmtSize),
      am: fmtDate(new Date(2025, 2, 7, 0, 5).getTime()),
      pm: fmtDate(new Date(2025, 2, 7, 15, 5).getTime()),
      zero: fmtDate(0),
    };
  });
  assert.deepEqual(r.sizes, ['0 바이트', '1,023 바이트', '1.0 KB', '1.5 KB', '100 KB', '5.0 GB', '3,072 TB', '']);
  assert.equal(r.am, '2025-03-07 오전 12:05');
  assert.equal(r.pm, '2025-03-07 오후 3:05');
  assert.equal(r.zero, '');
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

test('share names: the proposal and the page rule', async () => {
  const r = await b.page.evaluate(async () => {
    const { proposeName, checkShareName } = await import('/js/screens/shares/index.js');
    const bad = (n) => { try { checkShareName(n); return ''; } catch (e) { return e.message; } };
    return {
      names: ['/home/u/Photos/', '/home/u/a:b', '/data/x.y...', '/tmp/we[ir]d=;,+%#&'].map(proposeName),
      comma: bad('a,b'), percent: bad('50%'), empty: bad('  '), fine: bad(' Photos '),
    };
  });
  // Characters Samba refuses become one blank, never a row of underscores.
  assert.deepEqual(r.names, ['Photos', 'a b', 'x.y', 'we ir d']);
  assert.equal(r.comma, '공유 이름에는 다음 문자를 사용할 수 없습니다: \\ / : * ? " < > | [ ] = ; , + % # &');
  assert.equal(r.percent, r.comma);
  assert.equal(r.empty, '공유 이름을 입력하세요.');
  assert.equal(r.fine, '');
});

test('folders stay first in every order and search ignores case', async () => {
  const r = await b.page.evaluate(async () => {
    const { S } = await import('/js/core/state.js');
    const { L, visibleEntries } = await import('/js/screens/shares/index.js');
    const keep = { items: L.items, top: L.top, sort: S.ex.sort, asc: S.ex.asc, filter: S.ex.filter };
    L.top = false;
    L.items = [
      { name: 'b.doc', path: '/x/b.doc', dir: false, size: 10, mtime: 3 },
      { name: 'Zeta', path: '/x/Zeta', dir: true, size: 0, mtime: 1 },
      { name: 'file10', path: '/x/file10', dir: false, size: 900, mtime: 2 },
      { name: 'file2', path: '/x/file2', dir: false, size: 5, mtime: 9 },
      { name: 'alpha', path: '/x/alpha', dir: true, size: 0, mtime: 5 },
    ];
    const order = (sort, asc, filter) => { S.ex.sort = sort; S.ex.asc = asc; S.ex.filter = filter || ''; return visibleEntries().map((e) => e.name); };
    const out = { name: order('name', true), sizeDesc: order('size', false), search: order('name', true, 'DOC') };
    Object.assign(L, { items: keep.items, top: keep.top });
    Object.assign(S.ex, { sort: keep.sort, asc: keep.asc, filter: keep.filter });
    return out;
  });
  assert.deepEqual(r.name, ['alpha', 'Zeta', 'b.doc', 'file2', 'file10']);
  assert.deepEqual(r.sizeDesc, ['Zeta', 'alpha', 'file10', 'b.doc', 'file2']);
  assert.deepEqual(r.search, ['b.doc']);
});
