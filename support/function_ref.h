// FunctionRef: a borrowed callable, neither owned nor copied, so that a
// function taking a callback needs neither a template nor a std::function
// (which may allocate). It is valid only while the callable it was made from
// lives: take it as a parameter, never keep it.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace support {

template <class Sig>
class FunctionRef;
template <class R, class... A>
class FunctionRef<R(A...)> {
 public:
  template <class F>
  requires(!std::is_same_v<std::remove_cvref_t<F>, FunctionRef>)
      FunctionRef(F&& f)  // NOLINT: implicit, as a lambda is passed
      : object_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
        call_([](void* o, A... a) -> R {
          return (*static_cast<std::remove_reference_t<F>*>(o))(std::forward<A>(a)...);
        }) {}
  R operator()(A... a) const { return call_(object_, std::forward<A>(a)...); }

 private:
  void* object_;
  R (*call_)(void*, A...);
};

}  // namespace support
