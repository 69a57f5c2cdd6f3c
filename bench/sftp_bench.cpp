// SFTP against the test sshd on 127.0.0.1 (needs root, as the tests do):
// download and upload of 256 MiB, and a 10,000-entry listing, each against
// OpenSSH's sftp client on the same server, the two sides taking turns, five
// runs each. Both sides are timed after login: ours on a connection that has
// already listed once, OpenSSH's as the time of its batch less the median
// time of a batch holding only `pwd` (its login and SFTP start). The listing
// is timed twice: the command's body, and the whole call through the
// dispatcher until its answer's JSON text is written (what the page gets).
// Then listings of 100,000 and 1,000,000 entries, each timed once through
// the dispatcher until its answer's JSON text is written, with the peak
// memory it took and that memory over the answer's text.
// `sftp_bench list` runs the listings alone.
// Every run starts with no written data waiting for the disk. Ours fsyncs
// what it writes (the downloaded file, and the uploaded one through the
// server's fsync extension); OpenSSH's `get` and `put` do not, so the copies
// are also timed against `get -f` and `put -f`, which fsync as ours do.
// Prints the medians (and the spread) and the ratios OpenSSH / ours, so a
// ratio above 1 means we are faster; the target is at least 1.0.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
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

using orvane::bench::median;
using orvane::bench::require;
using orvane::bench::run_command;
using orvane::bench::seconds_after_sync;
using orvane::test::SshServer;

constexpr int kRuns = 5;

struct Times {
  std::vector<double> ours, theirs;
};

void report(const char* what, const Times& t, double login) {
  std::vector<double> theirs;
  for (double s : t.theirs) theirs.push_back(std::max(s - login, 1e-6));
  double o = median(t.ours), s = median(theirs);
  std::printf("%-17s ours %.3f s (%.3f-%.3f), sftp %.3f s (%.3f-%.3f); ratio %.2f\n", what, o,
              *std::min_element(t.ours.begin(), t.ours.end()),
              *std::max_element(t.ours.begin(), t.ours.end()), s,
              *std::min_element(theirs.begin(), theirs.end()),
              *std::max_element(theirs.begin(), theirs.end()), s / o);
}

}  // namespace

int main(int argc, char** argv) {
  const bool only_listing = argc > 1 && std::string_view(argv[1]) == "list";
  auto& sshd = SshServer::shared();
  orvane::bench::BenchProfile bench;
  auto& state = bench.state();
  auto app = bench.app;
  std::string server_id = orvane::bench::unlock_and_add_test_server(bench, sshd);
  auto session = orvane::commands::ssh_connect(server_id, app, state);
  auto& sftp_sessions = *bench.profile()->sftp_sessions;
  if (!session) return 1;

  const std::string home = std::string("/home/") + SshServer::kUser;
  const std::string remote_dir = home + "/bench";
  const std::string local = bench.dir.string();
  run_command("rm -rf " + remote_dir + " && mkdir -p " + remote_dir + "/many && cd " + remote_dir +
              "/many && seq 1 10000 | xargs touch");
  if (!only_listing) run_command("head -c 268435456 /dev/urandom > " + remote_dir + "/big");
  run_command("chown -R " + std::string(SshServer::kUser) + " " + remote_dir);
  std::string sftp = "sftp -q -i " + (sshd.dir() / "id_ed25519").string() +
                     " -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -P " +
                     std::to_string(sshd.port()) + " -b " + local + "/batch " + SshServer::kUser +
                     "@127.0.0.1 > /dev/null";
  auto openssh = [&](const std::string& batch) {
    std::ofstream(local + "/batch") << batch;
    return seconds_after_sync([&] { run_command(sftp); });
  };
  auto remove_local = [&](const std::string& name) {
    std::error_code ec;
    std::filesystem::remove(local + "/" + name, ec);
  };

  // Our SFTP sessions open with their first use, before any timing.
  require(orvane::commands::sftp_list_directory(*session, home, sftp_sessions).has_value() &&
              sftp_sessions.get_sftp_session(*session).has_value(),
          "warm-up");
  auto listing_answer = [&] {
    auto answer = orvane::test::call(app, "sftp_list_directory",
                                     {{"sessionId", *session}, {"path", remote_dir + "/many"}});
    require(answer.ok && answer.json.size() > 10000 * 60, "listing answer");
  };
  listing_answer();

  std::vector<double> logins;
  Times down, up, list, answered, down_synced, up_synced;
  for (int i = 0; i < kRuns; ++i) {
    logins.push_back(openssh("pwd\n"));
    list.ours.push_back(seconds_after_sync([&] {
      auto listed =
          orvane::commands::sftp_list_directory(*session, remote_dir + "/many", sftp_sessions);
      require(listed && listed->size() == 10000, "listing");
    }));
    list.theirs.push_back(openssh("ls -l " + remote_dir + "/many\n"));
    answered.ours.push_back(seconds_after_sync(listing_answer));
    answered.theirs.push_back(openssh("ls -l " + remote_dir + "/many\n"));
    if (only_listing) continue;

    remove_local("down");
    remove_local("down2");
    down.ours.push_back(seconds_after_sync([&] {
      require(orvane::commands::sftp_download_file(*session, remote_dir + "/big", local + "/down",
                                                   "b", app, sftp_sessions)
                  .has_value(),
              "download");
    }));
    down.theirs.push_back(openssh("get " + remote_dir + "/big " + local + "/down2\n"));
    remove_local("down2");
    down_synced.theirs.push_back(openssh("get -f " + remote_dir + "/big " + local + "/down2\n"));

    up.ours.push_back(seconds_after_sync([&] {
      require(orvane::commands::sftp_upload_file(*session, local + "/down", remote_dir + "/up", "b",
                                                 app, sftp_sessions)
                  .has_value(),
              "upload");
    }));
    up.theirs.push_back(openssh("put " + local + "/down " + remote_dir + "/up2\n"));
    up_synced.theirs.push_back(openssh("put -f " + local + "/down " + remote_dir + "/up2\n"));
  }
  if (!only_listing) {
    run_command("cmp " + local + "/down " + remote_dir + "/big && cmp " + local + "/down " +
                remote_dir + "/up");
  }

  double login = median(logins);
  std::printf(
      "%d runs each; OpenSSH login and SFTP start (pwd-only batch) median %.3f s, "
      "subtracted from its times; ratio = sftp / ours (above 1: we are faster)\n",
      kRuns, login);
  report("list 10,000:", list, login);
  report("list, answered:", answered, login);
  if (!only_listing) {
    report("download 256 MiB:", down, login);
    report("upload 256 MiB:", up, login);
    down_synced.ours = down.ours;
    up_synced.ours = up.ours;
    report("download, get -f:", down_synced, login);
    report("upload, put -f:", up_synced, login);
  }
  std::fflush(stdout);

  for (std::size_t entries : {100000u, 1000000u}) {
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
    require(answer.ok && answer.json.size() > entries * 60, "scale listing answer");
    const double answer_mib = answer.json.size() / 1048576.0;
    std::printf(
        "list %9zu entries (%6.1f MiB answered): %6.3f s, peak %7.1f MiB over the start = %.2f x "
        "the answer\n",
        entries, answer_mib, seconds, peak_mib, peak_mib / answer_mib);
    std::fflush(stdout);
  }
  run_command("rm -rf " + remote_dir);
  orvane::process_exit(0);
}
