// The batch recipes of the README run as written: GNU parallel on this
// machine, GNU parallel across hosts through a real sshd on 127.0.0.1
// (two host names, aliases for it in an ssh config), and a Slurm array
// job on a real controller and node with munge. The test starts each
// daemon in the foreground from a temporary directory and stops it by its
// process id. The daemons need root (slurmd runs each job as its owner,
// sshd logs in through its privilege separation), as CI runs.
// POSIX only: starts daemons and shell recipes with posix_spawn and fork.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"

extern char** environ;

namespace cli_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using f05test::ChildResult;
using f05test::example_input;
using f05test::example_output;
using f05test::kSourceDir;
using f05test::lines_of;
using f05test::read_file;
using f05test::replaced;
using f05test::TempDir;
using f05test::write_file;
using Variables = std::vector<std::pair<std::string, std::string>>;

using f05test::kConverter;

// This process's environment with the given variables set, and without
// any that would redirect the converter's files.
std::vector<std::string> environment_with(const Variables& set) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text = *entry;
    const std::string_view name = text.substr(0, text.find('='));
    if (f05test::same_ignoring_case(name, "F05") ||
        f05test::same_ignoring_case(name, "F05quelt.xyz"))
      continue;
    bool replaced = false;
    for (const auto& variable : set) replaced = replaced || variable.first == name;
    if (!replaced) result.emplace_back(text);
  }
  for (const auto& [name, value] : set) result.push_back(name + "=" + value);
  return result;
}

// A daemon in the foreground, started as a shell would start it (default
// signal dispositions, nothing blocked), standard input from /dev/null,
// its output in a log file.
class Daemon {
 public:
  Daemon(std::vector<std::string> argv, const Variables& env, fs::path log) : log_(std::move(log)) {
    std::vector<std::string> env_strings = environment_with(env);
    std::vector<char*> envp;
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<char*> args;
    for (auto& s : argv) args.push_back(s.data());
    args.push_back(nullptr);

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, log_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    const int error = ::posix_spawn(&pid_, args[0], &files, &attributes, args.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&files);
    if (error != 0) {
      ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(error);
      pid_ = -1;
    }
  }
  Daemon(const Daemon&) = delete;
  Daemon& operator=(const Daemon&) = delete;
  ~Daemon() { stop(); }

  bool running() {
    if (pid_ < 0) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == 0) return true;
    pid_ = -1;
    return false;
  }

  // SIGTERM, and SIGKILL for one that has not ended ten seconds later.
  void stop() {
    if (!running()) return;
    ::kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (running() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(20ms);
    if (running()) {
      ADD_FAILURE() << "pid " << pid_ << " ignored SIGTERM; killed\n" << log();
      ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
      pid_ = -1;
    }
  }

  std::string log() const { return fs::exists(log_) ? read_file(log_) : std::string(); }

 private:
  pid_t pid_ = -1;
  fs::path log_;
};

bool eventually(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

// A TCP port on the loopback address that nobody listens on just now.
int free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int port = -1;
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port = ntohs(address.sin_port);
  }
  if (fd >= 0) ::close(fd);
  EXPECT_GT(port, 0) << std::strerror(errno);
  return port;
}

