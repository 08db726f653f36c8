#include "driver/run_plan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "scan/log_files.h"
#include "support/file_services.h"
#include "support/identity.h"
#include "support/input_file.h"
#include "support/open_file_limit.h"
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

// Returns whether the file of a run that stays root that the open reached
// (whether one was open, and its status) is the one that the walk found at
// `trust`: one that is not was swapped between. A path that the walk found
// leading nowhere, which no other user can make, may still reach a file
// through the kernel's own links ("/dev/stdin").
bool SameAsWalked(const PathTrust& trust, bool opened,
                  const struct stat& status) {
  return !opened || !trust.exists || SameFile(trust.status, status);
}

// Opens each file of the log of a run that stays root: only on a path
// that root alone controls, and only the file that the walk reached.
Outcome OpenRootOnlyLogFile(const std::string& path, Descriptor& file,
                            int& error) {
  const PathTrust trust = CheckRootOnlyPath(path, PathUse::File);
  Outcome outcome =
      TrustOutcome(trust, path, kLogReadFailedMessage, ExitCannotRead);
  if (Ends(outcome)) {
    return outcome;
  }
  InputOpen opened = OpenInputFile(path);
  error = opened.error;
  if (!SameAsWalked(trust, opened.file.valid(), opened.status)) {
    error = ESTALE;
    return GoOn();
  }
  file = std::move(opened.file);
  return GoOn();
}

// Opens the header, the bulletin's folder and line 7's folder of the plan
// once each; for a run that stays root, each on a path that root alone
// controls and the same file that the walk reached.
Outcome OpenOtherFiles(RunPlan& plan) {
  const RunSettings& settings = plan.settings;
  PathTrust trust;
  if (plan.stayedRoot) {
    trust = CheckRootOnlyPath(settings.headerPath, PathUse::File);
    Outcome outcome = TrustOutcome(trust,
                                   settings.headerPath,
                                   kHeaderReadFailedMessage,
                                   ExitCannotRead);
    if (Ends(outcome)) {
      return outcome;
    }
  }
  plan.header = OpenHeaderFile(settings.headerPath);
  struct stat status;
  if (plan.stayedRoot && plan.header.file.valid() &&
      (fstat(plan.header.file.get(), &status) != 0 ||
       !SameAsWalked(trust, true, status))) {
    plan.header.file.Reset();
    plan.header.state = HeaderState::Unreadable;
    plan.header.systemError = ESTALE;
  }
  if (plan.stayedRoot) {
    trust = CheckRootOnlyPath(settings.bulletinPath, PathUse::File);
    Outcome outcome = TrustOutcome(trust,
                                   settings.bulletinPath,
                                   kBulletinWriteFailedMessage,
                                   ExitWriteFailed);
    if (Ends(outcome)) {
      return outcome;
    }
  }
  plan.bulletin = OpenReplaceTarget(settings.bulletinPath);
  // The name is the last link's file, or a link to a device or a FIFO
  // that is written through.
  if (plan.stayedRoot && plan.bulletin.folder.valid() &&
      fstatat(plan.bulletin.folder.get(),
              plan.bulletin.name.c_str(),
              &status,
              0) == 0 &&
      !SameAsWalked(trust, true, status)) {
    return EndWith(kBulletinWriteFailedMessage,
                   ExitWriteFailed,
                   settings.bulletinPath,
                   ESTALE);
  }
  const std::string workFolder = FolderOfName(settings.workFileName);
  if (plan.stayedRoot) {
    trust = CheckRootOnlyPath(workFolder, PathUse::Folder);
    Outcome outcome = TrustOutcome(trust,
                                   settings.workFileName,
                                   kTempWriteFailedMessage,
                                   ExitWriteFailed);
    if (Ends(outcome)) {
      return outcome;
    }
  }
  const PrivateOpen folder = OpenFolder(workFolder);
  plan.workFolder.Reset(folder.fd);
  plan.workFolderError = folder.error;
  plan.workFolderRefusal = folder.refusal;
  if (plan.stayedRoot && plan.workFolder.valid() &&
      (fstat(plan.workFolder.get(), &status) != 0 ||
       !SameAsWalked(trust, true, status))) {
    plan.workFolder.Reset();
    plan.workFolderError = ESTALE;
  }
  return GoOn();
}

