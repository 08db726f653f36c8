// generate_log: writes a download log of a busy board for benchmarks.
//
//   generate_log --lines N [--seed S] [--names K] [--end YYYY-MM-DD]
//                [--days D] [--skew Z] [OUT]
//
// Every line ends in CR LF and looks like
//   "ANN KING,11:38,04-15-26,(D),NORTON.ZIP,349412,1446".
// About 90% are downloads "(D)", 8% uploads "(U)" and 2% system events
// without a marker. Downloads pick one of K file names with Zipf-like
// popularity (weight 1 / rank^Z); about one name in eight is longer than
// twelve characters. The dates run in order over the D days that end at
// the end date. The same arguments always give the same bytes. Without OUT,
// or with "-", the log goes to standard output.
//
//   generate_log --crafted N [--pipe H] [--seed S] [--end YYYY-MM-DD] [OUT]
//
// writes instead a log crafted against the ranking's sorts: N distinct
// 12-byte names laid out so that the tally's hash table hands them to the
// name sort in the order that drives its middle-record pivot to the least
// record of every run, and download counts from 1 to H in organ-pipe order
// over the names (1, 2, ... H ... 2, 1), all dated on the end date.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "random.h"

namespace vorlix {
namespace {

enum ExitCode : int {
  ExitSuccess = 0,
  ExitWriteFailed = 1,
  ExitUsage = 2,
};

constexpr std::string_view kUsage =
    "usage: generate_log --lines N [--seed S] [--names K] [--end YYYY-MM-DD]"
    " [--days D] [--skew Z] [OUT]\n"
    "       generate_log --crafted N [--pipe H] [--seed S] [--end YYYY-MM-DD]"
    " [OUT]\n";

constexpr size_t kOutputBufferSize = size_t{8} << 20;

struct Options {
  int64_t lines = -1;
  uint64_t seed = 1;
  int64_t names = 5000;
  int64_t endDay = 0;  // days since 1970-01-01
  int64_t days = 400;
  double skew = 1.0;
  int64_t crafted = 0;  // names of a crafted log; 0 for a busy board's log
  int64_t pipe = 3;     // the highest count of a crafted log
  std::string outPath = "-";
};

using vorlix::bench::Random;

// Walker's alias table: draws rank r (from 0) with weight 1 / (r + 1)^skew
// in constant time.
class ZipfTable {
 public:
  ZipfTable(size_t count, double skew) : threshold_(count), alias_(count) {
    std::vector<double> scaled(count);
    double total = 0;
    for (size_t r = 0; r < count; ++r) {
      scaled[r] = 1.0 / std::pow(static_cast<double>(r + 1), skew);
      total += scaled[r];
    }
    std::vector<uint32_t> small;
    std::vector<uint32_t> large;
    for (size_t r = 0; r < count; ++r) {
      scaled[r] *= static_cast<double>(count) / total;
      (scaled[r] < 1.0 ? small : large).push_back(static_cast<uint32_t>(r));
    }
    while (!small.empty() && !large.empty()) {
      const uint32_t s = small.back();
      small.pop_back();
      const uint32_t l = large.back();
      threshold_[s] = scaled[s];
      alias_[s] = l;
      scaled[l] -= 1.0 - scaled[s];
      if (scaled[l] < 1.0) {
        large.pop_back();
        small.push_back(l);
      }
    }
    for (uint32_t r : small) {
      threshold_[r] = 1.0;
    }
    for (uint32_t r : large) {
      threshold_[r] = 1.0;
    }
  }

  uint32_t Draw(Random& random) const {
    const uint32_t column =
        random.Below(static_cast<uint32_t>(threshold_.size()));
    return random.Unit() < threshold_[column] ? column : alias_[column];
  }

 private:
  std::vector<double> threshold_;
  std::vector<uint32_t> alias_;
};

// Gathers output in a large buffer and writes it in big pieces.
class Output {
 public:
  explicit Output(std::FILE* file) : file_(file) {
    buffer_.reserve(kOutputBufferSize);
  }