bool accepts_connections(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

// A command started as from a shell in directory, with these variables.
ChildResult run(const std::vector<std::string>& argv, const std::string& directory = {},
                const Variables& env = {}) {
  return f05test::run_command(argv, f05test::shell_options(directory, env));
}

// The first ```sh block after the paragraph that starts with the marker.
std::string readme_recipe(const std::string& marker) {
  const std::string readme = read_file(kSourceDir / "README.md");
  const std::size_t at = readme.find("\n" + marker);
  EXPECT_NE(at, std::string::npos) << marker;
  const std::string fence = "```sh\n";
  const std::size_t start = readme.find(fence, at);
  if (at == std::string::npos || start == std::string::npos) return {};
  const std::size_t body = start + fence.size();
  return readme.substr(body, readme.find("```\n", body) - body);
}

// The ```sh block of the README that holds the text.
std::string readme_recipe_with(const std::string& text) {
  const std::string readme = read_file(kSourceDir / "README.md");
  const std::size_t at = readme.find(text);
  const std::size_t start = readme.rfind("```sh\n", at);
  EXPECT_TRUE(at != std::string::npos && start != std::string::npos) << text;
  if (at == std::string::npos || start == std::string::npos) return {};
  const std::size_t body = start + 6;
  return readme.substr(body, readme.find("```\n", body) - body);
}

// The example with E exponents: no record carries the signature, so
// there is no coordinate block; the last record is a line of text.
std::string without_coordinate_block() {
  std::string text = example_input();
  for (const char* exponent : {"D+", "D-"}) {
    for (std::size_t at; (at = text.find(exponent)) != std::string::npos;) text[at] = 'E';
  }
  return text;
}

// The example's block ended after atom 10: converted, with a warning
// that the block may be cut short (atoms 11 and 12 keep their numbers).
std::string cut_short_block() {
  return replaced(example_input(),
                  "   -0.4042280550D+01   -0.2333811764D+01   -0.5750749337D-01   11\r\n"
                  "   -0.4042280550D+01    0.2333811764D+01   -0.1041837286D+00   12\r\n",
                  "");
}

const std::string kCutShortWarning =
    "f05toxyz: warning: record 6 of F05 holds an atomic number after the field of atom 10; the "
    "coordinate "
    "block may be cut short";

// Twenty structure directories under work/structures, named with blanks
// and leading dashes; one F05 is a symbolic link to a file outside, two
// are faulty (no coordinate block: exit 1; a letter in an atomic number:
// exit 2), one converts with a warning. One more directory holds an F05 that links to nothing: no
// recipe may take it.
class Recipes : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(structures_);
    write_file(work_ / "outside.f05", example_input());
    for (int i = 1; i <= 20; ++i) {
      std::string number = std::to_string(i);
      if (i < 10) number.insert(0, 1, '0');
      std::string name = i % 3 == 0 ? "-" : "mol";
      name.append(i % 3 == 1 ? " " : "").append(number).append(i % 3 == 0 ? " leading dash" : "");
      const fs::path dir = structures_ / name;
      fs::create_directories(dir);
      expected_status_[dir.string()] = 0;
      if (i == 4) {
        fs::create_symlink(work_ / "outside.f05", dir / "F05");
      } else if (i == 7) {
        write_file(dir / "F05", without_coordinate_block());
        expected_status_[dir.string()] = 1;
        no_block_dir_ = dir.string();
      } else if (i == 10) {
        write_file(dir / "F05", cut_short_block());
        warned_dir_ = dir.string();
      } else if (i == 15) {
        write_file(dir / "F05",
                   replaced(example_input(), "       6         6", "      C6         6"));
        expected_status_[dir.string()] = 2;
        diagnostic_dir_ = dir.string();
      } else {
        write_file(dir / "F05", example_input());
      }
    }
    fs::create_directories(structures_ / "dangling");
    fs::create_symlink(work_ / "nowhere", structures_ / "dangling" / "F05");
  }

  // Every structure converted or failed as its input says; nothing in the
  // dangling one.
  // The recipes write standard XYZ beside each F05. A failed conversion
  // leaves no atom: through the batch script no file at all (it removes
  // the empty one the converter made), through parallel none or an empty one.
  void expect_outputs(bool empty_ones_removed) {
    TempDir reference;
    write_file(reference / "F05", example_input());
    const ChildResult xyz = f05test::run_command({kConverter, "--xyz", "F05", "-"},
                                                 f05test::shell_options(reference.path()));
    ASSERT_EQ(xyz.exit_status, 0);
    write_file(reference / "F05", cut_short_block());
    const ChildResult warned = f05test::run_command({kConverter, "--xyz", "F05", "-"},
                                                    f05test::shell_options(reference.path()));
    ASSERT_EQ(warned.exit_status, 0);
    for (const auto& [dir, status] : expected_status_) {
      const fs::path output = fs::path(dir) / "F05.xyz";
      EXPECT_FALSE(fs::exists(fs::path(dir) / "F05quelt.xyz")) << dir;
      if (status == 0) {
        EXPECT_EQ(read_file(output), dir == warned_dir_ ? warned.output : xyz.output) << dir;
      } else if (empty_ones_removed) {
        EXPECT_FALSE(fs::exists(output)) << dir;
      } else {
        EXPECT_EQ(read_file(output), "") << dir;
      }
    }
    EXPECT_FALSE(fs::exists(structures_ / "dangling" / "F05.xyz"));
  }

  std::map<std::string, int> expected_failures() const {
    std::map<std::string, int> result;
    for (const auto& [dir, status] : expected_status_) {
      if (status != 0) result[dir] = status;
    }
    return result;
  }

  // The job log of GNU parallel: each structure once, the failed ones with
  // their exit status; the hosts that ran the jobs.
  std::set<std::string> check_job_log(const fs::path& log) {
    std::set<std::string> hosts;
    std::set<std::string> seen;
    std::map<std::string, int> failed;
    const std::vector<std::string> lines = lines_of(read_file(log));
    EXPECT_FALSE(lines.empty());
    for (std::size_t i = 1; i < lines.size(); ++i) {
      std::vector<std::string> fields;
      std::size_t from = 0;
      for (std::size_t tab; (tab = lines[i].find('\t', from)) != std::string::npos;
           from = tab + 1) {
        fields.push_back(lines[i].substr(from, tab - from));
      }
      fields.push_back(lines[i].substr(from));
      if (fields.size() != 9) {
        ADD_FAILURE() << "job log line " << i << ": " << lines[i];
        continue;
      }
      // "cd -- DIR && f05toxyz --xyz F05 F05.xyz", DIR quoted when it holds a blank.
      std::string dir = fields[8];
      const std::string prefix = "cd -- ";
      const std::string suffix = " && f05toxyz --xyz F05 F05.xyz";
      EXPECT_EQ(dir.rfind(prefix, 0), 0u) << dir;
      EXPECT_TRUE(dir.ends_with(suffix)) << dir;
      dir = dir.substr(prefix.size(), dir.size() - prefix.size() - suffix.size());
      if (dir.size() >= 2 && dir.front() == '\'' && dir.back() == '\'')
        dir = dir.substr(1, dir.size() - 2);
      seen.insert(dir);
      hosts.insert(fields[1]);
      if (fields[6] != "0") failed[dir] = std::stoi(fields[6]);
    }
    std::set<std::string> all;
    for (const auto& entry : expected_status_) all.insert(entry.first);
    EXPECT_EQ(seen, all);
    EXPECT_EQ(failed, expected_failures());
    return hosts;
  }

  // --tag: every line of output starts with its structure's directory and
  // a tab; the messages of the faulty ones are there under their names
  // (parallel tags the empty rest after each CR too).
  void check_tagged_output(const std::vector<std::string>& lines) {
    std::map<std::string, std::vector<std::string>> messages;
    for (const std::string& line : lines) {
      const std::string tag = line.substr(0, line.find('\t'));
      EXPECT_TRUE(expected_status_.count(tag) == 1 && line.size() > tag.size()) << line;
      const std::string text = line.substr(tag.size() + 1);
      messages[tag].push_back(text.substr(0, text.find('\r')));
    }
    EXPECT_EQ(messages[no_block_dir_],
              (std::vector<std::string>{"*** Data Not Found ***", "*** Read Error ***",
                                        "*** Data Not Found ***"}));
    ASSERT_EQ(messages[diagnostic_dir_].size(), 1u);
    EXPECT_EQ(messages[diagnostic_dir_][0].rfind("*ERR* IO-07 ", 0), 0u)
        << messages[diagnostic_dir_][0];
    EXPECT_EQ(messages.size(), 2u) << "a good conversion printed something";
  }

  // The converter's standard error, tagged alike on parallel's: the
  // warning under the directory it concerns, and no other structure's
  // converter line. (A remote login shell may add lines of its own.)
  void check_tagged_warnings(const std::string& errors) {
    std::map<std::string, std::vector<std::string>> messages;
    for (const std::string& line : lines_of(errors)) {
      const std::string tag = line.substr(0, line.find('\t'));
      const std::string text = line.substr(std::min(line.size(), tag.size() + 1));
      // Warnings only: a hint beside a failed structure's report is not one.
      if (expected_status_.count(tag) == 1 && text.rfind("f05toxyz: warning: ", 0) == 0) {
        messages[tag].push_back(text);
      }
    }
    EXPECT_EQ(messages[warned_dir_], std::vector<std::string>{kCutShortWarning}) << errors;
    EXPECT_EQ(messages.size(), 1u) << errors;
  }

  TempDir work_;
  fs::path structures_ = work_ / "structures";
  std::map<std::string, int> expected_status_;  // directory: its exit status
  std::string no_block_dir_;
  std::string diagnostic_dir_;
  std::string warned_dir_;
};

