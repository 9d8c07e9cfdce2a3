#pragma once
// Errors as values. A failing operation returns an Error: a catalogue key with its arguments
// ("err.noRoom" with "12.0 GB" and "3.0 GB") or plain text passed through from a lower layer (an
// operating-system or parser message). Code that must tell failures apart asks the key
// (`e.is("err.auth.revoked")`); the error string of the launcher's convention is made only where
// a string must be written (an answer of a shell, a progress detail, a log line) by wire(). No
// exception crosses a module boundary; libraries that throw are wrapped where they are called.

#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/result.hpp"

namespace tl {

class Error {
 public:
  Error() = default;
  static Error keyed(std::string key, std::vector<std::string> args = {}) {
    Error e;
    e.keyed_ = true;
    e.head_ = std::move(key);
    e.args_ = std::move(args);
    return e;
  }
  static Error plain(std::string text) {
    Error e;
    e.head_ = std::move(text);
    return e;
  }

  bool is_keyed() const { return keyed_; }
  // A keyed error of exactly this key (a plain text never is one, whatever it says).
  bool is(std::string_view key) const { return keyed_ && head_ == key; }
  // A keyed error of this family of keys ("err.auth" holds "err.auth.revoked", ...).
  bool is_in(std::string_view family) const {
    return keyed_ && head_.size() > family.size() && head_.starts_with(family) &&
           head_[family.size()] == '.';
  }
  // The key; empty for plain text.
  std::string_view key() const { return keyed_ ? std::string_view(head_) : std::string_view(); }
  // The arguments of a keyed error, as given.
  const std::vector<std::string>& args() const { return args_; }
  // The plain text; empty for a keyed error.
  std::string_view text() const { return keyed_ ? std::string_view() : std::string_view(head_); }

  // The error string: the key, then every argument after a "|" (a "|" inside an argument becomes
  // "¦", so it can never shift the arguments after it); or the plain text unchanged.
  std::string wire() const;

  bool operator==(const Error&) const = default;
  // Compares the error string (tests and the few callers that hold an error string).
  friend bool operator==(const Error& e, std::string_view wire) { return e.wire() == wire; }

 private:
  bool keyed_ = false;
  std::string head_;  // the key, or the plain text
  std::vector<std::string> args_;
};

// Writes the error string.
std::ostream& operator<<(std::ostream& out, const Error& error);

// A keyed error: key, then every argument.
template <class... Args>
Error key_error(std::string_view key, const Args&... args) {
  return Error::keyed(std::string(key), std::vector<std::string>{std::string(args)...});
}

// Plain text passed through unchanged.
inline Error plain_error(std::string text) {
  return Error::plain(std::move(text));
}

// The launcher's results carry an Error unless a layer keeps a richer record of its failures
// (the HTTP layer's kinds, a download attempt's retry class): Result<T> is Result<T, Error>.
template <class T, class E = Error>
class Result;

using Status = Result<void>;

inline Status ok_status() {
  return Status();
}

}  // namespace tl
