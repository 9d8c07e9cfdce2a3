// Windows: quoting of command lines and the environment blocks of new processes.

#include "platform/windows/command_line.hpp"

#include <cwctype>

#include "platform/windows/win_util.hpp"

namespace tl::platform::win {

// Builds the two texts CreateProcessW needs, a command line and an environment block. command_line
// passes the program and each argument through quote_argument, which holds backslashes back until
// the next character shows whether they need doubling. environment_block merges changes into a
// copy of the launcher's own variables.
std::wstring quote_argument(std::wstring_view argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos)
    return std::wstring(argument);
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // For a\"b the count is 1, so three backslashes are written before the quote: two give back
    // the original, the third escapes the quote.
    if (c == L'"') {
      out.append(backslashes * 2 + 1, L'\\');
    } else {
      out.append(backslashes, L'\\');
    }
    backslashes = 0;
    out += c;
  }
  // Without doubling, the last backslash of "C:\my dir\" would escape the closing quote.
  out.append(backslashes * 2, L'\\');
  out += L'"';
  return out;
}

std::wstring command_line(std::wstring_view program, const std::vector<std::string>& args) {
  std::wstring out = quote_argument(program);
  for (const std::string& arg : args) {
    out += L' ';
    out += quote_argument(widen(arg));
  }
  return out;
}

namespace {

bool same_name(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// The name of an entry "NAME=VALUE"; entries of the hidden per-drive folders begin with "=".
std::wstring_view entry_name(std::wstring_view entry) {
  // Starting at 1 skips a leading "=", so "=C:=C:\dir" yields the name "=C:" and not an empty one.
  std::size_t eq = entry.find(L'=', 1);
  return entry.substr(0, eq == std::wstring_view::npos ? entry.size() : eq);
}

}  // namespace

std::wstring environment_block(const std::vector<std::pair<std::string, std::string>>& changes) {
  std::vector<std::wstring> entries;
  if (LPWCH current = GetEnvironmentStringsW()) {
    for (const wchar_t* p = current; *p != L'\0'; p += wcslen(p) + 1) entries.emplace_back(p);
    FreeEnvironmentStringsW(current);
  }
  for (const auto& [name, value] : changes) {
    std::wstring wide_name = widen(name);
    std::wstring entry = wide_name + L"=" + widen(value);
    bool replaced = false;
    // No early exit: every entry of that name is replaced, and a later change overrides an earlier
    // one.
    for (std::wstring& existing : entries) {
      if (same_name(entry_name(existing), wide_name)) {
        existing = entry;
        replaced = true;
      }
    }
    if (!replaced) entries.push_back(std::move(entry));
  }
  std::wstring block;
  for (const std::wstring& e : entries) {
    block += e;
    block += L'\0';
  }
  // The extra null ends the block: a lone "A=1" is followed by two.
  block += L'\0';
  return block;
}

}  // namespace tl::platform::win
