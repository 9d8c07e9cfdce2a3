/*
 * Splits the login template into words before putting any value in, so a login or nick with a
 * space stays inside one argument.
 */
#include "game/launch_args.hpp"

#include "base/strings.hpp"

namespace tl::game {

namespace {

bool holds(std::string_view word, std::string_view a, std::string_view b) {
  return word.find(a) != std::string_view::npos || word.find(b) != std::string_view::npos;
}

}  // namespace

std::vector<std::string> login_arguments(std::string_view login_template, std::string_view login,
                                         std::string_view token, std::string_view nick) {
  std::vector<std::string> out;
  for (std::string word : split_words(login_template)) {
    // The whole word goes, prefix included: with an empty token, "user:{user} pwd:{password}" and
    // login "ann" give the single argument "user:ann".
    if (token.empty() && holds(word, "{password}", "{pwd}")) continue;
    if (nick.empty() && holds(word, "{nick}", "{role}")) continue;
    replace_all(word, "{user}", login);
    replace_all(word, "{login}", login);
    replace_all(word, "{password}", token);
    replace_all(word, "{pwd}", token);
    replace_all(word, "{nick}", nick);
    replace_all(word, "{role}", nick);
    out.push_back(std::move(word));
  }
  return out;
}

}  // namespace tl::game
