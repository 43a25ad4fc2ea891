// What the page's modules need to load outside a browser, imported first by each test here:
// a few core modules add one listener to window or document when they load, so each gets an
// object that takes listeners; nothing here draws. Also the dictionaries of locales/.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const listens = () => ({ addEventListener() {}, removeEventListener() {} });
globalThis.window ??= listens();
globalThis.document ??= listens();

export const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
export const dict = (code) => JSON.parse(fs.readFileSync(path.join(ROOT, 'locales', code + '.json'), 'utf8'));
