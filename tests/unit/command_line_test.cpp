/*
 * Feeds argument lists to the command-line parser and its value parsers, and compares the settings
 * or the refusal that come back. Sector ranges, LBA ranges, partition selections and sector sizes
 * are checked directly, on tables of texts to accept and to refuse. Whole command lines go through
 * parse, which supplies the program name, and refusal_line flattens a refusal into one text that a
 * table row can hold. The large table pins how options combine and which of several mistakes is
 * reported. The tests share no state, so each can run alone.
 */
#include "command_line.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

// An open range such as 3- has this as its last sector. It is also the largest number 64 bits
// hold, so writing out 18446744073709551615 gives the same value.
constexpr std::uint64_t TO_END = std::numeric_limits<std::uint64_t>::max();

// The vector is taken by value, so putting the program name in front leaves the caller's table row
// as it was. No null pointer follows the last argument, so the count is the only end the parser is
// given.
settings parse(std::vector<const char*> arguments) {
  arguments.insert(arguments.begin(), "tulvo");
  return parse_command_line(static_cast<int>(arguments.size()), arguments.data());
}

TEST(SectorRange, ReadsEveryForm) {
  struct range_case {
    const char* text;
    std::uint64_t first;
    std::uint64_t last;
  };
  // A single number gives a range of one sector, and both ends belong to the range. The x and the
  // hex digits may be in either case: 0X1f-0x20 is 31 to 32, and 0xFf- starts at 255.
  const range_case cases[] = {
      {"1", 1, 1},
      {"2048", 2048, 2048},
      {"3-7", 3, 7},
      {"5-5", 5, 5},
      {"3-", 3, TO_END},
      {"007", 7, 7},  // leading zeros
      {"0x800", 2048, 2048},
      {"0X1f-0x20", 31, 32},
      {"0xFf-", 255, TO_END},
      {"18446744073709551615", TO_END, TO_END},
      {"0xffffffffffffffff", TO_END, TO_END},
  };
  for (const auto& c : cases) {
    const auto range = parse_sector_range(c.text);
    // A refused row ends the test here, because the checks below read through the result.
    ASSERT_TRUE(range) << c.text;
    EXPECT_EQ(range->first, c.first) << c.text;
    EXPECT_EQ(range->last, c.last) << c.text;
  }
}

// Sector numbers start at 1, so 0 is refused alone and as a first end. A reversed range such as
// 5-3 is refused, not swapped. 18446744073709551616 and 0x10000000000000000 are both 2^64, one
// more than 64 bits hold, and have to be refused instead of wrapping to 0. Signs, blanks and
// trailing characters are refused too, so the whole text has to match.
TEST(SectorRange, RefusesWhatIsNotARange) {
  for (const char* text : {"",
                           "0",
                           "0-3",
                           "5-3",
                           "abc",
                           "3-x",
                           "-",
                           "-5",
                           "1-2-3",
                           "0x",
                           "0x-1",
                           "+1",
                           " 1",
                           "1 ",
                           "1.5",
                           "12a",
                           "0x1g",
                           "18446744073709551616",
                           "0x10000000000000000",
                           "1-18446744073709551616",
                           "3--"}) {
    // The brackets make an empty text and leading or trailing blanks visible in a failure message.
    EXPECT_FALSE(parse_sector_range(text)) << "[" << text << "]";
  }
}

TEST(LbaRange, CountsFromZeroInTheListingsNumbers) {
  struct lba_case {
    const char* text;
    std::uint64_t first;
    std::uint64_t last;
  };
  // An LBA n becomes sector number n + 1, at both ends: 0-7 gives 1 to 8, and 0x800, which is
  // 2048, gives 2049. An open end stays TO_END and is not raised. The largest LBA that fits is
  // 2^64 - 2, whose sector number is TO_END itself, so there an open range and a single sector
  // give the same two ends.
  const lba_case cases[] = {
      {"0", 1, 1},
      {"2048", 2049, 2049},
      {"0-7", 1, 8},
      {"5-5", 6, 6},
      {"34-", 35, TO_END},
      {"0-", 1, TO_END},
      {"0x800", 2049, 2049},
      {"0X1f-0x20", 32, 33},
      {"18446744073709551614", TO_END, TO_END},  // the last LBA that has a sector number
      {"0xfffffffffffffffe-", TO_END, TO_END},
      {"18446744073709551614-", TO_END, TO_END},
      {"1-0xfffffffffffffffe", 2, TO_END},
  };
  for (const auto& c : cases) {
    const auto range = parse_lba_range(c.text);
    ASSERT_TRUE(range) << c.text;
    EXPECT_EQ(range->first, c.first) << c.text;
    EXPECT_EQ(range->last, c.last) << c.text;
  }
  // 18446744073709551615 is a valid 64-bit number but is refused as an LBA at either end, since
  // adding 1 would wrap it to 0. The partition forms p1 and p1:2 are refused as well; they belong
  // to --sectors.
  for (const char* text :
       {"", "-", "-5", "5-3", "p1", "p1:2", "abc", "0x", "1-2-3", " 0", "0 ",
        "18446744073709551615", "0xffffffffffffffff", "0xffffffffffffffff-",
        "1-18446744073709551615", "18446744073709551616", "0x10000000000000000", "3--"}) {
    EXPECT_FALSE(parse_lba_range(text)) << "[" << text << "]";
  }
}

