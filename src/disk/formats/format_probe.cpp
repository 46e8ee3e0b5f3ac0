#include "disk/formats/format_probe.h"

std::vector<unsigned char> partition_bytes::get(std::uint64_t offset, std::size_t size) {
  if (size == 0 || offset > length || size > length - offset) return {};
  std::vector<unsigned char> bytes(size);
  if (read(offset, bytes.data(), size)) return bytes;
  failed = true;
  return {};
}

std::string label_at(const std::vector<unsigned char>& bytes, std::size_t at, std::size_t size) {
  if (bytes.size() < at + size) return "";
  const auto* begin = reinterpret_cast<const char*>(bytes.data() + at);
  std::string label(begin, strnlen(begin, size));
  while (!label.empty() && label.back() == ' ') label.pop_back();
  return label;
}
