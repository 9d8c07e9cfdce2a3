#pragma once
// The result template every layer returns: the value of an operation or what ended it. It lives
// with the lowest layer so that the platform returns it too; the platform's errors are the
// system's (std::error_code, whose message() is the system's text), the layers above use the
// launcher's Error (base/result.hpp, which also makes Error the default error type).

#include <system_error>
#include <utility>
#include <variant>

namespace tl {

template <class T, class E>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT(implicit)
  Result(E error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT(implicit)

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  // The error; only valid when !ok().
  const E& error() const& { return std::get<1>(v_); }
  E& error() & { return std::get<1>(v_); }
  // The error itself, for handing it on: `if (!r) return r.take_error();`
  E take_error() { return std::move(std::get<1>(v_)); }

  T value_or(T fallback) const& { return ok() ? value() : std::move(fallback); }

 private:
  std::variant<T, E> v_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  Result(E error) : error_(std::move(error)), failed_(true) {}  // NOLINT(implicit)

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const E& error() const& { return error_; }
  E& error() & { return error_; }
  E take_error() { return std::move(error_); }

 private:
  E error_{};
  bool failed_ = false;
};

namespace platform {

// What the platform returns: the value, or the system's error.
template <class T>
using SystemResult = Result<T, std::error_code>;

}  // namespace platform

}  // namespace tl
