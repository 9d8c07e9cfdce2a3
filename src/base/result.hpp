#pragma once
// Errors as values. A failing operation returns the launcher's error string: either a catalogue
// key with "|"-separated arguments ("err.noRoom|12.0 GB|3.0 GB") or plain text passed through
// from a lower layer (an operating-system or parser message). No exception crosses a module
// boundary; libraries that throw are wrapped where they are called.

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace tl {

// The error half of a Result: one error string of the convention above.
struct Error {
  std::string text;
};

// Builds a keyed error string: key, then every argument, joined by "|". An argument must not
// contain "|" (it would shift the arguments that follow), so any "|" in it becomes "¦".
template <class... Args>
Error key_error(std::string_view key, const Args&... args) {
  std::string text(key);
  [[maybe_unused]] auto append = [&text](std::string_view arg) {
    text += '|';
    for (char c : arg) {
      if (c == '|') {
        text += "\xC2\xA6";
      } else {
        text += c;
      }
    }
  };
  (append(std::string_view(args)), ...);
  return Error{std::move(text)};
}

// Plain text passed through unchanged.
inline Error plain_error(std::string text) {
  return Error{std::move(text)};
}

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}      // NOLINT(implicit)
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT(implicit)

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  // The error string; only valid when !ok().
  const std::string& error() const { return std::get<1>(v_).text; }
  // The error itself, for handing it on: `if (!r) return r.take_error();`
  Error take_error() { return std::move(std::get<1>(v_)); }

  T value_or(T fallback) const& { return ok() ? value() : std::move(fallback); }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), failed_(true) {}  // NOLINT(implicit)

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return error_.text; }
  Error take_error() { return std::move(error_); }

 private:
  Error error_;
  bool failed_ = false;
};

using Status = Result<void>;

inline Status ok_status() {
  return Status();
}

}  // namespace tl
