// Fuzzing of the command line: any arguments (the input split at NUL, as argv is) are sorted
// and checked without a fault, and what comes out holds to the rules: names are the
// arguments' own text, in order, at most two when the line can run; an unknown option is an
// argument that begins with "-"; a suggestion only follows a "--" word; a third name is the
// one refused; a bad pattern is a value given; a sector size that is not refused is one the
// listing can use.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "command_line.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> arguments{"tulvo"};
  for (std::size_t at = 0; at <= text.size();) {
    const std::size_t end = std::min(text.find('\0', at), text.size());
    arguments.emplace_back(text.substr(at, end - at));
    at = end + 1;
  }
  std::vector<const char*> argv(arguments.size());
  std::transform(arguments.begin(), arguments.end(), argv.begin(),
                 [](const std::string& argument) { return argument.c_str(); });
  const settings s = parse_command_line(static_cast<int>(argv.size()), argv.data());

  const bool has_end = std::find(arguments.begin() + 1, arguments.end(), "--") != arguments.end();
  // The names are arguments, in their order; without "--" none but "-" begins with "-".
  auto from = arguments.begin() + 1;
  for (const std::string& name : s.names) {
    from = std::find(from, arguments.end(), name);
    check(from != arguments.end());
    ++from;
    check(has_end || name == "-" || !name.starts_with('-'));
  }
  if (s.what == command::help || s.what == command::version) return 0;
  if (!s.error) {
    check(s.names.size() <= 2);
    check(is_sector_size(s.sector_size));
    return 0;
  }
  const refusal& e = *s.error;
  if (e.message == "Unknown option ") {
    check(e.name.starts_with('-') && e.name != "-" && e.name != "--");
    check(std::find(arguments.begin() + 1, arguments.end(), e.name) != arguments.end());
    check(e.detail.empty() ||
          (e.name.starts_with("--") && e.detail.starts_with("; did you mean --") &&
           e.detail.ends_with("?")));
  } else if (e.message == "Too many names: ") {
    check(s.names.size() > 2 && e.name == s.names[2] && e.detail.empty());
  } else if (e.message == "Bad pattern ") {
    // The value as given, with --find= or --find-text= before it or as the next argument; an
    // empty one is "Bad pattern: empty".
    check(!e.name.empty() &&
          std::any_of(arguments.begin() + 1, arguments.end(), [&](const std::string& a) {
            return a == e.name || a == "--find=" + e.name || a == "--find-text=" + e.name;
          }));
    check(e.detail.empty());
  } else {
    check(e.message == "Bad sector range " || e.message == "Bad sector size " ||
          ((e.message == "Bad sector size: empty" || e.message == "Bad pattern: empty") &&
           e.name.empty()) ||
          e.message == "--lba cannot be used with --sectors" ||
          e.message == "--save-map needs --keep-going" || e.message == "--undo needs --restore" ||
          (e.message == "Bad --color value " && e.detail == "; use auto, always or never" &&
           std::any_of(arguments.begin() + 1, arguments.end(),
                       [&](const std::string& a) {
                         return a == "--color=" + e.name || a == "--colour=" + e.name;
                       })) ||
          (e.message == "Bad --partitions value " &&
           e.detail == "; --partitions takes only =json" &&
           std::any_of(arguments.begin() + 1, arguments.end(),
                       [&](const std::string& a) { return a == "--partitions=" + e.name; })) ||
          e.message.starts_with("--restore cannot be used") ||
          e.message.starts_with("--find cannot be used") ||
          e.message.starts_with("--find-text cannot be used") ||
          e.message.starts_with("--compare cannot be used") ||
          (s.structures && e.message.starts_with("--structures cannot be used with --")) ||
          (s.partitions && e.message.starts_with("--partitions cannot be used with --")));
    check(e.detail.empty() || e.message == "Bad --color value " ||
          e.message == "Bad --partitions value ");
  }
  return 0;
}