// The converter found on PATH, as the recipes expect it.
class ConverterOnPath {
 public:
  ConverterOnPath() { fs::create_symlink(kConverter, bin_ / "f05toxyz"); }
  const std::string& dir() const { return bin_.path(); }
  std::string path_variable() const {
    const char* path = std::getenv("PATH");
    return bin_.path() + ":" + (path != nullptr ? path : "/usr/bin:/bin");
  }

 private:
  TempDir bin_;
};

TEST_F(Recipes, ParallelOnThisMachineTagsEachLineAndLogsEachStatus) {
  const std::string recipe = readme_recipe("The same with [GNU parallel]");
  ASSERT_NE(recipe.find("--tag"), std::string::npos) << recipe;
  ConverterOnPath converter;
  TempDir parallel_home;
  const ChildResult outcome =
      run({"/bin/bash", "-c", recipe}, work_.path(),
          {{"PATH", converter.path_variable()}, {"PARALLEL_HOME", parallel_home.path()}});
  // The recipe's last command lists the failed ones from the job log.
  EXPECT_NE(
      outcome.output.find("exit 1: cd -- '" + no_block_dir_ + "' && f05toxyz --xyz F05 F05.xyz\n"),
      std::string::npos)
      << outcome.output << outcome.errors;
  EXPECT_NE(outcome.output.find("exit 2: cd -- '" + diagnostic_dir_ +
                                "' && f05toxyz --xyz F05 F05.xyz\n"),
            std::string::npos)
      << outcome.output;
  std::vector<std::string> converted;
  for (const std::string& line : lines_of(outcome.output)) {
    if (line.rfind("exit ", 0) != 0) converted.push_back(line);
  }
  check_tagged_output(converted);
  check_tagged_warnings(outcome.errors);
  EXPECT_EQ(check_job_log(work_ / "convert.log"), std::set<std::string>{":"});
  expect_outputs(false);
}