  void Append(std::string_view bytes) { buffer_.append(bytes); }
  void Append(char c) { buffer_.push_back(c); }

  void FlushIfFull() {
    if (buffer_.size() + 256 > kOutputBufferSize) {
      Flush();
    }
  }

  void Flush() {
    if (!buffer_.empty() &&
        std::fwrite(buffer_.data(), 1, buffer_.size(), file_) !=
            buffer_.size()) {
      failed_ = true;
    }
    buffer_.clear();
  }

  bool failed() const { return failed_; }

 private:
  std::FILE* file_;
  std::string buffer_;
  bool failed_ = false;
};

void AppendDecimal(std::string& text, uint64_t value) {
  char digits[20];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) {
    text.push_back(digits[--n]);
  }
}

void AppendTwoDigits(std::string& text, int64_t value) {
  text.push_back(static_cast<char>('0' + value / 10 % 10));
  text.push_back(static_cast<char>('0' + value % 10));
}

// Days since 1970-01-01 of a Gregorian date, and back.
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  const int64_t dayOfYear =
      (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t dayOfEra =
      yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

// Returns the date as "MM-DD-YY".
std::string LogDate(int64_t daysSinceEpoch) {
  const int64_t z = daysSinceEpoch + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t dayOfEra = z - era * 146097;
  const int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear =
      dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t mp = (5 * dayOfYear + 2) / 153;
  const int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yearOfEra + era * 400 + (month <= 2);
  std::string text;
  AppendTwoDigits(text, month);
  text.push_back('-');
  AppendTwoDigits(text, day);
  text.push_back('-');
  AppendTwoDigits(text, year % 100);
  return text;
}

bool ParseUnsigned(std::string_view text, uint64_t& value) {
  if (text.empty() || text.size() > 19) {
    return false;
  }
  value = 0;
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < '0' || u > '9') {
      return false;
    }
    value = value * 10 + (u - '0');
  }
  return true;
}

bool ParseCount(std::string_view text, int64_t& value) {
  uint64_t parsed = 0;
  if (!ParseUnsigned(text, parsed)) {
    return false;
  }
  value = static_cast<int64_t>(parsed);
  return true;
}

// Reads "1.25" or "1" without the locale.
bool ParseSkew(std::string_view text, double& value) {
  const size_t point = text.find('.');
  uint64_t whole = 0;
  if (!ParseUnsigned(text.substr(0, point), whole)) {
    return false;
  }
  value = static_cast<double>(whole);
  if (point != std::string_view::npos) {
    const std::string_view fraction = text.substr(point + 1);
    uint64_t digits = 0;
    if (!ParseUnsigned(fraction, digits) || fraction.size() > 9) {
      return false;
    }
    value += static_cast<double>(digits) /
             std::pow(10.0, static_cast<double>(fraction.size()));
  }
  return true;
}

// Reads "2026-12-01" as days since 1970-01-01.
bool ParseEndDate(std::string_view text, int64_t& day) {
  uint64_t y = 0;
  uint64_t m = 0;
  uint64_t d = 0;
  if (text.size() != 10 || text[4] != '-' || text[7] != '-' ||
      !ParseUnsigned(text.substr(0, 4), y) ||
      !ParseUnsigned(text.substr(5, 2), m) ||
      !ParseUnsigned(text.substr(8, 2), d) || m < 1 || m > 12 || d < 1 ||
      d > 31) {
    return false;
  }
  day = DaysFromCivil(static_cast<int64_t>(y),
                      static_cast<int64_t>(m),
                      static_cast<int64_t>(d));
  return true;
}

