// FTP against the test pyftpdlib server on 127.0.0.1, 64 MiB each way,
// against Python's ftplib on the same server in the same run, both logged in
// once and timed after login, taking turns round by round (ours, ftplib,
// ours, ...), five rounds:
//  - into and from a file: the file manager's path (`localPath`, streamed
//    between the server and the disk in the back end) against ftplib's
//    retrbinary into a file and storbinary from one;
//  - in memory: the download's bytes answer through the dispatcher with the
//    record the window's shell writes for the page from it (base64), the
//    upload from content already in memory, against ftplib into and from
//    memory.
// Both figures are in-process; bench/ftp_transfer_bench.py times the file
// manager's own buttons in the window. Every copy on both sides is checked
// against the source (sha256, or the bytes themselves) before it counts.
// Prints each side's median and spread and the ratio ftplib time / ours
// (our throughput over ftplib's; target at least 0.8), and our peak memory
// over the file size (target under 6). Then a listing of 100,000 entries
// (and of 1,000,000 with --big) from a scripted server
// (tests/ftp_fake_server.h, so the server's own cost is not in it), timed
// from the call until its answer's JSON text is written (what the page
// gets), with the peak memory it took over the listing's text.
// `ftp_bench list` runs the listings alone.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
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
#include "core/fatal.h"
#include "shell/page_delivery.h"

