// Result<T, E>: the value of an operation or the typed error that stopped it.
// palvex code returns these across module boundaries instead of throwing.
#pragma once

#include "base/check.h"

#include <type_traits>
#include <utility>
#include <variant>

namespace palvex {

// Wraps an error value so that Result<T, E> can be built from it even when T and E
// are the same type.
template <typename E>
struct Err {
  E error;
};

template <typename E>
Err<std::decay_t<E>> err(E&& e) {
  return Err<std::decay_t<E>>{std::forward<E>(e)};
}

struct Unit {
  bool operator==(const Unit&) const = default;
};

template <typename T, typename E>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  template <typename F>
    requires std::is_convertible_v<F, E>
  Result(Err<F> e) : v_(std::in_place_index<1>, std::move(e.error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    PALVEX_CHECK(ok(), "the value of a failed result");
    return std::get<0>(v_);
  }
  const T& value() const& {
    PALVEX_CHECK(ok(), "the value of a failed result");
    return std::get<0>(v_);
  }
  T&& value() && {
    PALVEX_CHECK(ok(), "the value of a failed result");
    return std::get<0>(std::move(v_));
  }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  E& error() & {
    PALVEX_CHECK(!ok(), "the error of a successful result");
    return std::get<1>(v_);
  }
  const E& error() const& {
    PALVEX_CHECK(!ok(), "the error of a successful result");
    return std::get<1>(v_);
  }
  E&& error() && {
    PALVEX_CHECK(!ok(), "the error of a successful result");
    return std::get<1>(std::move(v_));
  }

 private:
  std::variant<T, E> v_;
};

}  // namespace palvex
