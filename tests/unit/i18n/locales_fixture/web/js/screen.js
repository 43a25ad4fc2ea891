/* The fixture screen: '주석' in a comment is no text. */
import { t, N, esc } from './i18n.js';

const KINDS = [N('프린터'), N('스캐너')];
const AM = '오전';
const re = /[가-힣]+'/g;

export function draw(x) {
  return `<h1>${t('제목')}</h1><p>${esc(t('{0}개 항목', x))}</p>` +
    '<span>번역 안 된 글</span>' + t(x ? '예' : '아니요') + t('붙인 ' + x) + t(KINDS[0]) + re.source + AM + t(`${x}개 남음`);
}