bool ParseOptions(int argc, char** argv, Options& options) {
  options.endDay = DaysFromCivil(2026, 12, 1);
  bool haveOut = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool hasValue = i + 1 < argc;
    const std::string_view value = hasValue ? argv[i + 1] : "";
    bool ok = true;
    if (arg == "--lines") {
      ok = ParseCount(value, options.lines);
    } else if (arg == "--seed") {
      ok = ParseUnsigned(value, options.seed);
    } else if (arg == "--names") {
      ok = ParseCount(value, options.names) && options.names >= 1 &&
           options.names <= 1000000;
    } else if (arg == "--end") {
      ok = ParseEndDate(value, options.endDay);
    } else if (arg == "--days") {
      ok = ParseCount(value, options.days) && options.days >= 1 &&
           options.days <= 36500;
    } else if (arg == "--skew") {
      ok = ParseSkew(value, options.skew);
    } else if (arg == "--crafted") {
      // Four letters give each name its place in name order: 26^4 names.
      ok = ParseCount(value, options.crafted) && options.crafted >= 1 &&
           options.crafted <= 26 * 26 * 26 * 26;
    } else if (arg == "--pipe") {
      ok = ParseCount(value, options.pipe) && options.pipe >= 1 &&
           options.pipe <= 1000;
    } else if (!haveOut && (arg == "-" || arg.substr(0, 2) != "--")) {
      options.outPath = std::string(arg);
      haveOut = true;
      continue;
    } else {
      return false;
    }
    if (!ok || !hasValue) {
      return false;
    }
    ++i;
  }
  return options.lines >= 0 || options.crafted > 0;
}

constexpr std::string_view kFirstNames[] = {
    "ANN",  "BOB",  "SUE",  "RAY",  "LIZ",  "JOHN", "MARY", "TOM",
    "JIM",  "KATE", "PAUL", "AMY",  "DAN",  "EVE",  "JOE",  "MAX",
    "ROSE", "NED",  "GUS",  "IDA",  "KEN",  "LEO",  "MIA",  "NORA",
    "OTTO", "PAM",  "ROY",  "SAM",  "TED",  "VAL",  "WES",  "ZOE",
    "ALAN", "BETH", "CARL", "DIRK", "ERIC", "FRED", "GARY", "HANK"};
constexpr std::string_view kLastNames[] = {
    "KING",  "HILL",  "BROWN", "SMITH", "BLACK", "WHITE", "CLARK", "GREEN",
    "YOUNG", "LEE",   "HALL",  "WOOD",  "COLE",  "FOX",   "GRAY",  "HUNT",
    "LANE",  "MOORE", "NASH",  "PIKE",  "REED",  "ROSS",  "SHAW",  "STONE",
    "WARD",  "WEST",  "BELL",  "BYRD",  "DEAN",  "FORD",  "HART",  "KENT"};

std::vector<std::string> MakeCallers(Random& random, size_t count) {
  std::vector<std::string> callers;
  std::unordered_set<std::string> seen;
  while (callers.size() < count) {
    std::string caller(kFirstNames[random.Below(std::size(kFirstNames))]);
    caller.push_back(' ');
    caller.append(kLastNames[random.Below(std::size(kLastNames))]);
    if (seen.insert(caller).second) {
      callers.push_back(caller);
    }
    if (seen.size() == std::size(kFirstNames) * std::size(kLastNames)) {
      break;
    }
  }
  return callers;
}

constexpr std::string_view kSyllables[] = {
    "BA", "BE", "CO", "DA", "DI", "DO",  "FA",  "GO",  "HE",  "JA", "KA", "KE",
    "LA", "LI", "LO", "MA", "ME", "MO",  "NE",  "NO",  "PA",  "PI", "QU", "RA",
    "RE", "RO", "SA", "SE", "SO", "TA",  "TE",  "TO",  "VI",  "WA", "XE", "ZO",
    "ST", "TR", "PK", "CH", "GR", "ZIP", "WIN", "DOS", "NET", "ED"};
