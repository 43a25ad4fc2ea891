#pragma once
// The share API: the overview, making, editing and removing shares, the share list kept
// fresh for a few seconds (api_shares.cpp).

#include <string>
#include <string_view>
#include <vector>

#include "answers.h"
#include "error.h"
#include "lan.h"

namespace vd::app {

void apiOverview(Server&, const LanSources&, const Request&, Response&);
void apiSetupShare(Server&, const LanSources&, const Request&, Response&);
void apiRemoveShare(Server&, const Request&, Response&);
void apiEditShare(Server&, const Request&, Response&);
void apiAccount(Server&, const Request&, Response&);

std::vector<SystemShare> cachedSystemShares();
void invalidateSystemShares();
Result<std::string> validateSharePath(std::string_view path);
std::string defaultShareName(std::string_view path);

}  // namespace vd::app