// An sshd on a free port of 127.0.0.1 with a throw-away host key, letting
// in the current user with a throw-away key; sessions find the converter
// on PATH.
class Sshd {
 public:
  explicit Sshd(const std::string& converter_dir) {
    // The privilege separation directory is compiled into sshd; Debian's
    // service creates it at boot, a fresh machine may not have it. It is
    // left in place afterwards, as the service leaves it: removed, it would
    // pull the floor from under another sshd started meanwhile.
    if (!fs::exists("/run/sshd")) {
      fs::create_directories("/run/sshd");
      fs::permissions("/run/sshd", fs::perms::owner_all | fs::perms::group_read |
                                       fs::perms::group_exec | fs::perms::others_read |
                                       fs::perms::others_exec);
    }
    for (const char* key : {"host_key", "user_key"}) {
      const ChildResult made = run(
          {"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", (dir_ / key).string()});
      EXPECT_EQ(made.exit_status, 0) << made.output << made.errors;
    }
    write_file(dir_ / "authorized_keys", read_file(dir_ / "user_key.pub"));
    port_ = free_port();
    // MaxStartups: parallel opens sixteen sessions at once.
    write_file(dir_ / "sshd_config",
               "ListenAddress 127.0.0.1\nPort " + std::to_string(port_) + "\nHostKey " +
                   (dir_ / "host_key").string() + "\nAuthorizedKeysFile " +
                   (dir_ / "authorized_keys").string() + "\nPidFile " +
                   (dir_ / "sshd.pid").string() +
                   "\nStrictModes no\nUsePAM no\nPasswordAuthentication no\n"
                   "KbdInteractiveAuthentication no\nPermitRootLogin prohibit-password\n"
                   "MaxStartups 64\nSubsystem sftp none\nSetEnv PATH=" +
                   converter_dir + ":/usr/bin:/bin\n");
    write_file(dir_ / "known_hosts",
               "[127.0.0.1]:" + std::to_string(port_) + " " + read_file(dir_ / "host_key.pub"));
    const std::string user = cli_user();
    write_file(dir_ / "ssh_config", "Host node01 node02\n  HostName 127.0.0.1\n  Port " +
                                        std::to_string(port_) + "\n  User " + user +
                                        "\n  IdentityFile " + (dir_ / "user_key").string() +
                                        "\n  IdentitiesOnly yes\n  UserKnownHostsFile " +
                                        (dir_ / "known_hosts").string() +
                                        "\n  StrictHostKeyChecking yes\n  BatchMode yes\n");
    daemon_.emplace(std::vector<std::string>{"/usr/sbin/sshd", "-D", "-e", "-f",
                                             (dir_ / "sshd_config").string()},
                    Variables{}, dir_ / "sshd.log");
    ready_ = eventually([&] { return !daemon_->running() || accepts_connections(port_); }, 20s) &&
             daemon_->running();
  }
  Sshd(const Sshd&) = delete;
  Sshd& operator=(const Sshd&) = delete;
  ~Sshd() { daemon_.reset(); }

