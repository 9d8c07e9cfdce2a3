#pragma once
// The start-up sequence: folders, old-layout upgrade, configuration, the game folder (configured,
// searched or remembered), the launcher copy, the account store and the once-per-version work.
// Runs on the main thread before any shell serves commands.

#include <memory>

#include "app/app_state.hpp"
#include "base/result.hpp"

namespace tl::app {

// The error text is the message for standard error ("не удалось определить пути: ...").
Result<std::unique_ptr<AppState>> start_up();

}  // namespace tl::app
