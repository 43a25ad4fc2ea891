// A subfolder's header reached by a path from its parent folder.
#include "cli/options.h"
#include "discovery.h"
