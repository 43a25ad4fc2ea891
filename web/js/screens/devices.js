/* The "기타 장치" screen (route key 'things'). Not built yet: it shows the "coming soon" card.
   Replace this module with the screen; it registers itself with registerScreen('things', ...). */
import { registerScreen, comingSoon } from '../core/router.js';

registerScreen('things', { render: () => comingSoon('things') });