  bool ready() const { return ready_; }
  fs::path ssh_config() const { return dir_ / "ssh_config"; }
  std::string log() const { return daemon_->log(); }

 private:
  static std::string cli_user() {
    const ChildResult who = run({"/usr/bin/id", "-un"});
    return who.output.substr(0, who.output.find('\n'));
  }

  TempDir dir_;
  int port_ = -1;
  bool ready_ = false;
  std::optional<Daemon> daemon_;
};

TEST_F(Recipes, ParallelAcrossHostsThroughSsh) {
  if (::geteuid() != 0) GTEST_SKIP() << "sshd's privilege separation needs root";
  const std::string recipe = readme_recipe("**Several machines with GNU parallel:**");
  ASSERT_NE(recipe.find("--sshlogin 8/node01,8/node02,:"), std::string::npos) << recipe;
  ConverterOnPath converter;
  Sshd sshd(converter.dir());
  ASSERT_TRUE(sshd.ready()) << sshd.log();

  TempDir parallel_home;
  const ChildResult outcome = run({"/bin/bash", "-c", recipe}, work_.path(),
                                  {{"PATH", converter.path_variable()},
                                   {"PARALLEL_HOME", parallel_home.path()},
                                   {"PARALLEL_SSH", "ssh -F " + sshd.ssh_config().string()}});
  EXPECT_EQ(outcome.exit_status, 2) << "parallel's status counts the failed jobs\n"
                                    << outcome.output << outcome.errors;
  check_tagged_output(lines_of(outcome.output));
  check_tagged_warnings(outcome.errors);
  const std::set<std::string> hosts = check_job_log(work_ / "convert.log");
  EXPECT_TRUE(hosts.count("node01") == 1 && hosts.count("node02") == 1)
      << "no job ran through ssh\n"
      << outcome.errors << sshd.log();
  expect_outputs(false);
}

