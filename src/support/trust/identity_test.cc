#include "support/trust/identity.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace vorlix {
namespace {

// What a child that called ActAsUser found; each check is one bit of its
// exit code, so that the parent can name the one that failed.
enum Checks {
  kChangeFailed = 1,
  kWrongUser = 2,
  kWrongGroup = 4,
  kWrongGroups = 8,
  kRootCameBack = 16,
};

// Runs ActAsUser(uid, fileGroup) in a child and returns its checks: the
// ids, the group list `groups` exactly, and that root is out of reach.
int ChecksInChild(uid_t uid, gid_t fileGroup, gid_t group,
                  const std::vector<gid_t>& groups) {
  const pid_t child = fork();
  if (child == 0) {
    int failed = 0;
    if (ActAsUser(uid, fileGroup).error != 0) {
      _exit(kChangeFailed);
    }
    if (getuid() != uid || geteuid() != uid) {
      failed |= kWrongUser;
    }
    if (getgid() != group || getegid() != group) {
      failed |= kWrongGroup;
    }
    gid_t held[64];
    const int count = getgroups(64, held);
    std::vector<gid_t> list(held, held + (count > 0 ? count : 0));
    for (const gid_t wanted : groups) {
      bool found = false;
      for (const gid_t g : list) {
        found = found || g == wanted;
      }
      if (!found) {
        failed |= kWrongGroups;
      }
    }
    if (list.size() != groups.size()) {
      failed |= kWrongGroups;
    }
    if (setuid(0) == 0 || seteuid(0) == 0 || setgid(0) == 0) {
      failed |= kRootCameBack;
    }
    _exit(failed);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
    return -1;
  }
  return WEXITSTATUS(status);
}

TEST(ActAsUser, TakesTheUsersGroupsOrTheFilesGroupForGood) {
  const passwd* nobody = getpwnam("nobody");
  if (geteuid() != 0 || nobody == nullptr) {
    GTEST_SKIP() << "needs root and a user 'nobody' to act as";
  }
  // A user of the database: its primary group and its groups, whatever the
  // file's group.
  std::vector<gid_t> nobodysGroups;
  int count = 0;
  getgrouplist(nobody->pw_name, nobody->pw_gid, nullptr, &count);
  nobodysGroups.resize(static_cast<size_t>(count));
  getgrouplist(nobody->pw_name, nobody->pw_gid, nobodysGroups.data(), &count);
  EXPECT_EQ(0,
            ChecksInChild(nobody->pw_uid, 1234, nobody->pw_gid, nobodysGroups));
  // A user id with no entry: the file's group alone.
  uid_t unknown = 4242420;
  while (getpwuid(unknown) != nullptr) {
    ++unknown;
  }
  EXPECT_EQ(0, ChecksInChild(unknown, 4242, 4242, {4242}));
}

TEST(UserName, NamesAUserOfTheDatabaseOnly) {
  EXPECT_EQ("root", UserName(0));
  uid_t unknown = 4242420;
  while (getpwuid(unknown) != nullptr) {
    ++unknown;
  }
  EXPECT_EQ("", UserName(unknown));
}

}  // namespace
}  // namespace vorlix
