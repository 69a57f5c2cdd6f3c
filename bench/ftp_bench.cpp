// FTP against the test pyftpdlib server on 127.0.0.1: download and upload of
// 64 MiB through the commands (the download's reply text included), against
// Python's ftplib on the same server in the same run, both timed after login,
// five runs each. Prints the medians, the ratios ours / ftplib throughput
// (target at least 0.8) and our peak memory over the file size (target
// under 6). Then listings of 100,000 and 1,000,000 entries from a scripted
// server (tests/ftp_fake_server.h, so the server's own cost is not in it),
// each timed from the call until its answer's JSON text is written (what
// the page gets), with the peak memory it took over the listing's text.
// `ftp_bench list` runs the listings alone.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string_view>
#include <vector>

#include "../tests/ftp_fake_server.h"
#include "../tests/ftp_fixture.h"
#include "../tests/support.h"
#include "bench_support.h"
#include "commands/ftp_commands.h"
#include "commands/server_commands.h"
#include "core/byte_json.h"
#include "core/fatal.h"

namespace {

using orvane::bench::median;
using orvane::bench::require;
using Clock = std::chrono::steady_clock;
using orvane::test::FtpServer;

constexpr int kRuns = 5;
constexpr std::size_t kSize = 64u << 20;

long peak_kib() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// A listing of `entries` lines in the Unix long form, as servers send it.
std::string listing_text(std::size_t entries) {
  std::string text = "total " + std::to_string(entries) + "\r\n";
  text.reserve(entries * 64);
  char line[128];
  for (std::size_t i = 0; i < entries; ++i) {
    int n = std::snprintf(line, sizeof line,
                          "-rw-r--r--    1 owner    group    %8zu Dec 15 03:32 file-%07zu.txt\r\n",
                          i * 37 % 100000, i);
    text.append(line, static_cast<std::size_t>(n));
  }
  return text;
}

// One listing of `entries` from a scripted server, through the dispatcher.
void time_listing(orvane::bench::BenchProfile& bench, std::size_t entries) {
  using orvane::bench::high_water_kib;
  const std::string text = listing_text(entries);
  orvane::test::FakeFtpServer fake([&](orvane::test::FakeFtpServer::Control& c) {
    c.greet_and_log_in();
    c.answer("250 CWD ok");
    {
      auto data = c.passive();
      c.read_line();  // LIST
      c.reply("150 here it comes");
      orvane::test::send_text(data.get(), text);
    }
    c.reply("226 done");
    c.answer("221 bye");
  });
  orvane::ServerInput input{"fake",
                            "127.0.0.1",
                            static_cast<std::uint16_t>(fake.port()),
                            "user",
                            orvane::AuthType::Password,
                            "ftp",
                            std::nullopt,
                            std::string("password"),
                            std::nullopt,
                            std::nullopt};
  auto server = orvane::commands::create_server(input, *bench.profile()->server_manager);
  require(server.has_value(), "fake server");
  const std::string id = "list-" + std::to_string(entries);
  require(orvane::commands::ftp_connect(id, server->id, bench.state()).has_value(), "connect");
  require(orvane::bench::reset_high_water(), "reset the high-water mark");
  const long base = high_water_kib();
  auto start = Clock::now();
  auto answer =
      orvane::test::call(bench.app, "ftp_list_directory", {{"sessionId", id}, {"path", "/"}});
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const long peak = high_water_kib();
  require(answer.ok && answer.json.size() > entries * 100, "listing answer");
  require(orvane::commands::ftp_disconnect(id).has_value(), "disconnect");
  fake.join();
  const double text_mib = text.size() / 1048576.0;
  std::printf(
      "list %9zu entries (%6.1f MiB of text, %6.1f MiB answered): %6.3f s, peak %7.1f MiB over the "
      "start = %.2f x the text\n",
      entries, text_mib, answer.json.size() / 1048576.0, seconds, (peak - base) / 1024.0,
      (peak - base) / 1024.0 / text_mib);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const bool only_listing = argc > 1 && std::string_view(argv[1]) == "list";
  auto& ftpd = FtpServer::shared();
  orvane::bench::BenchProfile bench;
  std::string server_id = orvane::bench::unlock_and_add_test_server(bench, ftpd);
  if (only_listing) {
    for (std::size_t entries : {100000u, 1000000u}) time_listing(bench, entries);
    orvane::process_exit(0);
  }
  require(orvane::commands::ftp_connect("bench", server_id, bench.state()).has_value(), "connect");

  {
    std::mt19937_64 random(1);
    std::string bytes(kSize, '\0');
    for (auto& b : bytes) b = static_cast<char>(random());
    std::ofstream(ftpd.root() / "big", std::ios::binary) << bytes;
  }
  const long base = peak_kib();

  std::vector<double> down, up, text;
  std::vector<std::uint8_t> content;
  for (int i = 0; i < kRuns; ++i) {
    auto start = Clock::now();
    {
      auto answer = orvane::commands::ftp_download_file("bench", "/big", std::nullopt);
      require(answer && *answer && (*answer)->bytes.size() == kSize, "download");
      const std::string& bytes = (*answer)->bytes;
      auto text_start = Clock::now();
      std::string reply = orvane::byte_array_json(bytes);  // what the page receives
      require(reply.size() > kSize, "reply");
      text.push_back(std::chrono::duration<double>(Clock::now() - text_start).count());
      if (content.empty()) content.assign(bytes.begin(), bytes.end());
    }
    down.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    // The command frame moves the parsed content into the command; so does
    // the bench, copying before the clock starts.
    std::vector<std::uint8_t> upload = content;
    start = Clock::now();
    require(orvane::commands::ftp_upload_file("bench", "/up", std::move(upload), std::nullopt)
                .has_value(),
            "upload");
    up.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  const long peak = peak_kib();

  const std::string script = std::string(ORVANE_BENCH_DIR) + "/ftp_bench.py";
  const std::string command = "/usr/bin/python3 " + script + " 127.0.0.1 " +
                              std::to_string(ftpd.port()) + " " + FtpServer::kUser + " " +
                              FtpServer::kPassword + " /big /up2 " + std::to_string(kRuns);
  std::vector<double> py_down, py_up;
  std::FILE* out = ::popen(command.c_str(), "r");
  require(out != nullptr, "ftplib");
  double d = 0, u = 0;
  while (std::fscanf(out, "%lf %lf", &d, &u) == 2) {
    py_down.push_back(d);
    py_up.push_back(u);
  }
  require(::pclose(out) == 0 && py_down.size() == kRuns, "ftplib runs");
  require(
      std::system(("cmp -s " + (ftpd.root() / "big").string() + " " + (ftpd.root() / "up").string())
                      .c_str()) == 0,
      "upload is byte-exact");

  const double mib = kSize / 1048576.0;
  std::printf(
      "%d runs each, 64 MiB, medians; ratio = ftplib time / ours (throughput ours / "
      "ftplib, target >= 0.8)\n",
      kRuns);
  std::printf("download: ours %.3f s (%.0f MiB/s), ftplib %.3f s (%.0f MiB/s); ratio %.2f\n",
              median(down), mib / median(down), median(py_down), mib / median(py_down),
              median(py_down) / median(down));
  std::printf("          of which the reply text %.3f s\n", median(text));
  std::printf("upload:   ours %.3f s (%.0f MiB/s), ftplib %.3f s (%.0f MiB/s); ratio %.2f\n",
              median(up), mib / median(up), median(py_up), mib / median(py_up),
              median(py_up) / median(up));
  std::printf("our peak memory over the start: %.1f MiB = %.2f x the file size (target < 6)\n",
              (peak - base) / 1024.0, (peak - base) * 1024.0 / kSize);
  std::fflush(stdout);
  for (std::size_t entries : {100000u, 1000000u}) time_listing(bench, entries);
  orvane::process_exit(0);
}
