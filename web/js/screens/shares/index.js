/* The "Share my folders" screen, one module per part: explorer/ (the explorer: shell.js, the
   frame and its keys; list.js, the listing; places.js, the address bar and the left pane;
   detail.js, the command bar, detail pane and status bar), clients.js (the connected
   computers), connect.js (the connection instructions), wizard.js (the share wizard),
   dialogs.js (the other share dialogs), picker.js (the in-page folder picker), samba.js (the
   stopped Samba server) and common.js (what they share). This module registers the screen. */
import { registerScreen } from '../../core/router.js';
import { pageShares, stopFollowingShares } from './explorer/shell.js';
import { stopClients } from './clients.js';

registerScreen('shares', {
  render: pageShares,
  leave: () => { stopClients(); stopFollowingShares(); },
});

