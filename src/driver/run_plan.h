// The plan of a run and of --check: its identity, its settings, every file
// it uses opened once for the stages, and the refusals before it starts.
#ifndef VORLIX_DRIVER_RUN_PLAN_H_
#define VORLIX_DRIVER_RUN_PLAN_H_

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "bulletin/header.h"
#include "driver/config.h"
#include "scan/log_files.h"
#include "settings/outcome.h"
#include "settings/run_settings.h"
#include "support/posix/descriptor.h"
#include "support/trust/private_file.h"
#include "support/trust/replace_file.h"

namespace vorlix {

// Descriptors open beside the log's and those counted: work file and spill.
inline constexpr int64_t kDescriptorsBesidesLogs = 2;

// What PlanRun found.
struct RunPlan {
  ConfigLines config;
  RunSettings settings;
  // Steps done: acting as `userId` for good; lines read; settings built.
  bool identityKnown = false;
  bool configRead = false;
  bool settingsBuilt = false;
  // The user the run acts as, and its name ("" if the user database has none).
  uid_t userId = 0;
  std::string userName;
  // Root throughout: only paths that root alone controls are used.
  bool stayedRoot = false;
  // Refused unread: another user can change it or its path, or it has no owner.
  bool configRefused = false;
  // Its group or others may write it (a run not root reads it anyway).
  bool configOthersMayWrite = false;
  // The files, opened once, that the stages use instead of paths: the log's
  // (or stdin) in reading order, the header unread, the bulletin's folder and
  // its name there, line 7's folder or why it could not be opened.
  LogInputs logs;
  HeaderFile header;
  ReplaceTarget bulletin;
  Descriptor workFolder;
  int workFolderError = 0;
  std::string_view workFolderRefusal;

  // Line 7's folder as the work file takes it.
  PrivateOpen WorkFolder() const {
    return {workFolder.get(), workFolderError, workFolderRefusal};
  }
};

// Opens `path` once (as root, trusting root and its owner), takes its owner's
// identity for good, builds the settings, opens every file once. Refuses
// before any read or write: for root, a file on a path another user can
// change; a pattern matching the bulletin; a bulletin that is an input or
// unwritable. An unopenable log or folder ends the run at its stage. Returns
// GoOn() or the end: 5 (configuration, log, header), 1 or 2 (empty line 3 or
// 5), 4 (bulletin, work file).
Outcome PlanRun(std::string_view path, RunPlan& plan);

}  // namespace vorlix

#endif  // VORLIX_DRIVER_RUN_PLAN_H_
