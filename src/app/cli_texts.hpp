#pragma once
// The texts of the command-line verbs. They render from the page's message catalogue (the
// built-in ui/i18n dictionaries) plus a few texts only a terminal needs, kept here under keys
// beginning "cli." so that the page's dictionaries stay exactly the page's key set.

#include "base/messages.hpp"

namespace tl::app {

// The CLI-only dictionaries (keys "cli.*"), Russian and English.
const Dictionary& cli_texts(Lang lang);

// The built-in catalogue with the CLI-only texts added; built on first use, then read-only.
const Catalogue& cli_catalogue();

}  // namespace tl::app