constexpr std::string_view kExtensions[] = {".ZIP",
                                            ".ZIP",
                                            ".ZIP",
                                            ".ZIP",
                                            ".EXE",
                                            ".EXE",
                                            ".ARJ",
                                            ".LZH",
                                            ".TXT",
                                            ".GIF",
                                            ".ZOO",
                                            ".RAR",
                                            ".DOC",
                                            ".COM",
                                            ".PAK",
                                            ".DAT"};

struct FileName {
  std::string name;
  std::string sizeText;  // its size in bytes, as the log writes it
};

// Makes `count` distinct file names: mostly 8.3 names such as "KALO21.ZIP",
// and about one in eight long ones such as "WINDOSTRAZOKE-2.ZIP".
std::vector<FileName> MakeFileNames(Random& random, size_t count) {
  std::vector<FileName> files;
  std::unordered_set<std::string> seen;
  while (files.size() < count) {
    const bool longName = random.Below(8) == 0;
    const size_t baseLength =
        longName ? 10 + random.Below(8) : 3 + random.Below(6);
    std::string name;
    while (name.size() < baseLength) {
      name.append(kSyllables[random.Below(std::size(kSyllables))]);
    }
    name.resize(baseLength);
    if (random.Below(3) == 0) {
      const size_t at = name.size() - 1 - random.Below(2);
      name[at] = static_cast<char>('0' + random.Below(10));
    }
    if (longName && random.Below(2) == 0) {
      name[baseLength - 3] = '-';
    }
    name.append(kExtensions[random.Below(std::size(kExtensions))]);
    if (!seen.insert(name).second) {
      continue;
    }
    // Sizes spread evenly on a log scale from 4 KB to 4 MB.
    const double size = 4096.0 * std::pow(1000.0, random.Unit());
    FileName file{name, ""};
    AppendDecimal(file.sizeText, static_cast<uint64_t>(size));
    files.push_back(file);
  }
  return files;
}

constexpr std::string_view kEventTexts[] = {
    "NIGHTLY MAINTENANCE STARTED",
    "NIGHTLY MAINTENANCE FINISHED",
    "CARRIER LOST",
    "MESSAGE BASE PACKED",
    "SYSTEM RESTART",
    "FILE AREA RESCANNED,14 NEW",
};


// The hash of the tally's table of names (src/tally/tally.cc), which the
// crafted log is laid out against.
constexpr uint64_t kTailFactor = 0x9E3779B97F4A7C15ULL;
constexpr uint64_t kHashFactor = 0xFF51AFD7ED558CCDULL;

// Returns x with x * odd == 1 modulo 2^64, by Newton's iteration.
uint64_t InverseOfOdd(uint64_t odd) {
  uint64_t x = odd;  // right in the low 3 bits; each step doubles them
  for (int step = 0; step < 5; ++step) {
    x *= 2 - odd * x;
  }
  return x;
}

// The slots of the tally's table once it holds `names` names: it starts
// with 1024 and doubles whenever it is half full.
uint64_t FinalTableSize(int64_t names) {
  uint64_t size = 1024;
  for (int64_t used = 0; used < names; ++used) {
    if (static_cast<uint64_t>(used) == (size - 1) / 2) {
      size *= 2;
    }
  }
  return size;
}

// Bytes that a crafted name may hold besides its first four letters:
// printable or CP437 graphics, never the field separator, a blank or "@".
bool CraftedByte(uint64_t byte) {
  return byte >= 0x21 && byte <= 0xFE && byte != ',' && byte != '@' &&
         byte != 0x7F;
}

