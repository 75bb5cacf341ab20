/*
 * Result holds either a value of T or an error of E in one variant. Only a Failure, built by
 * fail(), selects the error alternative, so a function can return either fail(err) or a plain
 * value. Callers must check ok() or the bool conversion before they call value() or error(),
 * because those accessors only assert. Result<void, E> keeps just an optional error, and an empty
 * one means success.
 */
#pragma once
// A value or an error: failures travel as values through the library.

#include <cassert>
#include <optional>
#include <utility>
#include <variant>

namespace ostrel {

class StorageError;

template <class E>
struct Failure {
  E error;
};

template <class E>
Failure<std::decay_t<E>> fail(E&& e) {
  return Failure<std::decay_t<E>>{std::forward<E>(e)};
}

template <class T, class E = StorageError>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  // This converting constructor takes types that become T. It is disabled for T itself and for
  // anything convertible to E, so an error value can never be stored as a value.
  template <class U, class = std::enable_if_t<std::is_convertible_v<U&&, T> && !std::is_same_v<std::decay_t<U>, T> &&
                                              !std::is_convertible_v<U&&, E>>>
  Result(U&& value) : v_(std::in_place_index<0>, T(std::forward<U>(value))) {}
  // Accepts a Failure of any F that converts to E, so fail() with a narrower error type still
  // works.
  template <class F>
  Result(Failure<F> f) : v_(std::in_place_index<1>, E(std::move(f.error))) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { assert(ok()); return std::get<0>(v_); }
  const T& value() const& { assert(ok()); return std::get<0>(v_); }
  // The rvalue overloads move the value or error out and leave this Result moved-from.
  T&& value() && { assert(ok()); return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const E& error() const& { assert(!ok()); return std::get<1>(v_); }
  E&& error() && { assert(!ok()); return std::get<1>(std::move(v_)); }

  // Copies the error into a Failure, so a caller can pass on another Result's error with return
  // r.failure();.
  Failure<E> failure() const& { return Failure<E>{error()}; }
  Failure<E> failure() && { return Failure<E>{std::move(*this).error()}; }

 private:
  std::variant<T, E> v_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  // A default-constructed Result means success.
  Result() = default;
  template <class F>
  Result(Failure<F> f) : e_(E(std::move(f.error))) {}

  bool ok() const { return !e_.has_value(); }
  explicit operator bool() const { return ok(); }
  const E& error() const& { assert(!ok()); return *e_; }
  E&& error() && { assert(!ok()); return std::move(*e_); }
  Failure<E> failure() const& { return Failure<E>{error()}; }

 private:
  std::optional<E> e_;
};

template <class E = StorageError>
Result<void, E> ok_result() {
  return Result<void, E>();
}

}  // namespace ostrel