// munged, slurmctld and one slurmd on this machine, every file of theirs
// in a temporary directory, each on ports free just now; no accounting.
class SlurmCluster {
 public:
  SlurmCluster() {
    // munged wants its socket's directories searchable by everyone and its
    // key readable by its owner alone.
    fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read |
                                     fs::perms::others_exec);
    const ChildResult key =
        run({"/usr/sbin/mungekey", "--create", "--keyfile=" + (dir_ / "munge.key").string()});
    EXPECT_EQ(key.exit_status, 0) << key.output << key.errors;
    const fs::path socket = dir_ / "munge.socket";
    munged_.emplace(std::vector<std::string>{"/usr/sbin/munged", "--foreground",
                                             "--key-file=" + (dir_ / "munge.key").string(),
                                             "--socket=" + socket.string(),
                                             "--pid-file=" + (dir_ / "munged.pid").string(),
                                             "--log-file=" + (dir_ / "munged.log").string(),
                                             "--seed-file=" + (dir_ / "munged.seed").string()},
                    Variables{}, dir_ / "munged.out");
    if (!eventually([&] { return !munged_->running() || fs::exists(socket); }, 20s) ||
        !munged_->running())
      return;

    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    const std::string short_host = std::string(host).substr(0, std::string(host).find('.'));
    fs::create_directories(dir_ / "state");
    fs::create_directories(dir_ / "spool");
    const int controller_port = free_port();
    int node_port = free_port();
    while (node_port == controller_port) node_port = free_port();
    // CPUs: every task of the array at once, however many the machine has.
    write_file(
        conf(),
        "ClusterName=f05test\n"
        "SlurmctldHost=" +
            short_host +
            "(127.0.0.1)\n"
            "SlurmctldPort=" +
            std::to_string(controller_port) +
            "\n"
            "SlurmdPort=" +
            std::to_string(node_port) +
            "\n"
            "AuthType=auth/munge\nCredType=cred/munge\n"
            "AuthInfo=socket=" +
            socket.string() +
            "\n"
            "SlurmUser=root\nSlurmdUser=root\n"
            "StateSaveLocation=" +
            (dir_ / "state").string() +
            "\n"
            "SlurmdSpoolDir=" +
            (dir_ / "spool").string() +
            "\n"
            "SlurmctldPidFile=" +
            (dir_ / "slurmctld.pid").string() +
            "\n"
            "SlurmdPidFile=" +
            (dir_ / "slurmd.pid").string() +
            "\n"
            "SlurmctldLogFile=" +
            (dir_ / "slurmctld.log").string() +
            "\n"
            "SlurmdLogFile=" +
            (dir_ / "slurmd.log").string() +
            "\n"
            "ProctrackType=proctrack/linuxproc\nTaskPlugin=task/none\n"
            "JobAcctGatherType=jobacct_gather/none\nAccountingStorageType=accounting_storage/none\n"
            "JobCompType=jobcomp/none\nMpiDefault=none\nSwitchType=switch/none\n"
            "SelectType=select/cons_tres\nSelectTypeParameters=CR_Core\n"
            "SchedulerType=sched/builtin\nReturnToService=2\nSlurmdParameters=config_overrides\n"
            "NodeName=f05node NodeAddr=127.0.0.1 CPUs=20 RealMemory=2048 State=UNKNOWN\n"
            "PartitionName=batch Nodes=f05node Default=YES MaxTime=INFINITE State=UP\n");
    slurmctld_.emplace(std::vector<std::string>{"/usr/sbin/slurmctld", "-D", "-f", conf().string()},
                       env(), dir_ / "slurmctld.out");
    slurmd_.emplace(
        std::vector<std::string>{"/usr/sbin/slurmd", "-D", "-N", "f05node", "-f", conf().string()},
        env(), dir_ / "slurmd.out");
    ready_ = eventually(
        [&] {
          if (!slurmctld_->running() || !slurmd_->running()) return true;
          const ChildResult node =
              run({"/usr/bin/scontrol", "show", "node", "f05node"}, ".", env());
          return node.output.find("State=IDLE") != std::string::npos;
        },
        30s);
    ready_ = ready_ && slurmctld_->running() && slurmd_->running();
  }
  SlurmCluster(const SlurmCluster&) = delete;
  SlurmCluster& operator=(const SlurmCluster&) = delete;
  // The node first, then the controller, then the authentication it uses.
  ~SlurmCluster() {
    slurmd_.reset();
    slurmctld_.reset();
    munged_.reset();
  }

  bool ready() const { return ready_; }
  fs::path conf() const { return dir_ / "slurm.conf"; }
  Variables env() const { return {{"SLURM_CONF", conf().string()}}; }
  std::string logs() const {
    std::string all;
    for (const char* name : {"munged.out", "slurmctld.out", "slurmd.out"}) {
      if (fs::exists(dir_ / name))
        all += std::string("--- ") + name + "\n" + read_file(dir_ / name);
    }
    return all;
  }

 private:
  TempDir dir_;
  bool ready_ = false;
  std::optional<Daemon> munged_;
  std::optional<Daemon> slurmctld_;
  std::optional<Daemon> slurmd_;
};

