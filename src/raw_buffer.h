// A buffer whose bytes are left as they come: a large one is mapped page by page as it is
// written, so a small job touches (and pays for) only the little it uses.
#pragma once

#include <cstddef>
#include <memory>

template <typename T>
struct raw_buffer {
  std::unique_ptr<T[]> bytes;
  std::size_t length;

  T* data() const { return bytes.get(); }
  std::size_t size() const { return length; }
};

/// A buffer of `size` elements, none of them set.
template <typename T>
raw_buffer<T> make_raw_buffer(std::size_t size) {
  return {std::make_unique_for_overwrite<T[]>(size), size};
}
