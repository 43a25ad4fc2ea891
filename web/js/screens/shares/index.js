/* The "Share my folders" screen, one module per part: explorer.js (the explorer), clients.js
   (the connected computers), connect.js (the connection instructions), wizard.js (the share
   wizard), dialogs.js (the other share dialogs), picker.js (the in-page folder picker),
   samba.js (the stopped Samba server) and common.js (what they share). This module registers
   the screen. */
import { registerScreen } from '../../core/router.js';
import { pageShares } from './explorer.js';
import { stopClients } from './clients.js';

registerScreen('shares', { render: pageShares, leave: stopClients });

// For the page tests, which check the explorer's order and the share-name rules in the page.
export { L, visibleEntries } from './explorer.js';
export { proposeName, checkShareName } from './common.js';
