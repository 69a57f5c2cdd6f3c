// SFTP against the test sshd on 127.0.0.1 (needs root, as the tests do):
// download and upload of 256 MiB, and a 10,000-entry listing, each against
// OpenSSH's sftp client on the same server in the same run. Prints ratios
// of throughput (ours / OpenSSH's; the target is at least 0.8).
#include <chrono>
#include <cstdio>
#include <fstream>

#include "../tests/ssh_fixture.h"
#include "bench_support.h"
#include "commands/server_commands.h"
#include "commands/sftp_commands.h"
#include "commands/ssh_commands.h"
#include "core/fatal.h"

namespace {

using Clock = std::chrono::steady_clock;
using orvane::test::SshServer;

double seconds(const std::function<void()>& work) {
  auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    orvane::process_exit(1);
  }
}

}  // namespace

int main() {
  auto& sshd = SshServer::shared();
  orvane::bench::BenchProfile bench;
  auto& state = bench.state();
  auto app = bench.app;
  std::string server_id = orvane::bench::unlock_and_add_test_server(bench, sshd);
  auto session = orvane::commands::ssh_connect(server_id, app, state);
  if (!session) return 1;

  const std::string home = std::string("/home/") + SshServer::kUser;
  const std::string remote_dir = home + "/bench";
  const std::string local = bench.dir.string();
  run("rm -rf " + remote_dir + " && mkdir -p " + remote_dir +
      "/many && head -c 268435456 /dev/urandom > " + remote_dir + "/big && cd " + remote_dir +
      "/many && seq 1 10000 | xargs touch && chown -R " + SshServer::kUser + " " + remote_dir);
  std::string sftp = "sftp -q -i " + (sshd.dir() / "id_ed25519").string() +
                     " -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -P " +
                     std::to_string(sshd.port()) + " -b " + local + "/batch " + SshServer::kUser +
                     "@127.0.0.1 > /dev/null";
  auto openssh = [&](const std::string& batch) {
    std::ofstream(local + "/batch") << batch;
    return seconds([&] { run(sftp); });
  };

  double ours_down = seconds([&] {
    if (!orvane::commands::sftp_download_file(*session, remote_dir + "/big", local + "/down", "b",
                                              app, state)) {
      orvane::process_exit(1);
    }
  });
  double theirs_down = openssh("get " + remote_dir + "/big " + local + "/down2\n");
  double ours_up = seconds([&] {
    if (!orvane::commands::sftp_upload_file(*session, local + "/down", remote_dir + "/up", "b", app,
                                            state)) {
      orvane::process_exit(1);
    }
  });
  double theirs_up = openssh("put " + local + "/down " + remote_dir + "/up2\n");
  double ours_list = seconds([&] {
    auto listed = orvane::commands::sftp_list_directory(*session, remote_dir + "/many", state);
    if (!listed || listed->size() != 10000) orvane::process_exit(1);
  });
  double theirs_list = openssh("ls -l " + remote_dir + "/many\n");

  std::printf("download 256 MiB: ours %.2f s, sftp %.2f s; throughput ratio %.2f\n", ours_down,
              theirs_down, theirs_down / ours_down);
  std::printf("upload 256 MiB:   ours %.2f s, sftp %.2f s; throughput ratio %.2f\n", ours_up,
              theirs_up, theirs_up / ours_up);
  std::printf("list 10,000:      ours %.2f s, sftp ls -l %.2f s; ratio %.2f\n", ours_list,
              theirs_list, theirs_list / ours_list);
  run("rm -rf " + remote_dir);
  std::fflush(stdout);
  orvane::process_exit(0);
}
