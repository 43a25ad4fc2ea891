// The frame including a feature and lan (a spaced directive is still a directive).
// clang-format off
#include "server.h"
#include "usershare.h"
#  include "lan.h"
// clang-format on
