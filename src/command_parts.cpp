/*
 * Carries the steps the commands share, from a name to an open file and back to a closed one. A
 * `name_source` comes from the command line or the prompt and passes to the openers, which do not
 * try a name that was cut short; `cannot_open` then words the failure from the same `name_source`.
 * A listing's device is probed for a disk image before it is opened for output.
 */
#include "command_parts.h"

#include <cerrno>
#include <cstdint>
#include <string>

#include "disk/image_probe.h"
#include "list/listing_limits.h"

std::optional<name_source> obtain_name(const console& to, const settings& given, std::size_t index,
                                       const name_prompt& asking, bool& input_ended) {
  // A name from the command line is never marked overlong; only a typed one can be.
  if (given.names.size() > index) return name_source{given.names[index], false, false};
  const console asked = prompt_console(to, terminals_now());
  // What the console holds already (the banner) comes before anything typed is acted on.
  std::fflush(to.stream);
  const typed_name typed_in = ask_name(asked, asking.prompt, input_ended);
  // Said where the prompt was: the person who saw it learns why it ended.
  if (typed_in.outcome == typed::end_of_input) {
    fail(asked, asking.none_given, "");
    return std::nullopt;
  }
  if (typed_in.outcome == typed::read_error) {
    fail_because(to, "Read error on ", "standard input", {typed_in.error});
    return std::nullopt;
  }
  return name_source{typed_in.name, typed_in.overlong, true};
}

int cannot_open(const console& to, const name_source& source, const failure_cause& why) {
  // The openers made no attempt on a cut name, so `why` holds no cause and ENAMETOOLONG is given
  // instead.
  if (source.overlong) return fail_because(to, "Can't open ", source.name + "...", {ENAMETOOLONG});
  return fail_because(to, "Can't open ", source.name, why);
}

int cannot_open(const console& to, const name_source& source, const output_device& device) {
  if (device.outcome == opening::disk_image) {
    const std::string reason = "it holds a disk image (" + std::string(device.image_type) +
                               "); a listing would write over it";
    // Error 0 goes with the reason in words, as no system call failed here.
    return cannot_open(to, source, {0, reason});
  }
  return cannot_open(to, source, {device.error, refusal_reason(device.outcome)});
}

// The probe is kept until after `open_output`, which is given it along with the image type found.
// An output that fails before that comes back as `no_output_device` with its errno filled in.
output_device open_listing_device(const name_source& source, const file_identity& input,
                                  const file_identity* also) {
  if (source.overlong) return no_output_device();
  device_probe probe = probe_device(source.name);
  if (probe.error != 0) {
    output_device device = no_output_device();
    device.error = probe.error;
    return device;
  }
  if (probe.looked_into) {
    int error = 0;
    const input_file& file = probe.file;
    const read_bytes read = [&](std::uint64_t offset, unsigned char* out, std::size_t size) {
      // `error` outlives the lambda, so the cause of a failed read is still known once
      // `probe_image` has returned.
      return read_at(file, offset, out, size, error);
    };
    const image_probe found = probe_image(read, file.size.value_or(0), SECTOR_SIZE);
    if (found.finding == image_finding::unreadable) {
      end_probe(probe);
      output_device device = no_output_device();
      // The probe can find the file unreadable with no errno recorded; EIO keeps the device from
      // carrying error 0.
      device.error = error != 0 ? error : EIO;
      return device;
    }
    probe.image_type = found.type;
  }
  output_device device = open_output(source.name, input, output_mode::listing, also, &probe);
  end_probe(probe);
  return device;
}

input_opening open_named_input(const name_source& source, bool no_wait) {
  if (source.overlong) return {std::nullopt, 0};
  return open_input(source.name, no_wait);
}

std::string shown_name(const output_device& device, const name_source& input_name) {
  return device.identity.kind == file_kind::terminal ? shown_on_terminal(input_name.name)
                                                     : input_name.name;
}

std::size_t size_in_force(const settings& given, std::size_t disk_size) {
  if (!given.sector_size_of_disk) return given.sector_size;
  // A disk size of 0, or one the listing cannot use, falls back to 512 without a message.
  return is_sector_size(disk_size) ? disk_size : SECTOR_SIZE;
}

std::size_t input_sector_size(const settings& given, const input_file& input) {
  return size_in_force(given, logical_sector_size(input.fd, input.identity.kind));
}

int end_output(output_device& device, bool synced) {
  // The close is made even when the sync failed, so the device is not left open. The sync's errno
  // wins if both fail, and without `synced` only the close can give one.
  const int sync_failure = synced ? sync_output(device) : 0;
  const int close_failure = close_output(device);
  return sync_failure != 0 ? sync_failure : close_failure;
}
