#include "disk/formats/format_probe.h"

std::string label_at(const std::vector<unsigned char>& bytes, std::size_t at, std::size_t size) {
  if (bytes.size() < at + size) return "";
  const auto* begin = reinterpret_cast<const char*>(bytes.data() + at);
  std::string label(begin, strnlen(begin, size));
  while (!label.empty() && label.back() == ' ') label.pop_back();
  return label;
}
