// Encrypted containers against `tar -c | zstd -3 | openssl enc -chacha20`
// (and back: `openssl enc -d | zstd -d | tar -x`) on the same 512 MiB tree in
// the same run: half compressible text in files of many sizes, half random
// bytes. Both sides take turns, three runs each, after `sync`, with the page
// cache warm for both. Ours fsyncs the finished container before renaming it
// into place; the pipe's time is also shown with an fsync of its output
// (`sync FILE`), which is the like-for-like figure. Prints medians, the
// ratios ours / pipe (target at most 1.5) and our peak resident memory
// during each operation (target under 64 MiB).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench_support.h"
#include "containers/decrypt_container.h"
#include "containers/encrypt_container.h"

namespace {

namespace fs = std::filesystem;
using orvane::bench::median;
using orvane::bench::require;
using orvane::bench::run_command;
using orvane::bench::seconds_after_sync;

constexpr int kRuns = 3;
constexpr std::size_t MiB = 1 << 20;

// Log-like lines with changing numbers: zstd level 3 shrinks them about 4-6x.
void fill_text(std::string& buf, std::uint64_t& seed) {
  buf.clear();
  char line[160];
  while (buf.size() < MiB) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    int n = std::snprintf(
        line, sizeof line,
        "2026-12-14T23:%02u:%02u.%03uZ INFO request id=%08x path=/api/v1/items/%u "
        "status=%u bytes=%u\n",
        static_cast<unsigned>(seed >> 58), static_cast<unsigned>(seed >> 40) % 60,
        static_cast<unsigned>(seed >> 20) % 1000, static_cast<unsigned>(seed >> 32),
        static_cast<unsigned>(seed >> 44) % 5000, 200 + static_cast<unsigned>(seed >> 61) * 100,
        static_cast<unsigned>(seed >> 24) % 100000);
    buf.append(line, static_cast<std::size_t>(n));
  }
  buf.resize(MiB);
}

void fill_random(std::string& buf, std::uint64_t& seed) {
  buf.resize(MiB);
  for (std::size_t i = 0; i < MiB; i += 8) {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    std::memcpy(buf.data() + i, &seed, 8);
  }
}

void write_file(const fs::path& p, std::size_t size, bool text, std::uint64_t& seed) {
  std::ofstream out(p, std::ios::binary);
  std::string buf;
  for (std::size_t done = 0; done < size;) {
    text ? fill_text(buf, seed) : fill_random(buf, seed);
    std::size_t n = std::min(buf.size(), size - done);
    out.write(buf.data(), static_cast<std::streamsize>(n));
    done += n;
  }
}

// 256 MiB of text and 256 MiB of random bytes: two large files of each kind,
// and many small ones in nested folders.
void make_tree(const fs::path& root) {
  std::uint64_t seed = 42;
  fs::create_directories(root / "big");
  write_file(root / "big" / "app.log", 96 * MiB, true, seed);
  write_file(root / "big" / "db.log", 96 * MiB, true, seed);
  write_file(root / "big" / "image.bin", 96 * MiB, false, seed);
  write_file(root / "big" / "video.bin", 96 * MiB, false, seed);
  for (int d = 0; d < 16; ++d) {
    fs::path dir = root / "small" / ("d" + std::to_string(d));
    fs::create_directories(dir);
    for (int f = 0; f < 64; ++f) {
      // 64 KiB each: 16 x 64 x 64 KiB = 64 MiB of each kind.
      write_file(dir / ("t" + std::to_string(f) + ".txt"), 64 << 10, true, seed);
      write_file(dir / ("r" + std::to_string(f) + ".bin"), 64 << 10, false, seed);
    }
  }
}

std::size_t tree_bytes(const fs::path& root) {
  std::size_t total = 0;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) total += e.file_size();
  }
  return total;
}

struct Side {
  std::vector<double> times;
  long peak_kib = 0;
};

void report(const char* what, const Side& ours, const Side& pipe, const Side* pipe_synced) {
  double o = median(ours.times), p = median(pipe.times);
  std::printf("%-8s ours %.2f s, pipe %.2f s", what, o, p);
  if (pipe_synced) {
    double ps = median(pipe_synced->times);
    std::printf(", pipe with fsync %.2f s; ratio ours/pipe %.2f, ours/pipe-with-fsync %.2f", ps,
                o / p, o / ps);
  } else {
    std::printf("; ratio ours/pipe %.2f", o / p);
  }
  std::printf("; our peak %.1f MiB\n", static_cast<double>(ours.peak_kib) / 1024);
}

}  // namespace

int main() {
  orvane::bench::TempDirectory work("orvane-container-bench");
  const fs::path tree = work.path() / "tree";
  make_tree(tree);
  std::printf("tree: %.0f MiB\n", static_cast<double>(tree_bytes(tree)) / MiB);
  const std::string key_hex(64, 'a'), iv_hex(32, 'b');
  const std::string ours_box = (work.path() / "ours.enc.q7").string();
  const std::string pipe_box = (work.path() / "pipe.tar.zst.enc").string();
  const std::string enc_pipe = "tar -c -C " + work.path().string() +
                               " tree | zstd -q -3 | openssl enc -chacha20 -K " + key_hex +
                               " -iv " + iv_hex + " -out " + pipe_box;

  Side enc_ours, enc_pipe_side, enc_pipe_synced, dec_ours, dec_pipe;
  std::string key;
  for (int run_no = 0; run_no < kRuns; ++run_no) {
    orvane::bench::reset_high_water();
    enc_ours.times.push_back(seconds_after_sync([&] {
      auto made = orvane::quorvex::encrypt_container({{tree.string()}, ours_box});
      require(static_cast<bool>(made), "encrypt_container");
      key = *made;
    }));
    enc_ours.peak_kib = std::max(enc_ours.peak_kib, orvane::bench::high_water_kib());
    enc_pipe_side.times.push_back(seconds_after_sync([&] { run_command(enc_pipe); }));
    enc_pipe_synced.times.push_back(
        seconds_after_sync([&] { run_command(enc_pipe + " && sync " + pipe_box); }));

    const fs::path ours_out = work.path() / "ours-out", pipe_out = work.path() / "pipe-out";
    fs::remove_all(ours_out);
    fs::remove_all(pipe_out);
    fs::create_directories(pipe_out);
    orvane::bench::reset_high_water();
    std::fflush(stdout);
    dec_ours.times.push_back(seconds_after_sync([&] {
      auto done = orvane::quorvex::decrypt_container(ours_box, ours_out.string(), key);
      require(static_cast<bool>(done), "decrypt_container");
    }));
    dec_ours.peak_kib = std::max(dec_ours.peak_kib, orvane::bench::high_water_kib());
    dec_pipe.times.push_back(seconds_after_sync([&] {
      run_command("openssl enc -d -chacha20 -K " + key_hex + " -iv " + iv_hex + " -in " + pipe_box +
                  " | zstd -q -d | tar -x -C " + pipe_out.string());
    }));
    require(tree_bytes(ours_out) == tree_bytes(tree), "restored size");
  }
  std::printf("container %.1f MiB, pipe output %.1f MiB\n",
              static_cast<double>(fs::file_size(ours_box)) / MiB,
              static_cast<double>(fs::file_size(pipe_box)) / MiB);
  report("encrypt", enc_ours, enc_pipe_side, &enc_pipe_synced);
  report("decrypt", dec_ours, dec_pipe, nullptr);
  return 0;
}