namespace {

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
  orvane::server_manager::ServerInput input{"fake",
                                            "127.0.0.1",
                                            static_cast<std::uint16_t>(fake.port()),
                                            "user",
                                            orvane::server_manager::AuthType::Password,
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

// Python's ftplib, logged in, taking one transfer at a time (bench/ftp_bench.py).
class Ftplib {
 public:
  Ftplib(const FtpServer& ftpd)
      : child_({"/usr/bin/python3", std::string(ORVANE_BENCH_DIR) + "/ftp_bench.py", "127.0.0.1",
                std::to_string(ftpd.port()), FtpServer::kUser, FtpServer::kPassword}) {
    std::string ready;
    require(child_.read_until("\n", &ready) && ready == "ready\n", "ftplib login");
  }

  // The seconds ftplib took for `command`, once the sha256 of what it moved
  // is `sha256`.
  void end() { child_.end(); }

  double run(const std::string& command, const std::string& sha256) {
    ::sync();
    std::string answer;
    require(child_.write(command + "\n") && child_.read_until("\n", &answer),
            ("ftplib " + command).c_str());
    double seconds = 0;
    char digest[65] = {};
    require(std::sscanf(answer.c_str(), "%lf %64s", &seconds, digest) == 2, "ftplib's answer");
    require(sha256 == digest, ("ftplib moved other bytes: " + command).c_str());
    return seconds;
  }

 private:
  orvane::bench::PipedChild child_;
};

std::string sha256_of(const std::filesystem::path& file) {
  std::string out;
  std::FILE* p = ::popen(("sha256sum " + file.string()).c_str(), "r");
  require(p != nullptr, "sha256sum");
  char buffer[128];
  while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
  require(::pclose(p) == 0 && out.size() >= 64, "sha256sum");
  return out.substr(0, 64);
}

}  // namespace

int main(int argc, char** argv) {
  bool only_listing = false, big = false;
  for (int i = 1; i < argc; ++i) {
    only_listing |= std::string_view(argv[i]) == "list";
    big |= std::string_view(argv[i]) == "--big";
  }
  std::vector<std::size_t> scales{100000};
  if (big) scales.push_back(1000000);
  auto& ftpd = FtpServer::shared();
  orvane::bench::BenchProfile bench;
  std::string server_id = orvane::bench::unlock_and_add_test_server(bench, ftpd);
  if (only_listing) {
    for (std::size_t entries : scales) time_listing(bench, entries);
    orvane::process_exit(0);
  }
  require(orvane::commands::ftp_connect("bench", server_id, bench.state()).has_value(), "connect");

  const auto root = ftpd.root();
  std::string content;
  {
    std::mt19937_64 random(1);
    content.assign(kSize, '\0');
    for (auto& b : content) b = static_cast<char>(random());
    std::ofstream(root / "big", std::ios::binary) << content;
  }
  const std::string source_sha = sha256_of(root / "big");
  const std::string local_dir = bench.dir.string();
  const long base = peak_kib();
  Ftplib ftplib(ftpd);
  using orvane::bench::alternate;
  using orvane::bench::print_sides;
  using orvane::bench::seconds_after_sync;

  auto check = [&](const std::filesystem::path& copy, const char* what) {
    require(sha256_of(copy) == source_sha, what);
  };
  auto ours_down_file = [&] {
    const double s = seconds_after_sync([&] {
      auto answer = orvane::commands::ftp_download_file("bench", "/big", local_dir + "/down");
      require(answer && !*answer, "download to a file");
    });
    check(local_dir + "/down", "our download to a file is the source");
    return s;
  };
  auto ours_up_file = [&] {
    const double s = seconds_after_sync([&] {
      require(orvane::commands::ftp_upload_file("bench", "/up", std::nullopt, local_dir + "/down")
                  .has_value(),
              "upload from a file");
    });
    check(root / "up", "our upload from a file is the source");
    return s;
  };
  // The download's bytes answer through the dispatcher, and the record the
  // window's shell writes for the page from it (base64 in a JSON array).
  std::vector<double> text;
  auto ours_down_memory = [&] {
    orvane::Answer answer;
    const double s = seconds_after_sync([&] {
      answer = orvane::test::call(bench.app, "ftp_download_file",
                                  {{"sessionId", "bench"}, {"remotePath", "/big"}});
      require(answer.ok && answer.bytes, "download");
      auto text_start = Clock::now();
      std::string record = orvane::shell::answer(1, answer);
      require(record.size() > kSize, "the page's record");
      text.push_back(std::chrono::duration<double>(Clock::now() - text_start).count());
    });
    require(*answer.bytes == content, "our download into memory is the source");
    return s;
  };
  auto ours_up_memory = [&] {
    // The command frame moves the parsed content into the command; so does
    // the bench, copying before the clock starts.
    std::vector<std::uint8_t> upload(content.begin(), content.end());
    const double s = seconds_after_sync([&] {
      require(orvane::commands::ftp_upload_file("bench", "/up", std::move(upload), std::nullopt)
                  .has_value(),
              "upload");
    });
    check(root / "up", "our upload from memory is the source");
    return s;
  };
  const std::string theirs_local = local_dir + "/ftplib-down";
  auto peer = [&](std::string command, std::filesystem::path copy) {
    return [&ftplib, &source_sha, &check, command, copy] {
      const double s = ftplib.run(command, source_sha);
      if (!copy.empty()) check(copy, ("ftplib's copy is the source: " + command).c_str());
      return s;
    };
  };

  std::printf(
      "FTP, 64 MiB, in-process (the window's figure: bench/ftp_transfer_bench.py); %d rounds, ours "
      "and ftplib in turn, both logged in; ratio = our throughput / ftplib's (target >= 0.8)\n",
      kRuns);
  auto down_file =
      alternate(kRuns, ours_down_file, peer("down-file /big " + theirs_local, theirs_local));
  print_sides("download to a file:", "ours", "ftplib", down_file);
  auto up_file =
      alternate(kRuns, ours_up_file, peer("up-file " + local_dir + "/down /up2", root / "up2"));
  print_sides("upload from a file:", "ours", "ftplib", up_file);
  auto down_memory = alternate(kRuns, ours_down_memory, peer("down-mem /big", {}));
  print_sides("download into memory:", "ours", "ftplib", down_memory);
  std::printf("  of which the page's record (base64) %s s\n", orvane::bench::spread(text).c_str());
  auto up_memory =
      alternate(kRuns, ours_up_memory, peer("up-mem " + local_dir + "/down /up2", root / "up2"));
  print_sides("upload from memory:", "ours", "ftplib", up_memory);
  ftplib.end();
  const long peak = peak_kib();
  std::printf("our peak memory over the start: %.1f MiB = %.2f x the file size (target < 6)\n",
              (peak - base) / 1024.0, (peak - base) * 1024.0 / kSize);
  std::fflush(stdout);
  for (std::size_t entries : scales) time_listing(bench, entries);
  orvane::process_exit(0);
}
