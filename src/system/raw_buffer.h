// A buffer whose bytes are left as they come: a large one is mapped page by page as it is
// written, so a small job touches (and pays for) only the little it uses.
#pragma once

#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

/// An allocator that leaves what it makes default-initialised: for bytes, not set at all.
template <typename T>
struct uninitialised_allocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = uninitialised_allocator<U>;
  };

  uninitialised_allocator() = default;
  template <typename U>
  explicit uninitialised_allocator(const uninitialised_allocator<U>& /*other*/) noexcept {}

  template <typename U>
  void construct(U* place) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(place)) U;
  }
  template <typename U, typename... Args>
  void construct(U* place, Args&&... args) {
    ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
  }
};

/// raw_buffer<char>(size): `size` bytes, none of them set.
template <typename T>
using raw_buffer = std::vector<T, uninitialised_allocator<T>>;
