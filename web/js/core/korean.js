/* Korean particles after words that are not Hangul: the texts write both forms
   ("{0}을(를)", "'{0}'(으)로") and the particle is chosen here from how the word before it is
   read. Hangul words by their last syllable, numbers as Korean reads them, Latin words by
   the table below (the program and tool names the texts use) or by how their ending is
   usually read. The table between the markers is plain JSON: the program and the
   dictionary check read it too. true: the reading ends in a consonant; "l": in ㄹ. */
// READINGS-BEGIN
export const READINGS = {
  "avahi-daemon": true, "chrome": true, "daemon": true, "home": true, "http": false, "https": false,
  "iphone": true, "ipp": false, "lan": true, "lpd": false, "name": true, "phone": true, "printer": false,
  "samba": false, "smbd": false, "nmbd": false, "sudo": false, "vandrel": "l", "windows": false,
  "wsdd": false, "xsane": true, "skanlite": false, "simple-scan": true, "cups": false, "mac": true,
  "linux": false, "finder": false, "dock": true, "pin": true, "smb": false, "usermod": false,
  "smbpasswd": false, "ufw": false, "firewalld": false, "smbclient": false, "sambashare": false,
  "wi-fi": false, "wake-on-lan": true, "javascript": false, "excel": "l", "word": false, "zip": true
};
// READINGS-END

// Letter names, for words written in capitals (SMB, NAS): read letter by letter.
const LETTERS = { L: 'l', M: true, N: true, R: 'l' };
// Digits as read at the end of a number; 10, 100, 1000, 10000 end in 십, 백, 천, 만.
const DIGITS = ['', 'l', false, true, false, false, true, 'l', 'l', false];

const PAIRS = [
  // [written, after a consonant, after a vowel (and after ㄹ for 으로)]
  ['을(를)', '을', '를'], ['를(을)', '을', '를'], ['이(가)', '이', '가'], ['가(이)', '이', '가'],
  ['은(는)', '은', '는'], ['는(은)', '은', '는'], ['과(와)', '과', '와'], ['와(과)', '과', '와'],
  ['(으)로', '으로', '로'], ['(이)라는', '이라는', '라는'], ['(이)라고', '이라고', '라고'], ['(이)나', '이나', '나'],
];

function latinEnd(word) {
  const lower = word.toLowerCase();
  if (Object.prototype.hasOwnProperty.call(READINGS, lower)) return READINGS[lower];
  if (/^[A-Z]{2,}$/.test(word)) return LETTERS[word[word.length - 1]] || false;
  if (/(ng|m|n)$/.test(lower)) return true;
  if (/l$/.test(lower)) return 'l';
  if (/(ck|k|c|p|g)$/.test(lower)) return /[aeiou]g$/.test(lower) ? false : true;
  if (/[^aeiou][mn]e$/.test(lower)) return true;
  if (/[^aeiou]le$/.test(lower)) return 'l';
  return false;
}

// How the word ends when read: true (a consonant), 'l' (ㄹ), false (a vowel), null (unknown).
export function readingEnd(word) {
  let w = String(word);
  // 프로그램(simple-scan)으로: a gloss in brackets; the word before it is the one read.
  const gloss = w.match(/\(([^()]*)\)$/u);
  if (gloss && gloss.index > 0 && /[\uac00-\ud7a3]$/u.test(w.slice(0, gloss.index))) w = w.slice(0, gloss.index);
  w = w.replace(/[\s'"“”‘’)\]»」』.,!?]+$/u, '');
  const m = w.match(/([A-Za-z][A-Za-z0-9+-]*|[0-9]+|[\uac00-\ud7a3])$/u);
  if (!m) return null;
  const tok = m[1];
  const c = tok.charCodeAt(tok.length - 1);
  if (c >= 0xac00 && c <= 0xd7a3) {
    const jong = (c - 0xac00) % 28;
    return jong === 0 ? false : jong === 8 ? 'l' : true;
  }
  if (/^[0-9]+$/.test(tok)) {
    const zeros = tok.match(/0*$/)[0].length;
    if (zeros === tok.length) return true; // 영
    if (zeros > 0) return true; // 십, 백, 천, 만
    return DIGITS[+tok[tok.length - 1]];
  }
  // A Latin word ending in digits ("Windows 11", "DS920") is read by its digits.
  if (/[0-9]$/.test(tok)) return readingEnd(tok.match(/[0-9]+$/)[0]);
  const parts = tok.split('-').filter(Boolean);
  if (Object.prototype.hasOwnProperty.call(READINGS, tok.toLowerCase())) return READINGS[tok.toLowerCase()];
  return latinEnd(parts[parts.length - 1] || tok);
}

// Every "both forms" particle in text, chosen from the word before it.
export function withParticles(text) {
  if (!/[(]/.test(text)) return text;
  let out = text;
  for (const [pair, cons, vow] of PAIRS) {
    if (!out.includes(pair)) continue;
    let res = '', from = 0;
    for (let i = out.indexOf(pair); i >= 0; i = out.indexOf(pair, from)) {
      const before = out.slice(0, i);
      const end = readingEnd(before);
      const pick = end === null ? pair : pair === '(으)로' ? (end === true ? cons : vow) : (end ? cons : vow);
      res += out.slice(from, i) + pick;
      from = i + pair.length;
    }
    out = res + out.slice(from);
  }
  return out;
}
