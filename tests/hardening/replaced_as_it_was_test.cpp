// The output replaced whole keeps what the old file was, or is written in
// place; no other user can steer it to another file; and a run that cannot
// make its new file says why and leaves the old one as it was. Real files,
// real users (setpriv), a small tmpfs where the test may mount one.
// POSIX only: setpriv, ACLs, extended attributes, mount.
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "f05_builder.h"
#include "test_support.h"

namespace {

using f05test::TempDir;

const std::string kOutput = "F05quelt.xyz";

// The shell a user would start it from, in dir, with "$F05TOXYZ" a copy of
// the converter every user may run.
f05test::ChildResult run_shell(const std::string& dir, const std::string& script,
                               int timeout = 120) {
  f05test::ChildOptions options =
      f05test::shell_options(dir, {{"F05TOXYZ", f05test::runnable_by_nobody(F05TOXYZ_BINARY)}});
  options.timeout_seconds = timeout;
  return f05test::run_command({"/bin/sh", "-c", script}, options);
}

bool tools_present() {
  TempDir dir;
  return run_shell(dir.path(),
                   "command -v setpriv && command -v setfacl && command -v getfattr && "
                   "touch f && setfattr -n user.probe -v 1 f && setfacl -m u:65533:r f")
             .exit_status == 0;
}

// What the system says the file is: its ACL, its extended attributes, its
// permission bits, owner and group.
std::string looks(const std::string& dir, const std::string& name) {
  const f05test::ChildResult result =
      run_shell(dir, "getfacl -cp '" + name + "' 2>&1; getfattr -d -m '^user\\.' '" + name +
                         "' 2>&1 | grep -v '^# file'; stat -c '%A %u:%g' '" + name + "'");
  return result.output;
}

std::string inode(const std::string& dir, const std::string& name) {
  return run_shell(dir, "stat -c %i '" + name + "'").output;
}

// Who runs the converter: the file's owner (65534), another user (65533,
// a member of the file's group), the superuser.
struct Runner {
  const char* name;
  std::string prefix;  // before "$F05TOXYZ"
};

const Runner kRunners[] = {
    {"owner", "setpriv --reuid=65534 --regid=65534 --clear-groups "},
    {"another user", "setpriv --reuid=65533 --regid=65533 --groups=65534 "},
    {"root", ""},
};

enum class After : std::uint8_t {
  replaced,  // a new file (another file number), looking as the old one did
  in_place,  // the same file, written in place, looking as it did
  refused,   // not written at all: the bytes as they were
};

struct OldFileCase {
  const char* name;
  std::string setup;  // makes "out" (owned by 65534:65534) in the directory
  After after[3];     // for the owner, another user, root
  // What looks differ after the run, where a write in place by that runner
  // would change them too (set-ID bits); empty: none.
  std::string changed_looks[3];
};

std::string print_cell(After after) {
  switch (after) {
    case After::replaced: return "replaced";
    case After::in_place: return "in place";
    case After::refused: return "refused";
  }
  return {};
}

// One table: each kind of old file, each runner, and what getfacl,
// getfattr and stat say before and after.
TEST(ReplacedAsItWas, EveryOldFileKeepsWhatItWasForEveryRunner) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make files of other users and run as them";
  if (!tools_present()) GTEST_SKIP() << "no setpriv, ACL or extended-attribute tools here";
  const std::string own = "chown 65534:65534 out && ";
  const OldFileCase cases[] = {
      {"AclWithANamedUserAndAMask",
       "echo old > out && " + own + "chmod 0640 out && setfacl -m u:65533:rw,m::rw out",
       {After::replaced, After::in_place, After::replaced},
       {}},
      {"UserAttribute",
       "echo old > out && " + own + "chmod 0666 out && setfattr -n user.note -v kept out",
       {After::replaced, After::in_place, After::replaced},
       {}},
      // A write by anyone but root clears both bits (the group may execute).
      {"SetIdBits",
       "echo old > out && " + own + "chmod 06775 out",
       {After::replaced, After::in_place, After::replaced},
       {"-rwxrwxr-x 65534:65534", "-rwxrwxr-x 65534:65534", ""}},
      {"AnotherOwnersWorldWritableFile",
       "echo old > out && " + own + "chmod 0666 out",
       {After::replaced, After::in_place, After::replaced},
       {}},
      // The owner may not write it; the group may, and root may.
      {"GroupOnlyWrite",
       "echo old > out && " + own + "chmod 0464 out",
       {After::refused, After::in_place, After::replaced},
       {}},
  };
  std::printf("[ table    ] %-32s %-10s %-10s %-10s\n", "old file", "owner", "another", "root");
  for (const OldFileCase& c : cases) {
    std::string row;
    for (int r = 0; r < 3; ++r) {
      const Runner& runner = kRunners[r];
      SCOPED_TRACE(std::string(c.name) + ", run by " + runner.name);
      TempDir dir;
      f05test::write_file(dir.file("F05"), f05test::example_input());
      ASSERT_EQ(run_shell(dir.path(), c.setup).exit_status, 0) << c.setup;
      const std::string looks_before = looks(dir.path(), "out");
      const std::string inode_before = inode(dir.path(), "out");
      const std::string bytes_before = f05test::read_file(dir.file("out"));
      const f05test::ChildResult result =
          run_shell(dir.path(), runner.prefix + "\"$F05TOXYZ\" F05 out");
      ASSERT_TRUE(result.exited());
      const std::string looks_after = looks(dir.path(), "out");
      const bool same_inode = inode(dir.path(), "out") == inode_before;
      const After expected = c.after[r];
      if (expected == After::refused) {
        EXPECT_EQ(result.exit_status, 2) << result.output;
        EXPECT_NE(result.output.find("*ERR* IO-30 "), std::string::npos) << result.output;
        EXPECT_EQ(f05test::read_file(dir.file("out")), bytes_before);
      } else {
        EXPECT_EQ(result.exit_status, 0) << result.output << result.errors;
        EXPECT_EQ(f05test::read_file(dir.file("out")), f05test::example_output());
        EXPECT_EQ(same_inode, expected == After::in_place)
            << (same_inode ? "written in place" : "replaced");
      }
      if (c.changed_looks[r].empty()) {
        EXPECT_EQ(looks_after, looks_before);
      } else {
        // The bits as a write in place leaves them; the rest as before.
        EXPECT_NE(looks_after.find(c.changed_looks[r]), std::string::npos) << looks_after;
        EXPECT_EQ(looks_after.substr(0, looks_after.rfind('\n', looks_after.size() - 2)),
                  looks_before.substr(0, looks_before.rfind('\n', looks_before.size() - 2)));
      }
      EXPECT_EQ(f05test::names_in(dir.path()), (std::vector<std::string>{"F05", "out"}));
      char cell[16];
      std::snprintf(
          cell, sizeof cell, " %-10s",
          print_cell(same_inode || expected == After::refused ? expected : After::replaced)
              .c_str());
      row += cell;
    }
    std::printf("[ table    ] %-32s%s\n", c.name, row.c_str());
  }
}