struct ArrayTask {
  std::string state;
  int exit_code = -1;
};

// The tasks of an array job as the controller lists them, once every one
// has ended; empty if they have not within the limit.
std::map<int, ArrayTask> ended_tasks(const SlurmCluster& cluster, const std::string& job,
                                     std::size_t count) {
  static const std::regex kTask(R"(ArrayTaskId=(\d+) .*JobState=([A-Z_]+) .*ExitCode=(\d+):(\d+))");
  std::map<int, ArrayTask> tasks;
  const bool ended = eventually(
      [&] {
        tasks.clear();
        const ChildResult shown =
            run({"/usr/bin/scontrol", "-o", "show", "job", job}, ".", cluster.env());
        for (const std::string& line : lines_of(shown.output)) {
          std::smatch match;
          if (!std::regex_search(line, match, kTask))
            return false;  // pending tasks show as a range
          const std::string state = match[2];
          if (state == "PENDING" || state == "RUNNING" || state == "CONFIGURING" ||
              state == "COMPLETING") {
            return false;
          }
          tasks[std::stoi(match[1])] = {state, std::stoi(match[3])};
        }
        return tasks.size() == count;
      },
      40s);
  if (!ended) tasks.clear();
  return tasks;
}

TEST_F(Recipes, SlurmArrayJob) {
  if (::geteuid() != 0) GTEST_SKIP() << "slurmd runs the jobs as their owner and needs root";
  SlurmCluster cluster;
  ASSERT_TRUE(cluster.ready()) << cluster.logs();

  // The README's commands, in a directory with the structures and the
  // examples beside them; the stray redirections must not reach any task.
  fs::create_directory_symlink(kSourceDir / "examples", work_ / "examples");
  Variables env = cluster.env();
  env.emplace_back("F05TOXYZ", kConverter);
  env.emplace_back("F05", "/nonexistent/F05");
  env.emplace_back("f05QUELT.XYZ", "/nonexistent/out.xyz");
  const std::string recipe = readme_recipe("**A Slurm cluster:**");
  const ChildResult submitted = run({"/bin/bash", "-c", recipe}, work_.path(), env);
  ASSERT_EQ(submitted.exit_status, 0) << submitted.output << submitted.errors;
  std::smatch match;
  const std::string said = submitted.output;
  ASSERT_TRUE(std::regex_search(said, match, std::regex(R"(Submitted batch job (\d+))"))) << said;
  const std::string job = match[1];

  std::vector<std::string> listed;
  const std::string list = read_file(work_ / "structures.list");
  for (std::size_t from = 0, end; (end = list.find('\0', from)) != std::string::npos;
       from = end + 1) {
    listed.push_back(list.substr(from, end - from));
  }
  ASSERT_EQ(listed.size(), 20u);

  const std::map<int, ArrayTask> tasks = ended_tasks(cluster, job, listed.size());
  ASSERT_EQ(tasks.size(), listed.size()) << "the job did not end in time\n" << cluster.logs();
  std::map<std::string, int> failed;
  for (const auto& [task, result] : tasks) {
    ASSERT_TRUE(task >= 1 && task <= 20) << task;
    const std::string& dir = listed[static_cast<std::size_t>(task - 1)];
    EXPECT_EQ(result.state, result.exit_code == 0 ? "COMPLETED" : "FAILED") << dir;
    if (result.exit_code != 0) failed[dir] = result.exit_code;
    // The task's log names its directory and ends with the status.
    const std::string log =
        read_file(work_ / ("f05toxyz-" + job + "_" + std::to_string(task) + ".log"));
    const std::string head = "task " + std::to_string(task) + ": ";
    EXPECT_EQ(log.rfind(head + dir + "\n", 0), 0u) << log;
    EXPECT_TRUE(log.ends_with(head + "exit status " + std::to_string(result.exit_code) + "\n"))
        << log;
  }
  EXPECT_EQ(failed, expected_failures());
  expect_outputs(true);

  // The README's ways to find the failed tasks without accounting: each
  // names exactly the two.
  std::set<std::string> failed_tasks;
  std::set<std::string> failed_logs;
  for (const auto& [task, result] : tasks) {
    if (result.exit_code == 0) continue;
    failed_tasks.insert(std::to_string(task));
    failed_logs.insert("f05toxyz-" + job + "_" + std::to_string(task) + ".log");
  }
  const std::string finding = readme_recipe_with("sacct -j <jobid>");
  bool summed_up = false;
  for (std::string line : lines_of(finding)) {
    if (line.rfind("sacct ", 0) == 0) continue;  // needs the accounting daemon
    for (std::size_t at; (at = line.find("<jobid>")) != std::string::npos;)
      line.replace(at, 7, job);
    const ChildResult found = run({"/bin/bash", "-c", line}, work_.path(), cluster.env());
    // The summary: the failed ones and the one with warnings under their
    // directories, and the count.
    if (line.find(" --summary ") != std::string::npos) {
      summed_up = true;
      EXPECT_EQ(found.exit_status, 1) << line << "\n" << found.output << found.errors;
      EXPECT_NE(
          found.output.find("FAILED (exit 1): " + no_block_dir_ + "\n    *** Data Not Found ***\n"),
          std::string::npos)
          << found.output;
      EXPECT_NE(found.output.find("FAILED (exit 2): " + diagnostic_dir_ + "\n    *ERR* IO-07 "),
                std::string::npos)
          << found.output;
      EXPECT_NE(found.output.find("WARNING: " + warned_dir_ + "\n    " + kCutShortWarning + "\n"),
                std::string::npos)
          << found.output;
      EXPECT_TRUE(found.output.ends_with("\n18 converted (1 with warnings), 2 failed\n"))
          << found.output;
      continue;
    }
    std::set<std::string> named;
    for (const std::string& shown : lines_of(found.output)) {
      std::smatch task;
      if (line.rfind("scontrol ", 0) == 0 &&
          std::regex_search(shown, task, std::regex(R"(ArrayTaskId=(\d+) )"))) {
        named.insert(task[1]);
      } else {
        named.insert(shown);
      }
    }
    EXPECT_EQ(named, line.rfind("scontrol ", 0) == 0 ? failed_tasks : failed_logs) << line << "\n"
                                                                                   << found.output;
  }
  EXPECT_TRUE(summed_up) << finding;
}

}  // namespace
}  // namespace cli_test
