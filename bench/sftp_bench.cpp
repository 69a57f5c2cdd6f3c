// SFTP against the test sshd on 127.0.0.1 (needs root, as the tests do):
// a 10,000-entry listing, and download and upload of 256 MiB, each against
// OpenSSH's sftp client on the same server. The two sides take turns round
// by round (ours, sftp, ours, sftp, ...), five rounds. Both are timed after
// login, each operation directly: ours on a connection that has already
// listed once, OpenSSH's `sftp` already logged in and fed commands through a
// pipe, each timed until the answer of a `pwd` after it arrives.
// These figures are in-process: the commands are called as the dispatcher
// calls them, their progress events going to a shell that drops them. What
// the user waits for in the window is timed by bench/sftp_listing_bench.py
// (the listing, until the page's promise resolves) and by
// bench/ftp_transfer_bench.py --protocol sftp (the file manager's own
// Download and Upload buttons, progress shown).
// Every listing's names are checked on both sides, and every copy on both
// sides is compared with its source, so a fast wrong answer cannot pass.
// Every run starts with no written data waiting for the disk. Ours fsyncs
// what it writes (the downloaded file, and the uploaded one through the
// server's fsync extension); OpenSSH's `get` and `put` do not, so the copies
// are also timed against `get -f` and `put -f`, which fsync as ours do.
// Then a listing of 100,000 entries (and of 1,000,000 with --big), timed
// once through the dispatcher until its answer's JSON text is written, with
// the peak memory it took over the answer's text.
// `sftp_bench list` runs the listings alone.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string_view>
#include <vector>

#include "../tests/ssh_fixture.h"
#include "../tests/support.h"
#include "bench_support.h"
#include "commands/server_commands.h"
#include "commands/sftp_commands.h"
#include "commands/ssh_commands.h"
#include "core/fatal.h"
#include "core/json_io.h"

namespace {

using orvane::bench::PipedChild;
using orvane::bench::require;
using orvane::bench::run_command;
using orvane::bench::seconds_after_sync;
using orvane::test::SshServer;

constexpr int kRuns = 5;
constexpr int kEntries = 10000;
constexpr std::string_view kMark = "Remote working directory";

// OpenSSH's client, logged in, reading its commands from a pipe.
class Sftp {
 public:
  Sftp(const SshServer& sshd)
      : child_({"sftp", "-q", "-b", "-", "-i", (sshd.dir() / "id_ed25519").string(), "-P",
                std::to_string(sshd.port()), "-o", "StrictHostKeyChecking=no", "-o",
                "UserKnownHostsFile=/dev/null", "-o", "LogLevel=ERROR",
                std::string(SshServer::kUser) + "@127.0.0.1"}) {
    require(child_.write("pwd\n") && child_.read_until(kMark), "sftp login");
  }

  // Seconds until `command` has been carried out and answered; its output
  // goes to `out` when given.
  void end() { child_.end("bye\n"); }

  double run(const std::string& command, std::string* out = nullptr) {
    return seconds_after_sync([&] {
      require(child_.write(command + "\npwd\n") && child_.read_until(kMark, out),
              ("sftp: " + command).c_str());
    });
  }

 private:
  PipedChild child_;
};

// The names of the files `ls -l` printed (the last field of each file line).
std::vector<std::string> listed_names(const std::string& output) {
  std::vector<std::string> names;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] != '-') continue;
    const auto at = line.find_last_of(" /");  // `ls -l DIR` names each file by its path
    names.push_back(line.substr(at + 1));
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