// The LBA range lands in the same sectors field that --sectors fills, already converted to numbers
// from 1, so code that reads the settings needs no second case for it.
TEST(LbaRange, IsTheOneRangeOfTheSettings) {
  settings s = parse({"--lba=2048", "a", "b"});
  ASSERT_TRUE(s.sectors);
  EXPECT_EQ(s.sectors->first, 2049U);
  EXPECT_EQ(s.sectors->last, 2049U);
  EXPECT_FALSE(s.partition);
  // The sector size does not scale the range: 0x800-0x801 is 2049 to 2050 with sectors of 4096
  // bytes too, because the numbers count sectors and not bytes.
  s = parse({"--lba", "0x800-0x801", "--sector-size=4096"});
  ASSERT_TRUE(s.sectors);
  EXPECT_EQ(s.sectors->first, 2049U);
  EXPECT_EQ(s.sectors->last, 2050U);
  EXPECT_EQ(s.sector_size, 4096U);
}

TEST(Quiet, OnlyWhenGiven) {
  EXPECT_FALSE(parse({"a", "b"}).quiet);
  EXPECT_TRUE(parse({"-q", "a", "b"}).quiet);
  EXPECT_TRUE(parse({"a", "--quiet", "b"}).quiet);
}

/// The refusal as the line shows it after the banner; empty when the command line can run.
std::string refusal_line(const settings& s) {
  // The three parts are joined in the order they are shown, for example "Unknown option ", then
  // "--sqeeze", then "; did you mean --squeeze?".
  return s.error ? s.error->message + s.error->name + s.error->detail : "";
}

TEST(PartitionSelection, ReadsEveryForm) {
  struct selection_case {
    const char* text;
    std::uint64_t number, first, last;
  };
  // Without a colon the selection covers the whole partition, from its sector 1 to TO_END. After
  // the colon comes an ordinary sector range, counted within the partition: p5:3 is sector 3
  // alone, and p1:0x10- starts at 16. The partition number may be hex as well, so p0x2 is
  // partition 2.
  const selection_case cases[] = {
      {"p1", 1, 1, TO_END},        {"p5:3", 5, 3, 3},      {"p5:3-4", 5, 3, 4},
      {"p1:0x10-", 1, 16, TO_END}, {"p0x2", 2, 1, TO_END}, {"p128:1-1", 128, 1, 1},
  };
  for (const auto& c : cases) {
    const auto selection = parse_partition_selection(c.text);
    ASSERT_TRUE(selection) << c.text;
    EXPECT_EQ(selection->number, c.number) << c.text;
    EXPECT_EQ(selection->within.first, c.first) << c.text;
    EXPECT_EQ(selection->within.last, c.last) << c.text;
    // The same text must fail as a plain range. As no row here fits both grammars, an option that
    // accepts either form can tell them apart without a rule for which to try first.
    EXPECT_FALSE(parse_sector_range(c.text)) << c.text;
  }
  // Partition numbers start at 1 and the p is lower case. The part after the colon keeps the rules
  // of a sector range, so p1:0 and p1:4-2 are refused, and a colon with nothing behind it does not
  // mean the whole partition. The last text holds 2^64, which must not wrap.
  for (const char* text : {"p", "p0", "P1", "p1:", "p1:0", "p1:4-2", "p-1", "p1-2", "p 1", "1:p2",
                           "pp1", "p1:p2", "p18446744073709551616"}) {
    EXPECT_FALSE(parse_partition_selection(text)) << text;
  }
}