// Another local user swaps the file it made in a sticky directory for a
// link to a file only root may read, while root's run waits for its input
// (a FIFO held open): the run is refused, and that file is unchanged.
TEST(ReplacedAsItWas, AnotherUserCannotSteerARootRunToAnotherFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root and a second user";
  TempDir dir;
  const std::string setup =
      "mkdir -m 1777 shared && mkdir -m 0700 private && printf 'root only\\r\\n' > private/secret "
      "&& "
      "chmod 0600 private/secret && cp private/secret secret.kept && mkfifo fifo && "
      "setpriv --reuid=65534 --regid=65534 --clear-groups sh -c 'echo mine > shared/out'";
  ASSERT_EQ(run_shell(dir.path(), setup).exit_status, 0);
  const std::string input = f05test::example_input();
  f05test::write_file(dir.file("input"), input);
  // The swap comes once the run holds the output's directory (it then
  // waits for its input), the input only after the swap.
  const std::string script =
      "\"$F05TOXYZ\" fifo shared/out & pid=$!; i=0; "
      "until ls -l /proc/$pid/fd 2>/dev/null | grep -q '/shared$'; do "
      "i=$((i+1)); [ $i -gt 1200 ] && { kill $pid; exit 98; }; sleep 0.05; done; "
      "setpriv --reuid=65534 --regid=65534 --clear-groups sh -c "
      "'ln -s \"$PWD/private/secret\" shared/link && mv -f shared/link shared/out' || exit 99; "
      "kill -0 $pid && cat input > fifo; wait $pid";
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const f05test::ChildResult result = run_shell(dir.path(), script, 120);
    ASSERT_TRUE(result.exited());
    EXPECT_EQ(result.exit_status, 2) << result.output << result.errors;
    EXPECT_EQ(result.output,
              "*ERR* IO-09 file operation failed: replacing shared/out: the output changed during "
              "the run\r\n");
    EXPECT_EQ(f05test::read_file(dir.file("private/secret")),
              f05test::read_file(dir.file("secret.kept")))
        << "the file the link leads to was written";
    EXPECT_EQ(f05test::names_in(dir.file("shared")), std::vector<std::string>{"out"});
    ASSERT_EQ(run_shell(dir.path(),
                        "rm -f shared/out && setpriv --reuid=65534 --regid=65534 --clear-groups "
                        "sh -c 'echo mine > shared/out'")
                  .exit_status,
              0);
  }
}

