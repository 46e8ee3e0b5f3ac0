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

/// An allocator whose blocks start on a page boundary (4096 bytes), so that the system's copies
/// into and out of them move whole pages.
template <typename T>
struct page_aligned_allocator {
  using value_type = T;
  static constexpr std::align_val_t PAGE{4096};

  page_aligned_allocator() = default;
  template <typename U>
  explicit page_aligned_allocator(const page_aligned_allocator<U>& /*other*/) noexcept {}

  T* allocate(std::size_t count) {
    return static_cast<T*>(::operator new(count * sizeof(T), PAGE));
  }
  void deallocate(T* block, std::size_t /*count*/) noexcept { ::operator delete(block, PAGE); }

  template <typename U>
  bool operator==(const page_aligned_allocator<U>& /*other*/) const noexcept {
    return true;
  }
};

/// page_buffer<unsigned char>(size): `size` bytes from a page boundary, set to zero.
template <typename T>
using page_buffer = std::vector<T, page_aligned_allocator<T>>;