// One option fills two different fields, so a later --sectors has to clear what an earlier one
// set. If it did not, both partition and sectors would be set and a reader could not tell which
// was meant. Both orders are tried, since each clears a different field.
TEST(PartitionSelection, TheLastSectorsOptionCounts) {
  settings s = parse({"--sectors=p2", "--sectors=3"});
  EXPECT_FALSE(s.partition);
  ASSERT_TRUE(s.sectors);
  s = parse({"--sectors=3", "--sectors=p2:4"});
  EXPECT_FALSE(s.sectors);
  ASSERT_TRUE(s.partition);
  EXPECT_EQ(s.partition->number, 2U);
  EXPECT_EQ(s.partition->within.first, 4U);
}

TEST(CommandLine, NamesAndOptionsAnywhere) {
  // The word after --sectors is its value and must not turn up among the names, which keep their
  // order although options stand between them. With no option that picks another mode, the command
  // is list.
  const settings s = parse({"in", "--squeeze", "out", "--sectors", "2-3"});
  EXPECT_EQ(s.what, command::list);
  EXPECT_EQ(s.names, (std::vector<std::string>{"in", "out"}));
  EXPECT_TRUE(s.squeeze);
  ASSERT_TRUE(s.sectors);
  EXPECT_EQ(s.sectors->first, 2U);
  EXPECT_EQ(s.sectors->last, 3U);
  EXPECT_FALSE(s.error);
}

// A bad value that a later one replaces is not an error, so the refusal has to depend on the last
// value only. The large table below holds the opposite case: --sectors=4 followed by --sectors=0
// is refused for the 0.
TEST(CommandLine, TheLastOfATwiceGivenOptionCounts) {
  const settings s = parse({"--sectors=abc", "--sectors=4"});
  EXPECT_FALSE(s.error);
  ASSERT_TRUE(s.sectors);
  EXPECT_EQ(s.sectors->first, 4U);
}

