// Names written to (a listing's device, a restore's OUTPUT) resolved link by link, so that
// nothing another user planted in a shared folder (a world-writable sticky one, like /tmp)
// redirects a write: the kernel's protected_symlinks, protected_regular and protected_fifos
// rules, held whatever the sysctls say. The judgement is pure (judge_entry); reach_path walks.
#pragma once

#include <cstdint>
#include <string>

/// What a folder is, as far as sharing goes.
struct folder_facts {
  bool shared;  ///< world-writable and sticky
  std::uint64_t owner;
};

enum class entry_type { link, regular, fifo, other };

struct entry_facts {
  entry_type type;
  std::uint64_t owner;
};

enum class shared_verdict { allowed, others_link, others_file };

/// Whether `caller` may follow (a link) or write (a regular file or FIFO) `entry` of `folder`:
/// in a shared folder only what the caller or the folder's owner owns.
shared_verdict judge_entry(const folder_facts& folder, const entry_facts& entry,
                           std::uint64_t caller);

enum class reach { reached, others_link, others_file, failed };

/// Where a name led, every link on the way judged.
struct reached_path {
  reach outcome;
  std::string path;      ///< reached: no link at its last part, or the whole name when handed on
  bool exists;           ///< reached: something is there (else it is to be created)
  bool handed_on;        ///< a link the system itself makes (/proc/self/fd/N): opened as named
  std::uint64_t volume;  ///< exists: what lstat found there, to hold the open to it
  std::uint64_t index;
  bool is_block_device;
  int error;  ///< failed: the errno
};

/// Resolves `name` as the open for writing would, judging every link and the file it ends at.
/// On Windows there are no such folders: the name is reached as it is.
reached_path reach_path(const std::string& name);
