/* Vandrel management page, entry module (loaded with <script type="module">, no build step).
   The shared core lives in core/ (state, translation and formatting, requests, toasts,
   dialogs, context menu, routing and navigation, keep-alive, start-up); each screen is one
   module in screens/, named by its route key (a larger one a folder with its index.js), that
   registers itself with the router when imported here. Every text is Korean and goes through
   t(). */
import './screens/shares/index.js';
import './screens/network/index.js';
import './screens/printers.js';
import './screens/things.js';
import './screens/troubleshoot.js';
import { boot } from './core/boot.js';

// Everything loaded: the start-up guard (start.js) counts its reloads afresh.
try { sessionStorage.removeItem('vdStartRetries'); } catch (e) { /* storage off */ }
boot();