// One row per command line: what runs, the names it takes, and the line that refuses it.
TEST(CommandLine, SortsAndChecksTheArguments) {
  using names = std::vector<std::string>;
  // When a row holds several mistakes, one is reported: an unknown option first, then a bad value,
  // then a forbidden combination, then too many names. Among bad values the one given first on the
  // command line is reported, so --sector-size=5 --sectors=0 complains of the 5 and the reverse
  // order of the 0. A new check has to find its place in this order, or rows with two mistakes
  // change their text.
  struct row {
    std::vector<const char*> arguments;
    // Set even when the line is refused: --restore with --squeeze still says restore. --partitions
    // does not change it, so those rows say list.
    command what;
    // The names are collected in order and kept when there are too many. With a, b, c and d the
    // refusal names c, the first one over the limit, and all four remain here.
    names taken;
    // The whole refusal, or an empty text when the line is accepted. For --partitions the clash
    // named is the option given first. For --restore that does not hold: with --lba=2 --sectors=1
    // the refusal names --sectors.
    const char* refused;
  };
  const command list = command::list;
  const command restore = command::restore;
  const command help = command::help;
  const command version = command::version;
  // Suggestions compare the part before the equals sign, so --sqeeze=x is measured as --sqeeze.
  // --squeeze=yes is no edit away from --squeeze but still unknown, because that option takes no
  // value. --sectore is one edit from --sectors and two from --restore; both are within reach, and
  // the nearer one does not win, so nothing is suggested. --help and --version suppress every
  // other refusal, but only where they are read as options: after --sectors they are its value,
  // and after -- they are names.
  const row rows[] = {
      // Names: two at most; "-" alone is one; "--" ends the options.
      {{"in", "out"}, list, {"in", "out"}, ""},
      {{"-", "-"}, list, {"-", "-"}, ""},
      {{"a.img", "b.img", "all.lst"},
       list,
       {"a.img", "b.img", "all.lst"},
       "Too many names: all.lst"},
      {{"a", "b", "c", "d"}, list, {"a", "b", "c", "d"}, "Too many names: c"},
      {{"-", "-", "-"}, list, {"-", "-", "-"}, "Too many names: -"},
      {{"--", "--squeeze", "-x", "-"}, list, {"--squeeze", "-x", "-"}, "Too many names: -"},
      {{"--", "--help", "--"}, list, {"--help", "--"}, ""},
      {{"./--sectors=3", "./-h"}, list, {"./--sectors=3", "./-h"}, ""},
      // Unknown options: a suggestion for a "--" word within two edits of exactly one option.
      {{"DATA.BIN", "--sqeeze"},
       list,
       {"DATA.BIN"},
       "Unknown option --sqeeze; did you mean --squeeze?"},
      {{"--squezee"}, list, {}, "Unknown option --squezee; did you mean --squeeze?"},
      {{"--Squeeze"}, list, {}, "Unknown option --Squeeze; did you mean --squeeze?"},
      {{"--squeeze=yes"}, list, {}, "Unknown option --squeeze=yes; did you mean --squeeze?"},
      {{"--sector=3"}, list, {}, "Unknown option --sector=3; did you mean --sectors?"},
      {{"--sectors3"}, list, {}, "Unknown option --sectors3; did you mean --sectors?"},
      {{"---restore"}, list, {}, "Unknown option ---restore; did you mean --restore?"},
      {{"--verison"}, list, {}, "Unknown option --verison; did you mean --version?"},
      {{"--he"}, list, {}, "Unknown option --he; did you mean --help?"},
      {{"--sectore"}, list, {}, "Unknown option --sectore"},  // --sectors and --restore alike
      {{"--frobnicate"}, list, {}, "Unknown option --frobnicate"},
      {{"--x"}, list, {}, "Unknown option --x"},
      {{"--squeeze-more-than-two"}, list, {}, "Unknown option --squeeze-more-than-two"},
      {{"-s", "3", "disk.img", "out"}, list, {"3", "disk.img", "out"}, "Unknown option -s"},
      {{"-squeeze"}, list, {}, "Unknown option -squeeze"},  // one dash: no suggestion
      {{"-hV"}, list, {}, "Unknown option -hV"},
      {{"-H"}, list, {}, "Unknown option -H"},
      {{"-v"}, list, {}, "Unknown option -v"},
      {{"--=x"}, list, {}, "Unknown option --=x"},
      {{"-x", "--y"}, list, {}, "Unknown option -x"},  // the first of them
      // Help and version win over everything, the first of them.
      {{"--help", "out.lst"}, help, {"out.lst"}, ""},
      {{"-h"}, help, {}, ""},
      {{"-V"}, version, {}, ""},
      {{"in", "--version", "--help"}, version, {"in"}, ""},
      {{"--frobnicate", "a", "b", "c", "--sectors=0", "--restore", "--squeeze", "-h"},
       help,
       {"a", "b", "c"},
       ""},
      {{"--sectors", "--help"}, list, {}, "Bad sector range --help"},  // the range's value
      {{"--sectors", "-h"}, list, {}, "Bad sector range -h"},
      {{"--", "-h"}, list, {"-h"}, ""},
      // An option's value is the next argument whatever it looks like; none at the very end.
      {{"--sectors", "--"}, list, {}, "Bad sector range --"},
      {{"--sectors", "--squeeze"}, list, {}, "Bad sector range --squeeze"},
      {{"in", "--sectors"}, list, {"in"}, "Bad sector range "},
      {{"--sectors=", "in"}, list, {"in"}, "Bad sector range "},
      {{"--sectors=4", "--sectors=0"}, list, {}, "Bad sector range 0"},
      // --restore takes no listing options.
      {{"--restore", "a", "b"}, restore, {"a", "b"}, ""},
      {{"--restore", "--sectors=2"}, restore, {}, "--restore cannot be used with --sectors"},
      {{"--squeeze", "--restore"}, restore, {}, "--restore cannot be used with --squeeze"},
      // Which refusal comes first: an unknown option, a bad value, a combination, the names.
      {{"a", "b", "c", "--restore", "--squeeze", "--sectors=0", "--frob"},
       restore,
       {"a", "b", "c"},
       "Unknown option --frob"},
      {{"a", "b", "c", "--restore", "--squeeze", "--sectors=0"},
       restore,
       {"a", "b", "c"},
       "Bad sector range 0"},
      {{"a", "b", "c", "--restore", "--squeeze"},
       restore,
       {"a", "b", "c"},
       "--restore cannot be used with --squeeze"},
      {{"--restore", "a", "b", "c"}, restore, {"a", "b", "c"}, "Too many names: c"},
      // --partitions takes no other option; which one is said is the first given.
      {{"--partitions", "in", "out"}, list, {"in", "out"}, ""},
      {{"--partitions", "--partitions"}, list, {}, ""},
      {{"--partitions", "--sectors=1"}, list, {}, "--partitions cannot be used with --sectors"},
      {{"--sectors=p1", "--squeeze", "--partitions"},
       list,
       {},
       "--partitions cannot be used with --sectors"},
      {{"--squeeze", "--partitions", "--sectors=p1"},
       list,
       {},
       "--partitions cannot be used with --squeeze"},
      {{"--partitions", "--restore"}, restore, {}, "--partitions cannot be used with --restore"},
      {{"--partitions", "--sectors=p0"}, list, {}, "Bad sector range p0"},
      {{"--partitions", "a", "b", "c"}, list, {"a", "b", "c"}, "Too many names: c"},
      {{"--partition"}, list, {}, "Unknown option --partition; did you mean --partitions?"},
      {{"--restore", "--sectors=p1"}, restore, {}, "--restore cannot be used with --sectors"},
      // --sector-size: a value of its own, refused in command-line order, taken by --restore.
      {{"--sector-size=256"}, list, {}, "Bad sector size 256"},
      {{"--sector-size", "1000", "in"}, list, {"in"}, "Bad sector size 1000"},
      {{"--sector-size=131072"}, list, {}, "Bad sector size 131072"},
      {{"--sector-size=0x1000"}, list, {}, "Bad sector size 0x1000"},
      {{"--sector-size="}, list, {}, "Bad sector size: empty"},
      {{"--sector-size"}, list, {}, "Bad sector size: empty"},
      {{"--sector-size=Disk"}, list, {}, "Bad sector size Disk"},
      {{"--sector-size=4096", "--sectors=0"}, list, {}, "Bad sector range 0"},
      {{"--sectors=0", "--sector-size=5"}, list, {}, "Bad sector range 0"},
      {{"--sector-size=5", "--sectors=0"}, list, {}, "Bad sector size 5"},
      {{"--sector-size=2048", "--restore", "l", "o"}, restore, {"l", "o"}, ""},
      {{"--restore", "--sector-size=3", "--squeeze"}, restore, {}, "Bad sector size 3"},
      {{"--restore", "--sector-size=disk", "--keep-going"},
       restore,
       {},
       "--restore cannot be used with --keep-going"},
      {{"--sectorsize=4096"},
       list,
       {},
       "Unknown option --sectorsize=4096; did you mean --sector-size?"},
      {{"--partitions", "--sector-size=disk", "in"}, list, {"in"}, ""},
      // Searches and comparisons take any sector size.
      {{"--find=55aa", "--sector-size=4096"}, list, {}, ""},
      {{"--sector-size=disk", "--find-text=EFI"}, list, {}, ""},
      {{"--compare=b", "--sector-size=2048"}, list, {}, ""},
      {{"--compare=b", "--sector-size=512", "a"}, list, {"a"}, ""},
      // Empty values say so.
      {{"--find-text="}, list, {}, "Bad pattern: empty"},
      {{"--find="}, list, {}, "Bad pattern: empty"},
      {{"--find-text", ""}, list, {}, "Bad pattern: empty"},
      {{"--find-text"}, list, {}, "Bad pattern: empty"},
      {{"--find-text= "}, list, {}, ""},
      // --lba: the range counted from 0, refused where --sectors is, in the same order.
      {{"--lba=0", "in", "out"}, list, {"in", "out"}, ""},
      {{"--lba", "2048-", "in"}, list, {"in"}, ""},
      {{"--lba=p1"}, list, {}, "Bad sector range p1"},
      {{"--lba="}, list, {}, "Bad sector range "},
      {{"--lba=-1"}, list, {}, "Bad sector range -1"},
      {{"--lba=18446744073709551615"}, list, {}, "Bad sector range 18446744073709551615"},
      {{"--lba=1", "--sectors=2"}, list, {}, "--lba cannot be used with --sectors"},
      {{"--sectors=p1", "--lba=2"}, list, {}, "--lba cannot be used with --sectors"},
      {{"--lba=1", "--sectors=0"}, list, {}, "Bad sector range 0"},
      {{"--lba=1", "--lba=2", "a", "b"}, list, {"a", "b"}, ""},
      {{"--restore", "--lba=2"}, restore, {}, "--restore cannot be used with --lba"},
      {{"--restore", "--lba=2", "--squeeze"}, restore, {}, "--restore cannot be used with --lba"},
      {{"--restore", "--lba=x", "--squeeze"}, restore, {}, "Bad sector range x"},
      {{"--restore", "--lba=2", "--sectors=1"},
       restore,
       {},
       "--restore cannot be used with --sectors"},
      {{"--partitions", "--lba=1"}, list, {}, "--partitions cannot be used with --lba"},
      {{"--lba=1", "--squeeze", "--partitions"},
       list,
       {},
       "--partitions cannot be used with --lba"},
      {{"--lba=1", "--squeeze", "--keep-going", "--sector-size=4096"}, list, {}, ""},
      {{"--lba=0x800", "--find=55aa"}, list, {}, ""},
      // Mapfiles: --mapfile with any listing option and --partitions, --save-map with
      // --keep-going; neither with --restore, in the place of --keep-going's refusal.
      {{"--mapfile=m", "--squeeze", "--lba=1", "in"}, list, {"in"}, ""},
      {{"--mapfile=m", "--find=55", "--sectors=2"}, list, {}, ""},
      {{"--mapfile", "m", "--compare=b", "--sector-size=4096"}, list, {}, ""},
      {{"--partitions", "--mapfile=m", "in"}, list, {"in"}, ""},
      {{"--keep-going", "--save-map=m", "--compare=b", "--mapfile=n"}, list, {}, ""},
      {{"--save-map=m", "in"}, list, {"in"}, "--save-map needs --keep-going"},
      {{"--save-map=m", "--find=zz"}, list, {}, "Bad pattern zz"},
      {{"--save-map=m", "--find=55", "--squeeze"},
       list,
       {},
       "--find cannot be used with --squeeze"},
      {{"--partitions", "--keep-going", "--save-map=m"},
       list,
       {},
       "--partitions cannot be used with --keep-going"},
      {{"--partitions", "--save-map=m"}, list, {}, "--partitions cannot be used with --save-map"},
      {{"--restore", "--mapfile=m"}, restore, {}, "--restore cannot be used with --mapfile"},
      {{"--restore", "--save-map=m"}, restore, {}, "--restore cannot be used with --save-map"},
      {{"--restore", "--squeeze", "--mapfile=m"},
       restore,
       {},
       "--restore cannot be used with --squeeze"},
      {{"--restore", "--keep-going", "--save-map=m"},
       restore,
       {},
       "--restore cannot be used with --keep-going"},
      {{"--lba=0", "--compare=b"}, list, {}, ""},
      {{"--lba=1", "--sectors=2", "a", "b", "c"},
       list,
       {"a", "b", "c"},
       "--lba cannot be used with --sectors"},
      {{"--lbs=1"}, list, {}, "Unknown option --lbs=1; did you mean --lba?"},
      // -q, --quiet: with every mode.
      {{"-q", "in", "out"}, list, {"in", "out"}, ""},
      {{"--quiet", "--restore", "l", "o"}, restore, {"l", "o"}, ""},
      {{"--partitions", "-q"}, list, {}, ""},
      {{"-q", "--sectors=1", "--squeeze"}, list, {}, ""},
      {{"-q", "-h"}, help, {}, ""},
      {{"-Q"}, list, {}, "Unknown option -Q"},
      {{"--quite"}, list, {}, "Unknown option --quite; did you mean --quiet?"},
  };
  for (const row& r : rows) {
    std::string line;
    // Each argument gets its own brackets, so a failure shows where one ends and the next begins,
    // and an empty argument can be seen.
    for (const char* argument : r.arguments) line += std::string(" [") + argument + "]";
    const settings s = parse(r.arguments);
    EXPECT_EQ(s.what, r.what) << line;
    EXPECT_EQ(s.names, r.taken) << line;
    EXPECT_EQ(refusal_line(s), r.refused) << line;
  }
}