// Returns a 12-byte name that starts with the four bytes of `prefix`
// (low byte first) and whose hash picks slot `slot` of a table of
// 2^`bits` slots. The hash is an invertible product followed by a shift
// mix that leaves the low bits solvable, so each try costs a few
// multiplications; random high bits are drawn until every free byte is
// one that a name may hold.
std::string CraftedName(uint32_t prefix, uint64_t slot, int bits,
                        Random& random) {
  const uint64_t low = (uint64_t{1} << bits) - 1;
  const uint64_t inverseHash = InverseOfOdd(kHashFactor);
  const uint32_t inverseTail = static_cast<uint32_t>(InverseOfOdd(kTailFactor));
  while (true) {
    uint64_t h = random.Next() & ~low;
    h |= (slot ^ (h >> 29) ^ (h >> 47)) & low;
    const uint64_t mixed = h * inverseHash;  // head ^ tail * kTailFactor
    const uint32_t tail =
        (static_cast<uint32_t>(mixed) ^ prefix) * inverseTail;
    const uint64_t head =
        mixed ^ (static_cast<uint64_t>(tail) * kTailFactor);
    const uint64_t free = (head >> 32) | (static_cast<uint64_t>(tail) << 32);
    bool fits = true;
    for (int i = 0; i < 8 && fits; ++i) {
      fits = CraftedByte(free >> (8 * i) & 0xFF);
    }
    if (!fits) {
      continue;
    }
    std::string name(12, ' ');
    for (int i = 0; i < 8; ++i) {
      name[static_cast<size_t>(i)] = static_cast<char>(head >> (8 * i));
    }
    for (int i = 0; i < 4; ++i) {
      name[static_cast<size_t>(8 + i)] = static_cast<char>(tail >> (8 * i));
    }
    return name;
  }
}

// Returns, for each place of the tally's table order, the rank in name
// order of the name there, such that the record sort's middle pivot is the
// least record of every run it partitions: that record goes to the run's
// first place in one exchange, and the rest, n - 1 records, is the next
// run, so that the sort makes about n^2 / 2 comparisons.
std::vector<uint32_t> PivotKillerOrder(size_t count) {
  std::vector<uint32_t> rankAt(count);
  std::vector<uint32_t> placeOf(count);  // which original place is where
  for (size_t k = 0; k < count; ++k) {
    placeOf[k] = static_cast<uint32_t>(k);
  }
  uint32_t next = 0;
  for (size_t lo = 0; lo < count; ++lo) {
    const size_t middle = lo + (count - 1 - lo) / 2;
    rankAt[placeOf[middle]] = next++;
    std::swap(placeOf[lo], placeOf[middle]);
  }
  return rankAt;
}

// Writes what `out` holds, closes `file` and returns the exit code.
int FinishOutput(Output& out, std::FILE* file, const std::string& path) {
  out.Flush();
  const bool closeFailed =
      file != stdout ? std::fclose(file) != 0 : std::fflush(file) != 0;
  if (out.failed() || closeFailed) {
    std::perror(path.c_str());
    return ExitWriteFailed;
  }
  return ExitSuccess;
}

// Writes the crafted log of `options.crafted` names.
void WriteCraftedLog(const Options& options, Random& random, Output& out) {
  const size_t count = static_cast<size_t>(options.crafted);
  const uint64_t tableSize = FinalTableSize(options.crafted);
  int bits = 0;
  while ((uint64_t{1} << bits) < tableSize) {
    ++bits;
  }
  const std::vector<uint32_t> rankAt = PivotKillerOrder(count);
  std::vector<std::string> names(count);
  std::vector<int64_t> counts(count);
  const int64_t half = std::max<int64_t>(1, (options.crafted - 1) / 2);
  for (size_t k = 0; k < count; ++k) {
    const uint32_t rank = rankAt[k];
    uint32_t prefix = 0;  // four letters, the first the most significant
    for (int i = 3, r = static_cast<int>(rank); i >= 0; --i, r /= 26) {
      prefix |= static_cast<uint32_t>('A' + r % 26) << (8 * i);
    }
    // Names at home slots in increasing order, none sharing one, so the
    // table lists them in this order.
    names[k] = CraftedName(prefix, k * tableSize / count, bits, random);
    const int64_t fromEnd =
        std::min<int64_t>(rank, options.crafted - 1 - rank);
    counts[k] = 1 + fromEnd * (options.pipe - 1) / half;
  }
  const std::string date = LogDate(options.endDay);
  std::string line;
  for (int64_t round = 1; round <= options.pipe; ++round) {
    for (size_t k = 0; k < count; ++k) {
      if (counts[k] < round) {
        continue;
      }
      line.assign("ANN KING,12:00,");
      line.append(date);
      line.append(",(D),");
      line.append(names[k]);
      line.append(",1024,900\r\n");
      out.Append(line);
      out.FlushIfFull();
    }
  }
}

}  // namespace

