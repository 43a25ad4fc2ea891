/* The "문제 해결" screen (route key 'diagnose'). Not built yet: it shows the "coming soon" card.
   Replace this module with the screen; it registers itself with registerScreen('diagnose', ...). */
import { registerScreen, comingSoon } from '../core/router.js';

registerScreen('diagnose', { render: () => comingSoon('diagnose') });