// Only the name part carries bytes from the user; the fixed wording stays in message and detail.
// The control bytes arrive unchanged, so code that prints a refusal cannot assume that name is
// printable.
TEST(CommandLine, TheNameOfARefusalIsTheUsersOwnText) {
  // The suggestion comes from the word before the equals sign, yet name keeps the argument whole,
  // value included.
  const settings unknown = parse({"--sqeeze=\x1b[2K"});
  ASSERT_TRUE(unknown.error);
  EXPECT_EQ(unknown.error->message, "Unknown option ");
  EXPECT_EQ(unknown.error->name, "--sqeeze=\x1b[2K");
  EXPECT_EQ(unknown.error->detail, "; did you mean --squeeze?");
  const settings third = parse({"a", "b", "c\rd"});
  ASSERT_TRUE(third.error);
  EXPECT_EQ(third.error->message, "Too many names: ");
  EXPECT_EQ(third.error->name, "c\rd");
  // For a bad value, name holds the value alone, without the option in front of it.
  const settings range = parse({"--sectors=\x1b"});
  ASSERT_TRUE(range.error);
  EXPECT_EQ(range.error->name, "\x1b");
}

// The argument is 1,048,578 characters long, two dashes and 2^20 letters. It has to come back
// uncut, and it is far more than two edits from any option, so no suggestion follows.
TEST(CommandLine, AVeryLongArgumentIsRefusedWhole) {
  const std::string long_option = "--" + std::string(1 << 20, 's');
  const settings s = parse({long_option.c_str()});
  EXPECT_EQ(refusal_line(s), "Unknown option " + long_option);
}

