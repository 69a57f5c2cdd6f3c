// How the page's origin serves the embedded front end: a request path maps
// to a stored file, and every unknown path to the single page, so client-side
// routes load the application.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/app_error.h"
#include "page_channel/page_wire.h"
#include "shell/front_end_assets.h"

namespace orvane::shell {

// The origin the page is served from; the bridge answers only this origin.
inline constexpr std::string_view kAppOrigin = page_wire::kOrigin;

struct ServedAsset {
  std::string key;  // the stored path that was served
  std::string bytes;
  std::string mime_type;
};

// Serves a request path, or fails with "asset not found: {path}".
Result<ServedAsset> serve_asset(const FrontEndAssets& assets, std::string_view request_path);

std::string mime_type_for(std::string_view path);

// The headers sent with every response: a policy that lets the page load only
// from its own origin, and no sniffing or referrers.
std::vector<std::pair<std::string, std::string>> security_headers(const FrontEndAssets& assets);

}  // namespace orvane::shell
