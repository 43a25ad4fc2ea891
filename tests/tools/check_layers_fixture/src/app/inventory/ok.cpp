// Every include here is allowed: its own folder, the layers below, a library, a generated file.
#include <vector>

#include "embedded.h"
#include "inventory.h"
#include "lan.h"
#include "server.h"
#include "text.h"
#include "version_generated.h"
