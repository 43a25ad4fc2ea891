/* The "프린터 및 스캐너" screen (route key 'devices'). Not built yet: it shows the "coming soon" card.
   Replace this module with the screen; it registers itself with registerScreen('devices', ...). */
import { registerScreen, comingSoon } from '../core/router.js';

registerScreen('devices', { render: () => comingSoon('devices') });
