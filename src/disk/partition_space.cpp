#include "disk/partition_space.h"

#include <algorithm>
#include <iterator>
#include <optional>

#include "disk/partition_geometry.h"

namespace {

/// The runs of the disk's sectors that something in the table holds, in disk order, joined.
std::vector<lba_run> held_runs(const partition_table& table) {
  std::vector<lba_run> held;
  // The extended partition whose chain is followed only contains the logical ones and their
  // EBRs, unless its chain ended early: what lies past there is not known to be free. Another
  // extended partition's chain is not followed at all.
  const auto followed =
      std::find_if(table.partitions.begin(), table.partitions.end(), [&table](const partition& p) {
        return table.scheme == table_scheme::mbr && p.number <= 4 && is_extended_type(p.mbr_type);
      });
  const bool chain_known = table.chain.why == chain_stop::none;
  for (auto p = table.partitions.begin(); p != table.partitions.end(); ++p) {
    if (p == followed && chain_known) continue;
    if (p->last_lba >= p->first_lba) held.push_back({p->first_lba, p->last_lba});
  }
  held.insert(held.end(), table.table_sectors.begin(), table.table_sectors.end());
  std::transform(table.ebrs.begin(), table.ebrs.end(), std::back_inserter(held),
                 [](const ebr_sector& ebr) {
                   return lba_run{ebr.lba, ebr.lba};
                 });
  std::sort(held.begin(), held.end(),
            [](const lba_run& a, const lba_run& b) { return a.first < b.first; });
  return held;
}

}  // namespace

std::vector<lba_run> free_runs(const partition_table& table, std::uint64_t disk_bytes) {
  std::vector<lba_run> free;
  if (table.scheme == table_scheme::none || table.sector_bytes == 0) return free;
  const std::uint64_t disk_sectors = disk_bytes / table.sector_bytes;
  if (disk_sectors < 2) return free;
  std::uint64_t from = 1;
  std::uint64_t to = disk_sectors - 1;
  if (table.scheme == table_scheme::gpt) {
    from = std::max<std::uint64_t>(table.first_usable, 1);
    to = std::min(table.last_usable, to);
  }
  if (from > to) return free;
  std::uint64_t next = from;  // the first sector not yet accounted for
  for (const lba_run& run : held_runs(table)) {
    if (next > to) break;
    if (run.first > next) free.push_back({next, std::min(run.first - 1, to)});
    if (run.last >= next) next = run.last == UINT64_MAX ? to + 1 : run.last + 1;
  }
  if (next <= to) free.push_back({next, to});
  return free;
}

sector_range free_sectors_in_force(const lba_run& run, std::uint32_t table_size,
                                   std::uint32_t sector_size) {
  const std::uint64_t first = sector_in_force(run.first, table_size, sector_size, true);
  const std::uint64_t end = sector_in_force(run.last + 1, table_size, sector_size, false);
  return {first + 1, end};
}

namespace {

/// The first sector a line stands for, counted from 0; none for an invalid entry's.
std::optional<std::uint64_t> first_of(const partition_table& table,
                                      const std::vector<lba_run>& free, const table_row& row) {
  if (row.kind == row_kind::ebr) return table.ebrs[row.index].lba;
  if (row.kind == row_kind::free) return free[row.index].first;
  if (row.kind == row_kind::partition) return table.partitions[row.index].first_lba;
  return std::nullopt;
}

/// Puts each free run before the line that starts nearest after it (last where none does): in
/// disk order among the partitions, and inside the extended partition among its logical ones.
void place_free_runs(const partition_table& table, const std::vector<lba_run>& free,
                     std::vector<table_row>& rows) {
  for (std::size_t f = 0; f < free.size(); ++f) {
    std::size_t at = rows.size();
    std::optional<std::uint64_t> best;
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const std::optional<std::uint64_t> first = first_of(table, free, rows[r]);
      if (first && *first > free[f].first && (!best || *first < *best)) {
        best = first;
        at = r;
      }
    }
    rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(at), {row_kind::free, f});
  }
}

/// The extended chain's lines in the order it was followed: each EBR, then the logical
/// partition it describes.
std::vector<table_row> chain_rows(const partition_table& table) {
  std::vector<table_row> rows;
  std::vector<bool> shown(table.partitions.size(), false);
  for (std::size_t e = 0; e < table.ebrs.size(); ++e) {
    rows.push_back({row_kind::ebr, e});
    for (std::size_t i = 0; i < table.partitions.size(); ++i) {
      if (table.ebrs[e].table_of != 0 && table.partitions[i].number == table.ebrs[e].table_of) {
        rows.push_back({row_kind::partition, i});
        shown[i] = true;
      }
    }
  }
  for (std::size_t i = 0; i < table.partitions.size(); ++i) {
    if (!shown[i] && table.partitions[i].number > 4) rows.push_back({row_kind::partition, i});
  }
  return rows;
}

/// Puts each entry that is no partition after the partition numbered before it.
void place_invalid_entries(const partition_table& table, std::vector<table_row>& rows) {
  for (std::size_t e = 0; e < table.invalid_entries.size(); ++e) {
    const std::uint64_t number = table.invalid_entries[e].number;
    std::size_t at = 0;
    for (std::size_t r = 0; r < rows.size(); ++r) {
      if (rows[r].kind == row_kind::partition && table.partitions[rows[r].index].number < number) {
        at = r + 1;
      }
    }
    rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(at), {row_kind::invalid, e});
  }
}

}  // namespace

std::vector<table_row> table_rows(const partition_table& table, const std::vector<lba_run>& free) {
  std::vector<table_row> rows;
  const bool mbr = table.scheme == table_scheme::mbr;
  // The chain's lines stand inside the extended partition whose chain was followed.
  const std::vector<table_row> chain = mbr ? chain_rows(table) : std::vector<table_row>{};
  bool chain_placed = false;
  for (std::size_t i = 0; i < table.partitions.size(); ++i) {
    const partition& p = table.partitions[i];
    if (mbr && p.number > 4) continue;
    rows.push_back({row_kind::partition, i});
    if (mbr && !chain_placed && is_extended_type(p.mbr_type)) {
      rows.insert(rows.end(), chain.begin(), chain.end());
      chain_placed = true;
    }
  }
  if (!chain_placed) rows.insert(rows.end(), chain.begin(), chain.end());
  place_free_runs(table, free, rows);
  place_invalid_entries(table, rows);
  return rows;
}
