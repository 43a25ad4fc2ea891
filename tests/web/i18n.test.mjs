// Translation and formatting (web/js/core/i18n.js) and the Korean particles it fills in
// (core/korean.js), without a browser.
import './page.mjs';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { dict } from './page.mjs';
import { S } from '../../web/js/core/state.js';
import { t, tn, esc, fmtSize, fmtDate } from '../../web/js/core/i18n.js';
import { readingEnd, withParticles } from '../../web/js/core/korean.js';

// Each test sets the page's language it needs and leaves Korean behind.
const inLanguage = (code, locale, fn) => {
  S.dict = code === 'ko' ? {} : dict(code);
  S.locale = locale;
  try { return fn(); } finally { S.dict = {}; S.locale = 'ko-KR'; }
};

test('translation fills every placeholder and escaping covers the five characters', () => {
  S.dict = { 'a {0} b {0} {1}': 'x {1} y {0} z {0}' };
  try {
    assert.equal(t('a {0} b {0} {1}', 1, 2), 'x 2 y 1 z 1');
    assert.equal(t('없는 {0} 텍스트 {0}', 'k'), '없는 k 텍스트 k');
    assert.equal(t('{0}', esc('<b>x</b>')), '&lt;b&gt;x&lt;/b&gt;');
  } finally { S.dict = {}; }
  assert.equal(esc('&<>"\''), '&amp;&lt;&gt;&quot;&#39;');
  assert.equal(esc(null) + esc(undefined), '');
});

test('sizes and dates in the Korean forms', () => {
  assert.deepEqual([0, 1023, 1024, 1536, 102400, 5 * 1024 ** 3, 3 * 1024 ** 5, undefined].map(fmtSize),
    ['0 바이트', '1,023 바이트', '1.0 KB', '1.5 KB', '100 KB', '5.0 GB', '3,072 TB', '']);
  assert.equal(fmtDate(new Date(2025, 2, 7, 0, 5).getTime()), '2025-03-07 오전 12:05');
  assert.equal(fmtDate(new Date(2025, 2, 7, 15, 5).getTime()), '2025-03-07 오후 3:05');
  assert.equal(fmtDate(0), '');
});

test('counts through each language\'s plural rule; particles chosen from the word', () => {
  const counts = (code, locale) => inLanguage(code, locale, () =>
    [0, 1, 2, 1000].map((n) => tn('연결된 컴퓨터 {0}대', n)).concat([fmtSize(1), tn('확인이 필요한 항목이 {0}개 있습니다.', 1)]));
  assert.deepEqual(counts('en', 'en-US'), ['0 connected computers', '1 connected computer', '2 connected computers', '1,000 connected computers',
    '1 byte', '1 item needs your attention.']);
  assert.deepEqual(counts('fr', 'fr-FR').slice(0, 3), ['0 ordinateur connecté', '1 ordinateur connecté', '2 ordinateurs connectés']);
  assert.deepEqual(counts('de', 'de-DE').slice(0, 3), ['0 verbundene Computer', '1 verbundener Computer', '2 verbundene Computer']);
  assert.match(counts('ja', 'ja-JP')[1], /1/);
  assert.deepEqual(counts('pt-BR', 'pt-BR').slice(1, 3), ['1 computador conectado', '2 computadores conectados']);
  assert.deepEqual([tn('연결된 컴퓨터 {0}대', 1), tn('항목 {0}개', 3),
    t('터미널에서 {0}을(를) 실행하세요.', 'sudo systemctl enable --now avahi-daemon'),
    t('터미널에서 {0}을(를) 실행하세요.', 'sudo systemctl enable --now wsdd'),
    t("'{0}'을(를) 기본 프린터로 설정했습니다.", 'Brother HL-L2350DW series'),
    t("'{0}'을(를) 기본 프린터로 설정했습니다.", '사무실'),
    t("'{0}'(으)로 접속", '서울'), t("'{0}'(으)로 접속", 'Mac'), t("'{0}'(이)라는 공유", 'Music')], ['연결된 컴퓨터 1대', '항목 3개',
    '터미널에서 sudo systemctl enable --now avahi-daemon을 실행하세요.',
    '터미널에서 sudo systemctl enable --now wsdd를 실행하세요.',
    "'Brother HL-L2350DW series'를 기본 프린터로 설정했습니다.",
    "'사무실'을 기본 프린터로 설정했습니다.",
    "'서울'로 접속", "'Mac'으로 접속", "'Music'이라는 공유"]);
});

test('how a word ends when read: syllables, numbers, capitals, glosses and the words of the table', () => {
  // true: a consonant, 'l': ㄹ, false: a vowel, null: nothing to read.
  const cases = [
    ['사진', true], ['서울', 'l'], ['폴더', false],
    ['0', true], ['10', true], ['2', false], ['1', 'l'], ['Windows 11', 'l'], ['DS920', true],
    ['SMB', false], ['NAS', false], ['URL', 'l'], ['HTML', 'l'], ['CUPS', false],
    ['Vandrel', 'l'], ['sudo', false], ['iPhone', true], ['Printer', false],
    ['프로그램(simple-scan)', true], ["'Mac'", true], ['', null], ['...', null],
  ];
  assert.deepEqual(cases.map(([w]) => [w, readingEnd(w)]), cases);
  // (으)로 takes 로 after ㄹ as after a vowel; a word that cannot be read keeps both forms.
  assert.deepEqual(['서울(으)로', '집(으)로', '...을(를)'].map(withParticles), ['서울로', '집으로', '...을(를)']);
});
