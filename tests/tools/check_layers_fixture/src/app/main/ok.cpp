// The composition root may include every folder, by name.
#include "inventory.h"
#include "usershare.h"
