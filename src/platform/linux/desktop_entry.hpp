#pragma once
// Desktop entry files (the freedesktop.org format of `.desktop` shortcuts): writing the launcher's
// entry and reading back the keys the icon refresh needs. Pure text functions; the file work is
// in shortcuts_linux.cpp.
//
// Two layers of escaping apply to the Exec key, in this order when writing:
//  1. quoting of each argument: an argument with a reserved character (blank, tab, line break,
//     " ' \ > < ~ | & ; $ * ? # ( ) `) is put in double quotes, inside which " ` $ \ get a
//     backslash; every "%" is doubled because "%x" is a field code;
//  2. the general escaping of string values: \ -> \\, line feed -> \n, tab -> \t, CR -> \r.
// Reading undoes them in the opposite order.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tl::platform::desktop {

// General escaping of a string value (and "\s" for a leading blank).
std::string escape_value(std::string_view text);
std::string unescape_value(std::string_view value);

// One Exec argument, quoted when needed, "%" doubled (before the general escaping).
std::string quote_exec_arg(std::string_view arg);
// The Exec command for an argument vector: the quoted arguments joined by blanks.
std::string exec_command(const std::vector<std::string>& argv);
// Splits an Exec command (already unescaped) into its arguments: double quotes removed, the
// escapes inside them resolved, "%%" turned into "%"; other field codes stay as they are. None
// when a quote is left open.
std::optional<std::vector<std::string>> split_exec(std::string_view command);

// True when the text can be written into an entry: valid UTF-8, no control character other than
// tab, line feed and carriage return.
bool writable_text(std::string_view text);

struct Entry {
  std::string name;
  std::vector<std::string> exec;  // program and arguments
  std::string path;               // working folder, empty: none
  std::string icon;
};
// The whole file of an application entry.
std::string entry_text(const Entry& entry);

// The raw (still escaped) value of `key` in the [Desktop Entry] group; none when absent.
std::optional<std::string> entry_value(std::string_view text, std::string_view key);
// `text` with `key` of the [Desktop Entry] group set to the raw `value`: the key's line is
// replaced, or added after the group header when it has none. Other groups are left alone.
std::string with_entry_value(std::string_view text, std::string_view key, std::string_view value);

}  // namespace tl::platform::desktop
