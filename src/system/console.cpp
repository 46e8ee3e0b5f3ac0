#include "system/console.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include <io.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "system/file_identity.h"
#include "system/shown_characters.h"

namespace {

/// Bytes read at a time from a standard input that can seek back over what was not used.
constexpr std::size_t SEEKABLE_CHUNK = 4096;

bool can_seek_back(int fd) {
  struct stat info {};
  return fstat(fd, &info) == 0 && (S_ISREG(info.st_mode) || S_ISBLK(info.st_mode)) &&
         lseek(fd, 0, SEEK_CUR) >= 0;
}

ssize_t read_retrying(int fd, char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t got = read(fd, buffer, size);
    if (got >= 0 || errno != EINTR) return got;
  }
}

/// Reads the line into `reader`; false on a read error. What was read past the line end is
/// given back by seeking, or never read: a pipe or terminal is read a byte at a time.
bool read_line(int fd, name_reader& reader) {
#ifdef _WIN32
  // Untranslated, so that a seek back counts the bytes read; the CR of a CR LF goes anyway.
  _setmode(fd, O_BINARY);
#endif
  const bool seekable = can_seek_back(fd);
  char chunk[SEEKABLE_CHUNK];
  const std::size_t size = seekable ? sizeof chunk : 1;
  while (!reader.ended) {
    const ssize_t got = read_retrying(fd, chunk, size);
    if (got < 0) return false;
    if (got == 0) return true;
    const auto count = static_cast<std::size_t>(got);
    const std::size_t used = feed_name_reader(reader, chunk, count);
    if (used < count && lseek(fd, -static_cast<off_t>(count - used), SEEK_CUR) < 0) return false;
  }
  return true;
}

}  // namespace

std::size_t feed_name_reader(name_reader& reader, const char* data, std::size_t size) {
  if (reader.ended || size == 0) return 0;
  reader.started = true;
  const void* found = std::memchr(data, '\n', size);
  const std::size_t line_part =
      found == nullptr ? size : static_cast<std::size_t>(static_cast<const char*>(found) - data);
  // One byte past the limit is kept, so that a CR there can still be a line end's.
  const std::size_t room =
      TYPED_NAME_LIMIT + 1 - std::min(reader.name.size(), TYPED_NAME_LIMIT + 1);
  reader.name.append(data, std::min(line_part, room));
  if (line_part > room) reader.overlong = true;
  if (found == nullptr) return size;
  reader.ended = true;
  return line_part + 1;
}

typed_name finished_name(const name_reader& reader) {
  std::string name = reader.name;
  if (reader.ended && !reader.overlong && !name.empty() && name.back() == '\r') name.pop_back();
  const bool overlong = reader.overlong || name.size() > TYPED_NAME_LIMIT;
  if (overlong) name.resize(TYPED_NAME_LIMIT);
  return {typed::name, name, overlong};
}

console console_on_standard_output() {
#ifndef _WIN32
  // On a disk (a redirection meant for --restore's bytes, or a slip), text would overwrite it:
  // standard error gets it then.
  struct stat info {};
  if (fstat(STDOUT_FILENO, &info) == 0 && S_ISBLK(info.st_mode)) return console_on_standard_error();
#endif
  return {stdout, STDOUT_FILENO};
}

console console_on_standard_error() {
  return {stderr, STDERR_FILENO};
}

standard_terminals terminals_now() {
  return {is_terminal(STDIN_FILENO), is_terminal(STDOUT_FILENO), is_terminal(STDERR_FILENO)};
}

console prompt_console(const console& to, const standard_terminals& terminals) {
  const bool typed_unseen = to.fd == STDOUT_FILENO && terminals.input && !terminals.output;
  return typed_unseen && terminals.error ? console_on_standard_error() : to;
}

typed_name ask_name(const console& asked, std::string_view prompt, bool& input_ended) {
  say(asked, prompt);
  std::fflush(asked.stream);
  name_reader reader;
  if (!input_ended && !read_line(STDIN_FILENO, reader)) {
    return {typed::read_error, "", false, errno};
  }
  input_ended = !reader.ended;
  if (!reader.started) {
    say(asked, "\n");
    std::fflush(asked.stream);
    return {typed::end_of_input, "", false};
  }
  // Ctrl-D after a name leaves the terminal's cursor behind it.
  if (input_ended && isatty(STDIN_FILENO) != 0) say(asked, "\n");
  std::fflush(asked.stream);
  return finished_name(reader);
}

void say(const console& to, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), to.stream);
}

void tell(const console& to, std::string_view message, std::string_view name,
          std::string_view detail) {
  std::string line(message);
  line += name;
  line += detail;
  say(to, is_terminal(to.fd) ? shown_on_terminal(line) : line);
  say(to, "\n");
}

int fail(const console& to, std::string_view message, std::string_view name,
         std::string_view detail) {
  tell(to, message, name, detail);
  return EXIT_FAILURE;
}

int fail_because(const console& to, std::string_view message, std::string_view name,
                 const failure_cause& why, std::string_view detail) {
  std::string details(detail);
  if (!why.refusal.empty()) details += ": " + std::string(why.refusal);
  fail(to, message, name, details);
  const std::string line = cause_line(name, why);
  // Both may be one terminal or one log: the message comes first.
  std::fflush(to.stream);
  std::fwrite(line.data(), 1, line.size(), stderr);
  return EXIT_FAILURE;
}

std::string cause_line(std::string_view name, const failure_cause& why) {
  if (why.refusal.empty() && why.error == 0) return "";
  std::string line = "tulvo: ";
  line += name;
  line += ": ";
  line += why.refusal.empty() ? std::string_view(std::strerror(why.error)) : why.refusal;
  line = shown_on_terminal(line);
  line += '\n';
  return line;
}

std::string shown_on_terminal(std::string_view text) {
  std::string shown(text);
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = utf8_length(text, i);
    if (length == 0) {
      shown[i++] = '?';
    } else if (is_unshown_character(text, i, length)) {
      shown.replace(i, length, length, '?');
      i += length;
    } else {
      i += length;
    }
  }
  return shown;
}
