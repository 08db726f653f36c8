#include "driver/run_plan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "scan/log_files.h"
#include "support/file_services.h"
#include "support/identity.h"
#include "support/private_file.h"
#include "support/trusted_path.h"

namespace vorlix {
namespace {

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Returns the outcome that refuses `path` as `trust` found it, with
// `message` and `code`, or GoOn() when it is trusted.
Outcome TrustOutcome(const PathTrust& trust, std::string_view path,
                     std::string_view message, ExitCode code) {
  if (trust.trusted) {
    return GoOn();
  }
  if (trust.place.empty()) {
    // A path that leads nowhere (a missing part, a loop of root's links)
    // is no other user's doing: the run meets the same error where it
    // opens the file, and reports it there as for any run.
    if (trust.error == ENOENT || trust.error == ENOTDIR ||
        trust.error == ELOOP || trust.error == ENAMETOOLONG) {
      return GoOn();
    }
    return EndWith(message,
                   code,
                   std::string(path),
                   trust.error != 0 ? trust.error : EPERM);
  }
  Outcome outcome = EndWith(message, code, trust.place);
  outcome.reason = trust.reason;
  return outcome;
}

// Takes the identity of the owner of the configuration, whose status is
// `config`, where the process is root and the file another user's.
Outcome TakeOwnersIdentity(const struct stat& config, std::string_view path) {
  if (geteuid() != 0 || config.st_uid == 0) {
    return GoOn();
  }
  const IdentityChange change = ActAsUser(config.st_uid, config.st_gid);
  if (change.error != 0) {
    return EndWith(kConfigReadFailedMessage,
                   ExitCannotRead,
                   std::string(path),
                   change.error);
  }
  return GoOn();
}

// Opens the configuration `path` into `handle`, its status in `config`. A
// process that is root walks the path, trusting root and the owner of the
// file it ends at, opens the file from the last folder's descriptor, and
// refuses (setting `refused`) a file that another user can change or
// whose owner has no account.
Outcome OpenConfiguration(std::string_view path, FileHandle& handle,
                          struct stat& config, bool& refused) {
  handle = kNoFile;
  refused = false;
  if (geteuid() != 0) {
    bool notRegular = false;
    handle = OpenRegularFileForReading(path, notRegular);
    if (handle == kNoFile) {
      Outcome outcome = EndWith(kConfigReadFailedMessage,
                                ExitCannotRead,
                                std::string(path),
                                notRegular ? 0 : LastSystemError());
      if (notRegular) {
        outcome.reason = kNotRegularReason;
      }
      return outcome;
    }
    if (fstat(handle, &config) != 0) {
      const int err = errno;
      CloseFile(handle);
      handle = kNoFile;
      return EndWith(
          kConfigReadFailedMessage, ExitCannotRead, std::string(path), err);
    }
    return GoOn();
  }
  TrustedWalk walk;
  walk.owners = TrustedOwners::RootAndOwner;
  walk.openFlags = O_RDONLY;
  TrustedOpen opened = OpenTrustedPath(path, walk);
  const PathTrust& trust = opened.trust;
  if (trust.exists) {
    config = trust.status;
  }
  Outcome outcome;
  if (!trust.place.empty()) {
    outcome = EndWith(kConfigReadFailedMessage, ExitCannotRead, trust.place);
    outcome.reason = trust.reason;
    refused = true;
    return outcome;
  }
  if (trust.error != 0 || !trust.exists) {
    return EndWith(kConfigReadFailedMessage,
                   ExitCannotRead,
                   std::string(path),
                   trust.error != 0 ? trust.error : ENOENT);
  }
  if (opened.fd < 0 || opened.fd > INT16_MAX) {
    outcome = EndWith(kConfigReadFailedMessage,
                      ExitCannotRead,
                      std::string(path),
                      opened.fd < 0 ? 0 : EMFILE);
    if (opened.fd < 0) {
      outcome.reason = S_ISDIR(trust.status.st_mode)
                           ? std::strerror(EISDIR)
                           : std::string(kNotRegularReason);
    }
    return outcome;
  }
  config = trust.status;
  outcome =
      EndWith(kConfigReadFailedMessage, ExitCannotRead, std::string(path));
  if ((config.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    outcome.reason = kConfigOthersMayWriteReason;
  } else if (config.st_uid != 0 && UserName(config.st_uid).empty()) {
    // Its identity would be a uid with the file's group, which may be
    // root's.
    outcome.reason = "owned by uid " + std::to_string(config.st_uid) +
                     ", which has no account";
  } else {
    handle = static_cast<FileHandle>(opened.TakeFd());
    return GoOn();
  }
  refused = true;
  return outcome;
}

// The refusals of a run that stays root: every file on a path that root
// alone controls.
Outcome CheckRootOnlyPaths(const RunSettings& settings) {
  // Each file of a pattern, every one in a folder of root's, stays the
  // pattern's until the scan reads it.
  Outcome outcome;
  const LogFileList logFiles = ExpandLogPath(settings.downloadLogPath);
  for (const std::string& file : logFiles.files) {
    if (file == kStandardInputName) {
      continue;
    }
    outcome = TrustOutcome(CheckRootOnlyPath(file, PathUse::File),
                           file,
                           kLogReadFailedMessage,
                           ExitCannotRead);
    if (Ends(outcome)) {
      return outcome;
    }
  }
  outcome = TrustOutcome(CheckRootOnlyPath(settings.headerPath, PathUse::File),
                         settings.headerPath,
                         kHeaderReadFailedMessage,
                         ExitCannotRead);
  if (Ends(outcome)) {
    return outcome;
  }
  outcome =
      TrustOutcome(CheckRootOnlyPath(settings.bulletinPath, PathUse::File),
                   settings.bulletinPath,
                   kBulletinWriteFailedMessage,
                   ExitWriteFailed);
  if (Ends(outcome)) {
    return outcome;
  }
  const std::string workFolder = FolderOfName(settings.workFileName);
  outcome = TrustOutcome(CheckRootOnlyPath(workFolder, PathUse::Folder),
                         settings.workFileName,
                         kTempWriteFailedMessage,
                         ExitWriteFailed);
  return outcome;
}

// The refusals of the bulletin: it may not be one of the run's inputs, nor
// an existing file that the run's user may not write.
Outcome CheckBulletin(const RunSettings& settings, const struct stat& config) {
  struct stat bulletin;
  if (stat(settings.bulletinPath.c_str(), &bulletin) != 0) {
    // A missing one is made anew; one out of reach cannot be written.
    const int err = errno;
    return err == ENOENT ? GoOn()
                         : EndWith(kBulletinWriteFailedMessage,
                                   ExitWriteFailed,
                                   settings.bulletinPath,
                                   err);
  }
  // Reading or writing a character device (/dev/null) destroys nothing.
  auto same = [&bulletin](const struct stat& other) {
    return SameFile(bulletin, other) && !S_ISCHR(other.st_mode);
  };
  std::string_view reason;
  struct stat input;
  const LogFileList logFiles = ExpandLogPath(settings.downloadLogPath);
  for (const std::string& file : logFiles.files) {
    if (stat(file.c_str(), &input) == 0 && same(input)) {
      reason = kBulletinIsLogReason;
    }
  }
  if (reason.empty() && stat(settings.headerPath.c_str(), &input) == 0 &&
      same(input)) {
    reason = kBulletinIsHeaderReason;
  } else if (reason.empty() && same(config)) {
    reason = kBulletinIsConfigReason;
  }
  if (!reason.empty()) {
    Outcome outcome = EndWith(
        kBulletinWriteFailedMessage, ExitWriteFailed, settings.bulletinPath);
    outcome.reason = reason;
    return outcome;
  }
  // An existing file that could not be cut to length 0 is not replaced.
  if (faccessat(AT_FDCWD, settings.bulletinPath.c_str(), W_OK, AT_EACCESS) !=
      0) {
    const int err = errno;
    return EndWith(kBulletinWriteFailedMessage,
                   ExitWriteFailed,
                   settings.bulletinPath,
                   err);
  }
  return GoOn();
}

}  // namespace

Outcome PlanRun(std::string_view path, RunPlan& plan) {
  plan = RunPlan();
  plan.userId = geteuid();
  FileHandle handle = kNoFile;
  struct stat config {};
  Outcome outcome = OpenConfiguration(path, handle, config, plan.configRefused);
  if (Ends(outcome)) {
    // A refused file of root's would have kept the run root; a status
    // with no file type is that of no file.
    if (plan.configRefused && plan.userId == 0 && config.st_mode != 0 &&
        config.st_uid == 0) {
      plan.userName = UserName(0);
      plan.stayedRoot = true;
      plan.identityKnown = true;
    }
    return outcome;
  }
  plan.configOthersMayWrite = (config.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  outcome = TakeOwnersIdentity(config, path);
  plan.userId = geteuid();
  plan.userName = UserName(plan.userId);
  plan.stayedRoot = plan.userId == 0;
  plan.identityKnown = !Ends(outcome);
  if (Ends(outcome)) {
    CloseFile(handle);
    return outcome;
  }
  plan.config = ReadConfigLines(handle);
  CloseFile(handle);
  outcome = ConfigReadOutcome(plan.config, path);
  if (Ends(outcome)) {
    return outcome;
  }
  plan.configRead = true;
  outcome = BuildRunSettings(plan.config, plan.settings);
  if (Ends(outcome)) {
    return outcome;
  }
  plan.settingsBuilt = true;
  outcome = MonthsLineOutcome(plan.settings, path);
  if (Ends(outcome)) {
    return outcome;
  }
  if (plan.stayedRoot) {
    outcome = CheckRootOnlyPaths(plan.settings);
    if (Ends(outcome)) {
      return outcome;
    }
  }
  return CheckBulletin(plan.settings, config);
}

}  // namespace vorlix
