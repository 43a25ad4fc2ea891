/* The "네트워크 컴퓨터" screen (route key 'network'). Not built yet: it shows the "coming soon" card.
   Replace this module with the screen; it registers itself with registerScreen('network', ...). */
import { registerScreen, comingSoon } from '../core/router.js';

registerScreen('network', { render: () => comingSoon('network') });