int GenerateLog(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fwrite(kUsage.data(), 1, kUsage.size(), stderr);
    return ExitUsage;
  }
  std::FILE* file = options.outPath == "-"
                        ? stdout
                        : std::fopen(options.outPath.c_str(), "wb");
  if (file == nullptr) {
    std::perror(options.outPath.c_str());
    return ExitWriteFailed;
  }

  Random random(options.seed);
  if (options.crafted > 0) {
    Output out(file);
    WriteCraftedLog(options, random, out);
    return FinishOutput(out, file, options.outPath);
  }
  const std::vector<std::string> callers = MakeCallers(random, 600);
  const std::vector<FileName> files =
      MakeFileNames(random, static_cast<size_t>(options.names));
  const ZipfTable popularity(files.size(), options.skew);
  const int64_t firstDay = options.endDay - (options.days - 1);
  std::vector<std::string> dates;
  for (int64_t d = 0; d < options.days; ++d) {
    dates.push_back(LogDate(firstDay + d));
  }

  // Line i falls at minute (i + u) * minutes / lines with u in [0, 1): the
  // lines spread evenly over the days and stay in order.
  const double minutes = static_cast<double>(options.days) * 1440.0;
  const double minutesPerLine =
      options.lines > 0 ? minutes / static_cast<double>(options.lines) : 0;
  Output out(file);
  std::string line;
  for (int64_t i = 0; i < options.lines; ++i) {
    const int64_t minute = static_cast<int64_t>(
        (static_cast<double>(i) + random.Unit()) * minutesPerLine);
    const int64_t day =
        minute / 1440 < options.days ? minute / 1440 : options.days - 1;
    const int64_t minuteOfDay = minute - day * 1440;
    line.clear();
    const uint32_t kind = random.Below(1000);
    if (kind < 20) {
      line.append("SYSTEM,");
      AppendTwoDigits(line, minuteOfDay / 60 % 24);
      line.push_back(':');
      AppendTwoDigits(line, minuteOfDay % 60);
      line.push_back(',');
      line.append(dates[static_cast<size_t>(day)]);
      line.push_back(',');
      line.append(kEventTexts[random.Below(std::size(kEventTexts))]);
    } else {
      const bool upload = kind < 100;
      const FileName& f =
          upload ? files[random.Below(static_cast<uint32_t>(files.size()))]
                 : files[popularity.Draw(random)];
      line.append(callers[random.Below(static_cast<uint32_t>(callers.size()))]);
      line.push_back(',');
      AppendTwoDigits(line, minuteOfDay / 60 % 24);
      line.push_back(':');
      AppendTwoDigits(line, minuteOfDay % 60);
      line.push_back(',');
      line.append(dates[static_cast<size_t>(day)]);
      line.append(upload ? ",(U)," : ",(D),");
      line.append(f.name);
      line.push_back(',');
      line.append(f.sizeText);
      line.push_back(',');
      AppendDecimal(line, 200 + random.Below(3300));
    }
    line.append("\r\n");
    out.Append(line);
    out.FlushIfFull();
  }
  return FinishOutput(out, file, options.outPath);
}

}  // namespace vorlix

int main(int argc, char** argv) {
  return vorlix::GenerateLog(argc, argv);
}
