#pragma once
// Texts built into the program at build time (resources/ and ui/i18n/), and the development
// overrides that tests and the demo use to point a dev build at loopback servers.

#include <optional>
#include <string>
#include <string_view>

namespace tl {

std::string_view default_config_text();
std::string_view server_config_text();
std::string_view brand_text();

// The value of a TARVEL_DEV_* environment variable in a build with dev overrides; always none in
// a release build. Only TARVEL_DEV_SERVER_CONFIG, TARVEL_DEV_MANIFEST_KEY, TARVEL_DEV_CA_FILE,
// TARVEL_DEV_MOVE_PIECE_PAUSE_MS (a pause that lets tests catch a folder move half-way),
// TARVEL_DEV_STALL_LIMIT_MS (a shorter transfer stall limit for tests of silent servers), and the
// window's TARVEL_DEV_FAIL_COMMAND (a command that fails, for tests), TARVEL_DEV_TIMINGS (the
// start-up benchmark's clock readings) and TARVEL_DEV_CRASH_AT (base/crash_point.hpp) exist.
std::optional<std::string> dev_override(const char* name);

}  // namespace tl