// The refusals of the bulletin: line 3's pattern may not match it, it may
// not be one of the run's inputs as the plan opened them, nor an existing
// file that the run's user may not write.
Outcome CheckBulletin(const RunPlan& plan, const struct stat& config) {
  const RunSettings& settings = plan.settings;
  auto refuse = [&settings](std::string_view reason) {
    Outcome outcome = EndWith(
        kBulletinWriteFailedMessage, ExitWriteFailed, settings.bulletinPath);
    outcome.reason = reason;
    return outcome;
  };
  // Tonight's bulletin would be one of tomorrow's files of the log.
  if (plan.logs.pattern &&
      PatternMatchesPath(settings.downloadLogPath, settings.bulletinPath)) {
    return refuse(kPatternMatchesBulletinReason);
  }
  const ReplaceTarget& target = plan.bulletin;
  if (!target.folder.valid()) {
    // A missing folder is named where the bulletin is made, as one that
    // is removed meanwhile.
    if (!target.refusal.empty()) {
      return refuse(target.refusal);
    }
    return target.error == ENOENT ? GoOn()
                                  : EndWith(kBulletinWriteFailedMessage,
                                            ExitWriteFailed,
                                            settings.bulletinPath,
                                            target.error);
  }
  struct stat bulletin;
  if (fstatat(target.folder.get(), target.name.c_str(), &bulletin,
              AT_SYMLINK_NOFOLLOW) != 0) {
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
  struct stat header;
  for (const LogInput& file : plan.logs.files) {
    if (same(file.status)) {
      return refuse(kBulletinIsLogReason);
    }
  }
  if (plan.header.file.valid() && fstat(plan.header.file.get(), &header) == 0 &&
      same(header)) {
    return refuse(kBulletinIsHeaderReason);
  }
  if (same(config)) {
    return refuse(kBulletinIsConfigReason);
  }
  // An existing file that could not be cut to length 0 is not replaced.
  if (faccessat(target.folder.get(), target.name.c_str(), W_OK, AT_EACCESS) !=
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
  bool notRegular = false;
  const FileHandle handle = OpenRegularFileForReading(path, notRegular);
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
  struct stat config;
  if (fstat(handle, &config) != 0) {
    const int err = errno;
    CloseFile(handle);
    return EndWith(
        kConfigReadFailedMessage, ExitCannotRead, std::string(path), err);
  }
  Outcome outcome = TakeOwnersIdentity(config, path);
  plan.userId = geteuid();
  plan.userName = UserName(plan.userId);
  plan.stayedRoot = plan.userId == 0;
  plan.identityKnown = !Ends(outcome);
  if (!Ends(outcome) && plan.stayedRoot) {
    // The file itself and the folders on its path, the same file as the
    // one that is read.
    if ((config.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
      outcome =
          EndWith(kConfigReadFailedMessage, ExitCannotRead, std::string(path));
      outcome.reason = kOtherUserWritableReason;
    } else {
      const PathTrust trust = CheckRootOnlyPath(path, PathUse::File);
      outcome =
          TrustOutcome(trust, path, kConfigReadFailedMessage, ExitCannotRead);
      if (!Ends(outcome) &&
          (!trust.exists || !SameFile(trust.status, config))) {
        outcome = EndWith(kConfigReadFailedMessage,
                          ExitCannotRead,
                          std::string(path),
                          ESTALE);
      }
    }
  }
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
  outcome = OpenOtherFiles(plan);
  if (Ends(outcome)) {
    return outcome;
  }
  // Every file of a long rotation is open at once while the log is read.
  RaiseOpenFileLimit();
  const LogFileOpener opener =
      plan.stayedRoot ? LogFileOpener(OpenRootOnlyLogFile) : LogFileOpener();
  outcome = OpenLogInputs(plan.settings.downloadLogPath,
                          DescriptorsLeft() - kDescriptorsBesidesLogs,
                          opener,
                          plan.logs);
  if (Ends(outcome)) {
    return outcome;
  }
  return CheckBulletin(plan, config);
}

}  // namespace vorlix
