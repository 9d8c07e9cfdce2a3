#pragma once
// The command line of a game client: the login arguments built from the template
// `game.loginArgs`.

#include <string>
#include <string_view>
#include <vector>

namespace tl::game {

// Splits `login_template` into words at white space; drops every word holding "{password}" or
// "{pwd}" when `token` is empty and every word holding "{nick}" or "{role}" when `nick` is
// empty; then replaces, in this order, "{user}" and "{login}" by `login`, "{password}" and
// "{pwd}" by `token`, "{nick}" and "{role}" by `nick`. Each word is one argument.
std::vector<std::string> login_arguments(std::string_view login_template, std::string_view login,
                                         std::string_view token, std::string_view nick);

}  // namespace tl::game
