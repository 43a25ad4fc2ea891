// A feature including another feature: through a path, and by name.
#include "../inventory/inventory.h"
#include "inventory.h"
#include "usershare.h"