TEST(CommandLine, KeepGoingIsAListingOption) {
  const settings s = parse({"in", "--keep-going", "out"});
  EXPECT_TRUE(s.keep_going);
  EXPECT_EQ(s.names, (std::vector<std::string>{"in", "out"}));
  EXPECT_EQ(refusal_line(s), "");
  EXPECT_FALSE(parse({"in", "out"}).keep_going);
  EXPECT_EQ(refusal_line(parse({"--keep-going", "--restore", "a"})),
            "--restore cannot be used with --keep-going");
  // An underscore for the dash is a single edit, which is close enough for the suggestion.
  EXPECT_EQ(refusal_line(parse({"--keep_going"})),
            "Unknown option --keep_going; did you mean --keep-going?");
}

}  // namespace

namespace {

TEST(SectorSize, PowersOfTwoFrom512To65536OrDisk) {
  struct size_case {
    std::vector<const char*> arguments;
    std::size_t size;
    bool of_disk;
  };
  // A later size clears the flag that disk set, so disk followed by 8192 is a plain 8192. In the
  // other order the flag is set again.
  const size_case cases[] = {
      {{}, 512, false},
      {{"--sector-size=512"}, 512, false},
      {{"--sector-size", "1024"}, 1024, false},
      {{"--sector-size=2048"}, 2048, false},
      {{"--sector-size=4096"}, 4096, false},
      {{"--sector-size=65536"}, 65536, false},
      {{"--sector-size=disk"}, 512, true},
      {{"--sector-size=disk", "--sector-size=8192"}, 8192, false},  // the last one counts
      {{"--sector-size=8192", "--sector-size=disk"}, 8192, true},
  };
  for (const auto& c : cases) {
    const settings s = parse(c.arguments);
    EXPECT_FALSE(s.error) << refusal_line(s);
    EXPECT_EQ(s.sector_size_of_disk, c.of_disk) << c.size;
    // With the flag set the size is not compared, so the size column of the disk rows serves only
    // as a label in failure messages.
    if (!c.of_disk) {
      EXPECT_EQ(s.sector_size, c.size);
    }
  }
  // Stricter than the numbers of a sector range: no hex and no leading zeros, so 0x1000 and 04096
  // are refused although both spell 4096. 1536 is a multiple of 512 but not a power of two, and
  // the last text does not fit in 64 bits.
  for (const char* text : {"", "0", "1", "256", "511", "513", "1000", "1536", "131072", "0x1000",
                           "4k", "4096 ", " 4096", "+4096", "04096", "99999999999999999999"}) {
    EXPECT_FALSE(parse_sector_size(text)) << "[" << text << "]";
  }
  // Doubling from 512 reaches 65536 after seven steps, so all eight allowed sizes are tried,
  // including 16384 and 32768, which the table above leaves out.
  for (std::size_t size = 512; size <= 65536; size *= 2) {
    EXPECT_EQ(parse_sector_size(std::to_string(size)), size);
  }
}

TEST(CommandLine, PartitionsTakeJsonOnlyInTheirEqualsForm) {
  struct json_case {
    std::vector<const char*> arguments;
    bool partitions, json;
    std::vector<std::string> names;
    std::string refusal;
  };
  // The bare option never takes the next word, so in --partitions json the word json is a name. A
  // later bare --partitions does not undo an earlier =json, unlike options whose last value
  // counts. The value is matched by case, so JSON is refused like xml.
  const json_case cases[] = {
      {{"--partitions=json", "in", "-"}, true, true, {"in", "-"}, ""},
      {{"--partitions", "json", "-"}, true, false, {"json", "-"}, ""},  // the next word is a name
      {{"--partitions", "disk.img", "-"}, true, false, {"disk.img", "-"}, ""},
      {{"--partitions=json", "--partitions", "in"}, true, true, {"in"}, ""},
      {{"-q", "--partitions=json", "--sector-size=4096", "in"}, true, true, {"in"}, ""},
      {{"--partitions=json", "--squeeze", "in"},
       true,
       true,
       {"in"},
       "--partitions cannot be used with --squeeze"},
      {{"--partitions=xml", "in"},
       false,
       false,
       {"in"},
       "Bad --partitions value xml; --partitions takes only =json"},
      {{"--partitions=JSON", "in"},
       false,
       false,
       {"in"},
       "Bad --partitions value JSON; --partitions takes only =json"},
  };
  for (const json_case& c : cases) {
    const settings s = parse(c.arguments);
    EXPECT_EQ(refusal_line(s), c.refusal) << c.arguments[0];
    // For a refused line only its refusal is compared; the other columns of such a row are not
    // checked.
    if (!c.refusal.empty()) continue;
    EXPECT_EQ(s.partitions, c.partitions) << c.arguments[0];
    EXPECT_EQ(s.partitions_json, c.json) << c.arguments[0];
    EXPECT_EQ(s.names, c.names) << c.arguments[0];
  }
}

}  // namespace