struct NoNewFileCase {
  const char* name;
  std::string prepare;  // in the directory, where the old output "out" is
  std::string limits;   // before the converter, in the same shell
  std::string reason;   // the system's words the diagnostic must end with
  bool needs_root;
};

// A new file that cannot be made for a reason the system gives: status 2,
// the reason named, the old output byte for byte as it was, nothing left.
TEST(ReplacedAsItWas, NoNewFileLeavesTheOldOutputAndSaysWhy) {
  const NoNewFileCase cases[] = {
      // tmpfs: the old output, then files until no inode is left.
      {"TmpfsWithNoFreeInode",
       "mkdir fs && mount -t tmpfs -o size=1m,nr_inodes=16 none fs && cp old fs/out && "
       "i=0; while touch fs/f$i 2>/dev/null; do i=$((i+1)); done",
       "", std::strerror(ENOSPC), true},
      {"DescriptorsRunOut", "mkdir fs && cp old fs/out", "ulimit -n 6; ", std::strerror(EMFILE),
       false},
      {"FullDisk",
       "mkdir fs && mount -t tmpfs -o size=64k none fs && cp old fs/out && "
       "cat /dev/zero > fs/filler 2>/dev/null; true",
       "", std::strerror(ENOSPC), true},
  };
  const std::string old = "old output\r\nkept as it is\r\n";
  for (const NoNewFileCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_root && ::geteuid() != 0) continue;
    TempDir dir;
    f05test::write_file(dir.file("F05"), f05test::large_input(999, 0));
    f05test::write_file(dir.file("old"), old);
    const f05test::ChildResult prepared = run_shell(dir.path(), c.prepare);
    if (prepared.exit_status != 0) {
      ADD_FAILURE() << "could not prepare: " << prepared.output << prepared.errors;
      continue;
    }
    const std::vector<std::string> names = f05test::names_in(dir.file("fs"));
    const f05test::ChildResult result =
        run_shell(dir.path(), c.limits + "exec \"$F05TOXYZ\" F05 fs/out");
    ASSERT_TRUE(result.exited());
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.output.rfind("*ERR* IO-09 file operation failed: ", 0), 0u) << result.output;
    EXPECT_NE(result.output.find(": " + c.reason + "\r\n"), std::string::npos) << result.output;
    EXPECT_EQ(f05test::read_file(dir.file("fs/out")), old);
    EXPECT_EQ(f05test::names_in(dir.file("fs")), names) << "something left behind";
    std::printf("[ no file  ] %-22s %s", c.name, result.output.c_str());
    if (c.needs_root) (void)::umount2(dir.file("fs").c_str(), MNT_DETACH);
  }
}

// An output name as long as a name may be: the hidden name is cut to fit,
// and the output is replaced whole (another file number), not written in
// place.
TEST(ReplacedAsItWas, ALongestNameIsReplacedWholeToo) {
  for (const std::size_t size : {std::size_t{232}, std::size_t{250}, std::size_t{255}}) {
    SCOPED_TRACE(size);
    TempDir dir;
    const std::string name(size, 'n');
    f05test::write_file(dir.file("F05"), f05test::example_input());
    f05test::write_file(dir.file(name), "old\r\n");
    const std::string before = inode(dir.path(), name);
    const f05test::ChildResult result = run_shell(dir.path(), "exec \"$F05TOXYZ\" F05 " + name);
    ASSERT_TRUE(result.exited());
    EXPECT_EQ(result.exit_status, 0) << result.output;
    EXPECT_EQ(f05test::read_file(dir.file(name)), f05test::example_output());
    EXPECT_NE(inode(dir.path(), name), before) << "written in place";
    EXPECT_EQ(f05test::names_in(dir.path()), (std::vector<std::string>{"F05", name}));
  }
}

}  // namespace
