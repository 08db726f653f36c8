#include "scan/log_files.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "support/trust/input_file.h"
#include "support/posix/posix.h"

namespace vorlix {
namespace {

// Returns `value`, which is not negative, with a comma between each group
// of three digits: 30000 gives "30,000".
std::string WithThousands(int64_t value) {
  const std::string digits = std::to_string(value < 0 ? 0 : value);
  std::string grouped;
  for (size_t k = 0; k < digits.size(); ++k) {
    if (k != 0 && (digits.size() - k) % 3 == 0) {
      grouped.push_back(',');
    }
    grouped.push_back(digits[k]);
  }
  return grouped;
}

// Returns the outcome for a file of the log that is no regular file.
Outcome NotRegular(const std::string& path, bool folder) {
  Outcome outcome =
      EndWith(kLogReadFailedMessage, ExitCannotRead, path, folder ? EISDIR : 0);
  if (!folder) {
    SetRefusal(outcome, Refusal::NotRegular);
  }
  return outcome;
}

// Returns `path` from "/": the current folder in front of a relative one
// (its wildcards escaped when `pattern`), with its "." parts and repeated
// slashes dropped.
std::string FromRoot(std::string_view path, bool pattern) {
  std::string whole;
  if (path.empty() || path.front() != '/') {
    if (char* here = getcwd(nullptr, 0)) {
      for (const char* c = here; *c != '\0'; ++c) {
        if (pattern && std::string_view("*?[\\").find(*c) !=
                           std::string_view::npos) {
          whole += '\\';
        }
        whole += *c;
      }
      std::free(here);
    }
    whole += '/';
  }
  whole.append(path);
  std::string out;
  size_t at = 0;
  while (at < whole.size()) {
    const size_t slash = std::min(whole.find('/', at), whole.size());
    const std::string_view part(whole.data() + at, slash - at);
    if (!part.empty() && part != ".") {
      out += '/';
      out.append(part);
    }
    at = slash + 1;
  }
  return out.empty() ? "/" : out;
}

// Returns the type (the S_IFMT bits) of what the pattern's match `name`,
// which could not be opened for reading, reaches when that is no regular
// file (a folder or a device the run may not read), and 0 otherwise;
// looked at through a descriptor that can only name it. It only decides
// whether the match is passed over or fails the run: nothing is read
// through it, and a swap meanwhile gives no more than removing the match.
mode_t NonRegularTypeOf(const std::string& name) {
  posix::Result<Descriptor> reached = posix::Open(name, O_PATH);
  if (!reached.ok()) {
    return 0;
  }
  const posix::Result<struct stat> status =
      posix::FileStatus(reached.value.get());
  return status.ok() && !S_ISREG(status.value.st_mode)
             ? static_cast<mode_t>(status.value.st_mode & S_IFMT)
             : 0;
}

}  // namespace

bool PatternMatchesPath(std::string_view pattern, std::string_view path) {
  return fnmatch(FromRoot(pattern, true).c_str(),
                 FromRoot(path, false).c_str(),
                 FNM_PATHNAME | FNM_PERIOD) == 0;
}

bool HoldsWildcard(std::string_view path) {
  return path.find_first_of("*?[") != std::string_view::npos;
}

LogFileList ExpandLogPath(const std::string& path) {
  LogFileList list;
  if (path == kStandardInputName) {
    list.standardInput = true;
    return list;
  }
  // A name that exists is never a pattern: "logs/*" may be a file's name.
  if (!HoldsWildcard(path) ||
      posix::FileStatusAt(AT_FDCWD, path, AT_SYMLINK_NOFOLLOW).ok()) {
    list.files.push_back(path);
    return list;
  }
  list.pattern = true;
  glob_t matches{};
  // No GLOB_BRACE or GLOB_TILDE; GLOB_ERR is left out so that a folder
  // that cannot be read takes none of its files, as for a shell.
  if (glob(path.c_str(), 0, nullptr, &matches) == 0) {
    for (size_t k = 0; k < matches.gl_pathc; ++k) {
      list.files.emplace_back(matches.gl_pathv[k]);
    }
  }
  globfree(&matches);
  return list;
}

std::string TooManyFilesReason(int64_t count, int64_t room) {
  // Appended piece by piece: g++ 12 at -O3 warns, falsely, that a joined
  // temporary may copy overlapping bytes.
  std::string reason = WithThousands(count);
  reason.append(" files, more than the ");
  reason.append(WithThousands(room));
  reason.append(" a run may hold open");
  return reason;
}

Outcome OpenLogInputs(const std::string& path, int64_t room,
                      const LogFileOpener& opener, LogInputs& inputs) {
  inputs = LogInputs();
  const LogFileList list = ExpandLogPath(path);
  inputs.pattern = list.pattern;
  inputs.standardInput = list.standardInput;
  if (list.standardInput) {
    return GoOn();
  }
  if (static_cast<int64_t>(list.files.size()) > room) {
    inputs.failure = EndWith(kLogReadFailedMessage, ExitCannotRead, path);
    inputs.failure.reason =
        TooManyFilesReason(static_cast<int64_t>(list.files.size()), room);
    return GoOn();
  }
  auto fail = [&inputs](Outcome outcome) {
    if (!Ends(inputs.failure)) {
      inputs.failure = std::move(outcome);
    }
  };
  for (const std::string& name : list.files) {
    InputOpen input;
    if (opener) {
      Outcome refused = opener(name, input);
      if (Ends(refused)) {
        inputs.files.clear();
        return refused;
      }
    } else {
      input = OpenInputFile(name);
    }
    if (input.file.valid()) {
      input = TakeInputFile(input.file.Release());
    }
    const bool notOpened = !input.file.valid() && input.error == 0 &&
                           (input.status.st_mode & S_IFMT) != 0;
    if (!input.file.valid() && !notOpened) {
      const int error = input.error;
      // A pattern's match that leads nowhere (a link whose file is gone,
      // one removed since the listing, a socket) is no file of the log.
      const mode_t type = list.pattern ? NonRegularTypeOf(name) : 0;
      if (list.pattern && (error == ENOENT || error == ELOOP ||
                           error == ENXIO || error == ENOTDIR || type != 0)) {
        inputs.skipped.push_back({name, type, error});
        continue;
      }
      fail(EndWith(kLogReadFailedMessage, ExitCannotRead, name,
                   error != 0 ? error : EIO));
      continue;
    }
    if (!S_ISREG(input.status.st_mode)) {
      if (list.pattern) {
        inputs.skipped.push_back(
            {name, static_cast<mode_t>(input.status.st_mode & S_IFMT), 0});
      } else {
        fail(NotRegular(name, S_ISDIR(input.status.st_mode)));
      }
      continue;
    }
    inputs.files.push_back({name, std::move(input.file), input.status});
  }
  if (inputs.files.empty() && list.pattern) {
    Outcome none = EndWith(kLogReadFailedMessage, ExitCannotRead, path);
    SetRefusal(none, Refusal::NoFileMatches);
    fail(std::move(none));
  }
  return GoOn();
}

}  // namespace vorlix