int main(int argc, char** argv) {
  bool only_listing = false, big = false;
  for (int i = 1; i < argc; ++i) {
    only_listing |= std::string_view(argv[i]) == "list";
    big |= std::string_view(argv[i]) == "--big";
  }
  auto& sshd = SshServer::shared();
  orvane::bench::BenchProfile bench;
  auto& state = bench.state();
  auto app = bench.app;
  std::string server_id = orvane::bench::unlock_and_add_test_server(bench, sshd);
  auto session = orvane::commands::ssh_connect(server_id, app, state);
  auto& sftp_sessions = *bench.profile()->sftp_sessions;
  require(session.has_value(), "ssh_connect");

  const std::string home = std::string("/home/") + SshServer::kUser;
  const std::string remote_dir = home + "/bench";
  const std::string many = remote_dir + "/many";
  const std::string local = bench.dir.string();
  run_command("rm -rf " + remote_dir + " && mkdir -p " + many + " && cd " + many + " && seq 1 " +
              std::to_string(kEntries) + " | xargs touch");
  if (!only_listing) run_command("head -c 268435456 /dev/urandom > " + remote_dir + "/big");
  run_command("chown -R " + std::string(SshServer::kUser) + " " + remote_dir);
  std::vector<std::string> expected_names;
  for (int i = 1; i <= kEntries; ++i) expected_names.push_back(std::to_string(i));
  expected_names = sorted(expected_names);

  // Both sides start logged in; our SFTP sessions open with their first use.
  Sftp sftp(sshd);
  require(orvane::commands::sftp_list_directory(*session, home, sftp_sessions).has_value() &&
              sftp_sessions.get_sftp_session(*session).has_value(),
          "warm-up");

  auto ours_listing = [&] {
    std::vector<std::string> names;
    const double s = seconds_after_sync([&] {
      auto listed = orvane::commands::sftp_list_directory(*session, many, sftp_sessions);
      require(listed.has_value(), "listing");
      for (const auto& e : *listed) names.push_back(e.name);
    });
    require(sorted(names) == expected_names, "our listing's names");
    return s;
  };
  auto ours_answered = [&] {
    orvane::Answer answer;
    const double s = seconds_after_sync([&] {
      answer =
          orvane::test::call(app, "sftp_list_directory", {{"sessionId", *session}, {"path", many}});
    });
    require(answer.ok, "listing answer");
    std::vector<std::string> names;
    for (const auto& e : orvane::Json::parse(answer.json)) names.push_back(e.at("name"));
    require(sorted(names) == expected_names, "our answer's names");
    return s;
  };
  auto theirs_listing = [&] {
    std::string out;
    const double s = sftp.run("ls -l " + many, &out);
    require(listed_names(out) == expected_names, "sftp's listing's names");
    return s;
  };
  ours_listing();
  ours_answered();
  theirs_listing();

  std::printf(
      "SFTP on loopback, in-process (the page's figures: bench/sftp_listing_bench.py, "
      "bench/ftp_transfer_bench.py --protocol sftp); %d rounds, ours and OpenSSH's sftp in turn, "
      "both logged in; ratio above 1: ours is faster\n",
      kRuns);
  orvane::bench::print_sides("list 10,000:", "ours", "sftp",
                             orvane::bench::alternate(kRuns, ours_listing, theirs_listing));
  orvane::bench::print_sides("list, answer's text:", "ours", "sftp",
                             orvane::bench::alternate(kRuns, ours_answered, theirs_listing));

  if (!only_listing) {
    const std::string source = remote_dir + "/big";
    auto same = [&](const std::string& copy, const char* what) {
      require(std::system(("cmp -s " + copy + " " + source).c_str()) == 0, what);
    };
    auto remove_local = [&](const std::string& name) {
      std::error_code ec;
      std::filesystem::remove(local + "/" + name, ec);
    };
    auto ours_down = [&] {
      remove_local("down");
      const double s = seconds_after_sync([&] {
        require(orvane::commands::sftp_download_file(*session, source, local + "/down", "b", app,
                                                     sftp_sessions)
                    .has_value(),
                "download");
      });
      same(local + "/down", "our download is the source");
      return s;
    };
    auto theirs_down = [&](const char* get) {
      return [&, get] {
        remove_local("down2");
        const double s = sftp.run(std::string(get) + " " + source + " " + local + "/down2");
        same(local + "/down2", "sftp's download is the source");
        return s;
      };
    };
    auto ours_up = [&] {
      const double s = seconds_after_sync([&] {
        require(orvane::commands::sftp_upload_file(*session, local + "/down", remote_dir + "/up",
                                                   "b", app, sftp_sessions)
                    .has_value(),
                "upload");
      });
      same(remote_dir + "/up", "our upload is the source");
      return s;
    };
    auto theirs_up = [&](const char* put) {
      return [&, put] {
        const double s = sftp.run(std::string(put) + " " + local + "/down " + remote_dir + "/up2");
        same(remote_dir + "/up2", "sftp's upload is the source");
        return s;
      };
    };
    using orvane::bench::alternate;
    using orvane::bench::print_sides;
    print_sides("download 256 MiB:", "ours", "sftp",
                alternate(kRuns, ours_down, theirs_down("get")));
    print_sides("download, get -f:", "ours", "sftp",
                alternate(kRuns, ours_down, theirs_down("get -f")));
    print_sides("upload 256 MiB:", "ours", "sftp", alternate(kRuns, ours_up, theirs_up("put")));
    print_sides("upload, put -f:", "ours", "sftp", alternate(kRuns, ours_up, theirs_up("put -f")));
  }

  sftp.end();
  std::vector<std::size_t> scales{100000};
  if (big) scales.push_back(1000000);
  for (std::size_t entries : scales) {
    const std::string folder = remote_dir + "/scale";
    run_command("rm -rf " + folder + " && mkdir -p " + folder + " && cd " + folder +
                " && seq -f 'file-%07g.txt' 1 " + std::to_string(entries) +
                " | xargs touch && chown -R " + SshServer::kUser + " " + folder);
    require(orvane::bench::reset_high_water(), "reset the high-water mark");
    const long base = orvane::bench::high_water_kib();
    auto start = std::chrono::steady_clock::now();
    auto answer =
        orvane::test::call(app, "sftp_list_directory", {{"sessionId", *session}, {"path", folder}});
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double peak_mib = (orvane::bench::high_water_kib() - base) / 1024.0;
    require(answer.ok && orvane::Json::parse(answer.json).size() == entries,
            "scale listing answer");
    const double answer_mib = answer.json.size() / 1048576.0;
    std::printf(
        "list %9zu entries once, in-process (%6.1f MiB answered): %6.3f s, peak %7.1f MiB over "
        "the start = %.2f x the answer\n",
        entries, answer_mib, seconds, peak_mib, peak_mib / answer_mib);
    std::fflush(stdout);
  }
  run_command("rm -rf " + remote_dir);
  orvane::process_exit(0);
}