TEST(Colour, EveryFormAndItsRefusals) {
  struct colour_case {
    std::vector<const char*> arguments;
    colour_choice choice;
    std::size_t names;
    std::string refused;
  };
  // The bare option means always and leaves the next word as a name. Both spellings set the same
  // field, the last one given counts, and refusals write --color for either. They also count as
  // one option for suggestions: --colr is one edit from --color and two from --colour, which would
  // otherwise be a tie with no suggestion.
  const colour_case cases[] = {
      {{"a", "b"}, colour_choice::automatic, 2, ""},
      {{"--color", "a", "b"}, colour_choice::always, 2, ""},
      {{"--colour", "a"}, colour_choice::always, 1, ""},
      {{"--color=never", "a", "b"}, colour_choice::never, 2, ""},
      {{"--colour=auto", "--color=always", "a"}, colour_choice::always, 1, ""},
      {{"--color=", "a"},
       colour_choice::automatic,
       1,
       "Bad --color value ; use auto, always or never"},
      {{"--color=yes", "a"},
       colour_choice::automatic,
       1,
       "Bad --color value yes; use auto, always or never"},
      {{"--restore", "--color", "a", "b"},
       colour_choice::always,
       2,
       "--restore cannot be used with --color"},
      {{"--partitions", "--colour=never", "a"},
       colour_choice::never,
       1,
       "--partitions cannot be used with --color"},
      {{"--colr", "a"},
       colour_choice::automatic,
       1,
       "Unknown option --colr; did you mean --color?"},
      {{"--coluor=never", "a"},
       colour_choice::automatic,
       1,
       "Unknown option --coluor=never; did you mean --color?"},
  };
  for (const colour_case& c : cases) {
    const settings s = parse(c.arguments);
    // The first argument labels the row in a failure, so a row in this table needs at least one.
    EXPECT_EQ(refusal_line(s), c.refused) << c.arguments[0];
    if (c.refused.empty()) {
      EXPECT_EQ(s.colour, c.choice) << c.arguments[0];
      EXPECT_EQ(s.names.size(), c.names) << c.arguments[0];
    }
  }
}

TEST(Undo, OnlyWithRestore) {
  EXPECT_TRUE(parse({"--restore", "--undo", "a", "b"}).undo);
  EXPECT_EQ(refusal_line(parse({"--restore", "--undo", "a", "b"})), "");
  EXPECT_EQ(refusal_line(parse({"--undo", "a", "b"})), "--undo needs --restore");
  // The clash with --partitions is reported ahead of the missing --restore, so this line does not
  // say that --undo needs --restore.
  EXPECT_EQ(refusal_line(parse({"--partitions", "--undo", "a"})),
            "--partitions cannot be used with --undo");
}
