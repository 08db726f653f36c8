#include "driver/run_plan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "scan/log_files.h"
#include "support/trust/identity.h"
#include "support/trust/input_file.h"
#include "support/process/open_file_limit.h"
#include "support/trust/path_name.h"
#include "support/posix/posix.h"
#include "support/trust/private_file.h"
#include "support/trust/trusted_path.h"
#include "driver/config.h"
#include "bulletin/header.h"
#include "bulletin/bulletin.h"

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

// Opens the configuration `path` into `file`, its status in `config`. A
// process that is root walks the path, trusting root and the owner of the
// file it ends at, opens the file from the last folder's descriptor, and
// refuses (setting `refused`) a file that another user can change or
// whose owner has no account.
Outcome OpenConfiguration(std::string_view path, Descriptor& file,
                          struct stat& config, bool& refused) {
  file.Reset();
  refused = false;
  auto unread = [path](int error = 0) { return ConfigUnread(path, {}, error); };
  auto refuse = [path](Refusal refusal) {
    Outcome outcome = ConfigUnread(path);
    SetRefusal(outcome, refusal);
    return outcome;
  };
  if (geteuid() != 0) {
    InputOpen input = OpenInputFile(std::string(path));
    if (!input.file.valid()) {
      return unread(input.error);
    }
    // A folder opens for reading but is no file to read.
    if (S_ISDIR(input.status.st_mode)) {
      return unread(EISDIR);
    }
    if (!S_ISREG(input.status.st_mode)) {
      return refuse(Refusal::NotRegular);
    }
    config = input.status;
    file = std::move(input.file);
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
  if (!trust.place.empty()) {
    refused = true;
    return ConfigUnread(trust.place, trust.reason);
  }
  if (trust.error != 0 || !trust.exists) {
    return unread(trust.error != 0 ? trust.error : ENOENT);
  }
  if (opened.fd < 0) {
    return S_ISDIR(trust.status.st_mode)
               ? ConfigUnread(path, std::string(posix::ErrorText(EISDIR)))
               : refuse(Refusal::NotRegular);
  }
  if ((config.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    refused = true;
    return refuse(Refusal::ConfigOthersMayWrite);
  }
  // Its identity would be a uid with the file's group, which may be root's.
  if (config.st_uid != 0 && UserName(config.st_uid).empty()) {
    refused = true;
    return ConfigUnread(path, "owned by uid " + std::to_string(config.st_uid) +
                                  ", which has no account");
  }
  file.Reset(opened.TakeFd());
  return GoOn();
}

// Walks `path` for a run that stays root, for `use`, into `opened`: root
// alone trusted, and an existing regular file at the end opened for reading
// when `open`. Returns TrustOutcome's refusal of `named`.
Outcome WalkRootOnly(const std::string& path, PathUse use, bool open,
                     TrustedOpen& opened, const std::string& named,
                     std::string_view message, ExitCode code) {
  TrustedWalk walk;
  walk.use = use;
  walk.owners = TrustedOwners::Root;
  walk.openFlags = open ? O_RDONLY : kOpenNone;
  opened = OpenTrustedPath(path, walk);
  return TrustOutcome(opened.trust, named, message, code);
}

// Returns the error of a walk that opened no file for the path it found
// at `trust`: the system's, ENOENT for a path that leads nowhere, or 0 for
// an entry that is no regular file (`trust.status` tells which).
int WalkError(const PathTrust& trust) {
  if (trust.error != 0) {
    return trust.error;
  }
  return trust.exists ? 0 : ENOENT;
}

// Opens a file of the log of a run that stays root: through the walk of
// its path, which refuses a path that another user can change and hands
// over the descriptor of the file it reached.
Outcome OpenRootOnlyLogFile(const std::string& path, InputOpen& input) {
  TrustedOpen opened;
  Outcome outcome = WalkRootOnly(
      path, PathUse::File, true, opened, path, kLogReadFailedMessage,
      ExitCannotRead);
  if (Ends(outcome)) {
    return outcome;
  }
  if (opened.fd >= 0) {
    input.file.Reset(opened.TakeFd());
    return GoOn();
  }
  input.error = WalkError(opened.trust);
  if (input.error == 0) {
    input.status = opened.trust.status;
  }
  return GoOn();
}

// Opens the header of a run that stays root through the walk of its path,
// as OpenHeaderFile opens it by name.
HeaderFile OpenRootOnlyHeader(TrustedOpen& opened) {
  HeaderFile header;
  if (opened.fd >= 0) {
    header.file.Reset(opened.TakeFd());
    header.state = HeaderState::Open;
    return header;
  }
  const int error = WalkError(opened.trust);
  header.systemError = error;
  header.state = error == 0                            ? HeaderState::NotRegular
                 : error == ENOENT || error == ENOTDIR ? HeaderState::NotFound
                                                       : HeaderState::Unreadable;
  return header;
}

// Returns the bulletin's place of a run that stays root from the walk of
// its path, which holds the folder of the entry it ends at, past its links:
// an existing file (or a device or a FIFO, written in place), or a missing
// name in that folder. A path whose last link leads where the walk cannot
// follow (a link of the kernel's own, "/dev/stdout") is taken as the
// kernel follows it, which no other user can change on a trusted path.
ReplaceTarget RootOnlyBulletin(TrustedOpen& opened, const std::string& path) {
  const std::string_view last = LastPartOfName(path);
  if (opened.folderFd < 0 || (!opened.trust.exists && opened.name != last)) {
    return OpenReplaceTarget(path);
  }
  ReplaceTarget target;
  target.folder.Reset(opened.TakeFolderFd());
  const posix::Result<int> flags = posix::StatusFlags(target.folder.get());
  target.syncable = flags.ok() && (flags.value & O_PATH) == 0;
  target.name = opened.name;
  target.path = path;
  target.direct = opened.trust.exists && !S_ISREG(opened.trust.status.st_mode);
  return target;
}

// Opens the header, the bulletin's folder and line 7's folder of the plan
// once each; for a run that stays root, each through the walk of its path,
// which refuses a path that another user can change.
Outcome OpenOtherFiles(RunPlan& plan) {
  const RunSettings& settings = plan.settings;
  const std::string workFolder = FolderOfName(settings.workFileName);
  if (!plan.stayedRoot) {
    plan.header = OpenHeaderFile(settings.headerPath);
    plan.bulletin = OpenReplaceTarget(settings.bulletinPath);
    const PrivateOpen folder = OpenFolder(workFolder);
    plan.workFolder.Reset(folder.fd);
    plan.workFolderError = folder.error;
    plan.workFolderRefusal = folder.refusal;
    return GoOn();
  }
  TrustedOpen header;
  Outcome outcome = WalkRootOnly(settings.headerPath, PathUse::File, true,
                                 header, settings.headerPath,
                                 kHeaderReadFailedMessage, ExitCannotRead);
  if (Ends(outcome)) {
    return outcome;
  }
  plan.header = OpenRootOnlyHeader(header);
  TrustedOpen bulletin;
  outcome = WalkRootOnly(settings.bulletinPath, PathUse::File, false,
                         bulletin, settings.bulletinPath,
                         kBulletinWriteFailedMessage, ExitWriteFailed);
  if (Ends(outcome)) {
    return outcome;
  }
  plan.bulletin = RootOnlyBulletin(bulletin, settings.bulletinPath);
  TrustedOpen folder;
  outcome = WalkRootOnly(workFolder, PathUse::Folder, false, folder,
                         settings.workFileName, kTempWriteFailedMessage,
                         ExitWriteFailed);
  if (Ends(outcome)) {
    return outcome;
  }
  plan.workFolder.Reset(folder.TakeFd());
  plan.workFolderError = plan.workFolder.valid() ? 0 : WalkError(folder.trust);
  if (plan.workFolderError == 0 && !plan.workFolder.valid()) {
    plan.workFolderError = ENOTDIR;
  }
  return GoOn();
}

// The refusals of the bulletin: line 3's pattern may not match it, it may
// not be one of the run's inputs as the plan opened them, nor an existing
// file that the run's user may not write.
Outcome CheckBulletin(const RunPlan& plan, const struct stat& config) {
  const RunSettings& settings = plan.settings;
  auto refuse = [&settings](Refusal refusal, std::string_view words = {}) {
    Outcome outcome = EndWith(
        kBulletinWriteFailedMessage, ExitWriteFailed, settings.bulletinPath);
    SetRefusal(outcome, refusal);
    if (!words.empty()) {
      outcome.reason = words;
    }
    return outcome;
  };
  // One out of reach cannot be written; a missing one only when `missingOk`.
  auto failed = [&settings](int error, bool missingOk = false) {
    return missingOk && error == ENOENT
               ? GoOn()
               : EndWith(kBulletinWriteFailedMessage, ExitWriteFailed,
                         settings.bulletinPath, error);
  };
  // Tonight's bulletin would be one of tomorrow's files of the log.
  if (plan.logs.pattern &&
      PatternMatchesPath(settings.downloadLogPath, settings.bulletinPath)) {
    return refuse(Refusal::PatternMatchesBulletin);
  }
  const ReplaceTarget& target = plan.bulletin;
  if (!target.folder.valid()) {
    // A missing folder is named where the bulletin is made, as one that
    // is removed meanwhile.
    if (!target.refusal.empty()) {
      return refuse(Refusal::None, target.refusal);
    }
    return failed(target.error, true);
  }
  const posix::Result<struct stat> found = posix::FileStatusAt(
      target.folder.get(), target.name, AT_SYMLINK_NOFOLLOW);
  if (!found.ok()) {
    return failed(found.error, true);  // a missing one is made anew
  }
  const struct stat& bulletin = found.value;
  // Reading or writing a character device (/dev/null) destroys nothing.
  auto same = [&bulletin](const struct stat& other) {
    return SameFile(bulletin, other) && !S_ISCHR(other.st_mode);
  };
  for (const LogInput& file : plan.logs.files) {
    if (same(file.status)) {
      return refuse(Refusal::BulletinIsLog);
    }
  }
  if (plan.header.file.valid()) {
    const posix::Result<struct stat> header =
        posix::FileStatus(plan.header.file.get());
    if (header.ok() && same(header.value)) {
      return refuse(Refusal::BulletinIsHeader);
    }
  }
  if (same(config)) {
    return refuse(Refusal::BulletinIsConfig);
  }
  // An existing file that could not be cut to length 0 is not replaced.
  const posix::Status writable =
      posix::AccessAt(target.folder.get(), target.name, W_OK, AT_EACCESS);
  return writable.ok() ? GoOn() : failed(writable.error);
}

}  // namespace

Outcome PlanRun(std::string_view path, RunPlan& plan) {
  plan = RunPlan();
  plan.userId = geteuid();
  Descriptor configFile;
  struct stat config {};
  Outcome outcome =
      OpenConfiguration(path, configFile, config, plan.configRefused);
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
    return outcome;
  }
  plan.config = ReadConfigLines(configFile.get());
  configFile.Reset();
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
  if (!Ends(outcome)) {
    outcome = OpenOtherFiles(plan);
  }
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
