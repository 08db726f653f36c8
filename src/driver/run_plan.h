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
  // Steps done: the run acts as `userId` for good; `config` holds the lines;
  // `settings` were built from them.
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
  // The files, opened once: the stages use these, never the paths. Line 3's
  // files (or standard input) in reading order; the header, unread; the
  // bulletin's folder past its name's links, and the name there; line 7's
  // folder, or why it could not be opened.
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

// Opens the configuration `path` once (as root, by a walk trusting root and
// its owner), takes its owner's identity for good, builds the settings and
// opens every file of the run once. Before anything is read or written it
// refuses: for a root run, a file on a path another user can change; a
// pattern matching the bulletin; a bulletin that is an input; a bulletin the
// user may not write. A log or folder that cannot be opened ends the run at
// its stage. Returns GoOn() or the end: 5 for the configuration, log and
// header, 1 and 2 for empty lines 3 and 5, 4 for bulletin and work file.
Outcome PlanRun(std::string_view path, RunPlan& plan);

}  // namespace vorlix

#endif  // VORLIX_DRIVER_RUN_PLAN_H_
