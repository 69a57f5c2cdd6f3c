// Encrypted containers against the pipes a user would reach for instead,
// on the same trees in the same run: `tar -c | zstd -3 | openssl enc
// -chacha20` and `tar -c | zstd -3 | age` to encrypt, and back through
// `openssl enc -d | zstd -d | tar -x` and `age -d | zstd -d | tar -x` (the
// age pipe only where age is installed).
// Two trees: 50,000 small files in a few hundred folders (source-like text
// of a few hundred bytes to a few KiB, the names a project has) and a
// large one (big text and random files plus 64 KiB ones). Every side runs in
// turn within each round, after `sync`, with the page cache warm for all;
// each restored tree is compared with the source (paths, kinds, sizes and
// contents). Ours fsyncs the finished container before renaming it into
// place, so the openssl pipe is also timed with an fsync of its output.
// Prints each side's median and spread (min-max), the ratio peer / ours of
// the medians (1.0 or more: ours is at least as fast) and our peak resident
// memory. `--runs N` sets the rounds (at least 5), `--files N` the small
// tree's size, `--full` makes the large tree 512 MiB instead of 320 MiB,
// `--small` runs the small tree only.
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench_support.h"
#include "quorvex/decrypt_container.h"
#include "quorvex/encrypt_container.h"

namespace {

namespace fs = std::filesystem;
using orvane::bench::median;
using orvane::bench::require;
using orvane::bench::run_command;
using orvane::bench::seconds_after_sync;

constexpr std::size_t MiB = 1 << 20;

struct Rng {
  std::uint64_t state;
  std::uint64_t next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return state >> 17;
  }
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
};

// Log-like lines with changing numbers: zstd level 3 shrinks them about 4-6x.
void fill_text(std::string& buf, Rng& rng) {
  buf.clear();
  char line[160];
  while (buf.size() < MiB) {
    std::uint64_t seed = rng.next() << 17 | rng.next();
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

void fill_random(std::string& buf, Rng& rng) {
  buf.resize(MiB);
  for (std::size_t i = 0; i < MiB; i += 8) {
    std::uint64_t v = rng.next() << 32 ^ rng.next();
    std::memcpy(buf.data() + i, &v, 8);
  }
}

void write_file(const fs::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  require(static_cast<bool>(out), "writing the tree");
}

void write_large_file(const fs::path& p, std::size_t size, bool text, Rng& rng) {
  std::ofstream out(p, std::ios::binary);
  std::string buf;
  for (std::size_t done = 0; done < size;) {
    text ? fill_text(buf, rng) : fill_random(buf, rng);
    std::size_t n = std::min(buf.size(), size - done);
    out.write(buf.data(), static_cast<std::streamsize>(n));
    done += n;
  }
}

// Half text, half random bytes: four big files and 2,048 files of 64 KiB.
void make_large_tree(const fs::path& root, std::size_t big_file) {
  Rng rng{42};
  fs::create_directories(root / "big");
  write_large_file(root / "big" / "app.log", big_file, true, rng);
  write_large_file(root / "big" / "db.log", big_file, true, rng);
  write_large_file(root / "big" / "image.bin", big_file, false, rng);
  write_large_file(root / "big" / "video.bin", big_file, false, rng);
  for (int d = 0; d < 16; ++d) {
    fs::path dir = root / "small" / ("d" + std::to_string(d));
    fs::create_directories(dir);
    std::string buf;
    for (int f = 0; f < 64; ++f) {
      fill_text(buf, rng);
      write_file(dir / ("t" + std::to_string(f) + ".txt"),
                 std::string_view(buf).substr(0, 64 << 10));
      fill_random(buf, rng);
      write_file(dir / ("r" + std::to_string(f) + ".bin"),
                 std::string_view(buf).substr(0, 64 << 10));
    }
  }
}

constexpr std::array kWords = {"const",  "return", "value",   "index", "result", "props",
                               "state",  "config", "handler", "item",  "render", "export",
                               "import", "string", "number",  "await", "error",  "options"};

// A few hundred bytes to a few KiB of source-like lines.
std::string source_text(Rng& rng) {
  const std::size_t size = 200 + rng.below(4 << 10);
  std::string out;
  while (out.size() < size) {
    out.append(rng.below(4) * 2, ' ');
    for (std::size_t w = 0, n = 2 + rng.below(6); w < n; ++w) {
      out += kWords[rng.below(kWords.size())];
      out += w + 1 == n ? ";\n" : (rng.below(3) == 0 ? "(" : " ");
    }
    if (rng.below(5) == 0) out += "// " + std::to_string(rng.next() % 100000) + "\n";
  }
  out.resize(size);
  return out;
}

// `files` small files: packages of a dozen folders each, about 170 files
// a folder, with the names and extensions of a project.
void make_small_tree(const fs::path& root, std::size_t files) {
  constexpr std::array kFolders = {"src",        "lib",   "test",   "docs", "assets",   "utils",
                                   "components", "hooks", "styles", "i18n", "fixtures", "types"};
  constexpr std::array kExtensions = {".ts",  ".tsx", ".js", ".json", ".md",
                                      ".css", ".cpp", ".h",  ".py",   ".txt"};
  Rng rng{7};
  const std::size_t per_folder = 170;
  std::size_t made = 0;
  for (std::size_t f = 0; made < files; ++f) {
    const fs::path dir = root /
                         ("pkg-" + std::string(kWords[f / kFolders.size() % kWords.size()]) + "-" +
                          std::to_string(f / kFolders.size())) /
                         kFolders[f % kFolders.size()];
    fs::create_directories(dir);
    for (std::size_t i = 0; i < per_folder && made < files; ++i, ++made) {
      std::string name = std::string(kWords[rng.below(kWords.size())]) + "_" +
                         std::string(kWords[rng.below(kWords.size())]) + "-" + std::to_string(i) +
                         kExtensions[rng.below(kExtensions.size())];
      write_file(dir / name, source_text(rng));
    }
  }
}

// FNV-1a over the sorted paths with each item's kind, size and contents.
std::uint64_t tree_digest(const fs::path& root) {
  std::vector<fs::path> items;
  for (const auto& e : fs::recursive_directory_iterator(root)) items.push_back(e.path());
  std::sort(items.begin(), items.end());
  std::uint64_t h = 1469598103934665603ull;
  auto mix = [&](std::string_view bytes) {
    for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
  };
  std::vector<char> buf(1 << 16);
  for (const auto& item : items) {
    mix(fs::relative(item, root).string());
    mix(std::string_view("\0", 1));
    if (fs::is_directory(fs::symlink_status(item))) {
      mix("/");
      continue;
    }
    mix(std::to_string(fs::file_size(item)));
    std::ifstream in(item, std::ios::binary);
    while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0) {
      mix(std::string_view(buf.data(), static_cast<std::size_t>(in.gcount())));
    }
  }
  return h;
}

std::size_t tree_bytes(const fs::path& root) {
  std::size_t total = 0;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) total += e.file_size();
  }
  return total;
}

struct Side {
  explicit Side(std::string n) : name(std::move(n)) {}
  std::string name;
  std::vector<double> times;
  long peak_kib = 0;
};

void print_side(const Side& s) {
  auto [lo, hi] = std::minmax_element(s.times.begin(), s.times.end());
  std::printf("  %-28s median %7.3f s  (%.3f-%.3f, %zu runs)", s.name.c_str(), median(s.times), *lo,
              *hi, s.times.size());
}

void report(const char* what, const Side& ours, const std::vector<const Side*>& peers) {
  std::printf("%s\n", what);
  print_side(ours);
  std::printf("  peak %.1f MiB\n", static_cast<double>(ours.peak_kib) / 1024);
  for (const Side* peer : peers) {
    print_side(*peer);
    std::printf("  ratio %s / ours %.2f\n", peer->name.c_str(),
                median(peer->times) / median(ours.times));
  }
  std::fflush(stdout);
}

struct Options {
  int runs = 5;
  std::size_t small_files = 50'000;
  bool full = false;
  bool small_only = false;
};

// One tree's rounds: in each, our encryption and each pipe's, then our
// restore and each pipe's, each restored tree checked against the source.
void bench_tree(const char* title, const fs::path& work, const fs::path& tree, int runs) {
  const std::uint64_t digest = tree_digest(tree);
  const std::string key_hex(64, 'a'), iv_hex(32, 'b');
  const std::string parent = tree.parent_path().string(), name = tree.filename().string();
  const std::string ours_box = (work / "ours.enc.q7").string();
  const std::string ssl_box = (work / "pipe.tar.zst.enc").string();
  const std::string age_box = (work / "pipe.tar.zst.age").string();
  const std::string age_key = (work / "age.key").string();
  // age is a peer only where it is installed (`apt-get install age`).
  const bool with_age =
      std::system("command -v age-keygen >/dev/null && command -v age >/dev/null") == 0;
  if (with_age) {
    fs::remove(age_key);  // age-keygen never overwrites
    run_command("age-keygen -o " + age_key + " 2>/dev/null");
  } else {
    std::printf("age is not installed: its pipe is left out\n");
  }
  const std::string tar_zstd = "tar -c -C " + parent + " " + name + " | zstd -q -3";
  const std::string ssl_enc =
      tar_zstd + " | openssl enc -chacha20 -K " + key_hex + " -iv " + iv_hex + " -out " + ssl_box;
  const std::string age_enc = tar_zstd + " | age -e -i " + age_key + " -o " + age_box;

  Side enc_ours{"ours"}, enc_ssl{"tar|zstd|openssl"}, enc_ssl_sync{"tar|zstd|openssl + fsync"},
      enc_age{"tar|zstd|age"};
  Side dec_ours{"ours"}, dec_ssl{"openssl|zstd|tar"}, dec_age{"age|zstd|tar"};
  std::string key;
  const fs::path out = work / "out";
  auto check_restored = [&](const fs::path& restored, const char* who) {
    require(tree_digest(restored) == digest, who);
    fs::remove_all(out);
  };
  for (int round = 0; round < runs; ++round) {
    orvane::bench::reset_high_water();
    enc_ours.times.push_back(seconds_after_sync([&] {
      auto made = orvane::quorvex::encrypt_container({{tree.string()}, ours_box});
      require(static_cast<bool>(made), "encrypt_container");
      key = *made;
    }));
    enc_ours.peak_kib = std::max(enc_ours.peak_kib, orvane::bench::high_water_kib());
    enc_ssl.times.push_back(seconds_after_sync([&] { run_command(ssl_enc); }));
    enc_ssl_sync.times.push_back(
        seconds_after_sync([&] { run_command(ssl_enc + " && sync " + ssl_box); }));
    if (with_age) enc_age.times.push_back(seconds_after_sync([&] { run_command(age_enc); }));

    std::fflush(stdout);
    orvane::bench::reset_high_water();
    dec_ours.times.push_back(seconds_after_sync([&] {
      auto done = orvane::quorvex::decrypt_container(ours_box, out.string(), key);
      require(static_cast<bool>(done), "decrypt_container");
    }));
    dec_ours.peak_kib = std::max(dec_ours.peak_kib, orvane::bench::high_water_kib());
    check_restored(out / name, "ours restored the tree unchanged");

    fs::create_directories(out);
    dec_ssl.times.push_back(seconds_after_sync([&] {
      run_command("openssl enc -d -chacha20 -K " + key_hex + " -iv " + iv_hex + " -in " + ssl_box +
                  " | zstd -q -d | tar -x -C " + out.string());
    }));
    check_restored(out / name, "the openssl pipe restored the tree unchanged");

    if (with_age) {
      fs::create_directories(out);
      dec_age.times.push_back(seconds_after_sync([&] {
        run_command("age -d -i " + age_key + " " + age_box + " | zstd -q -d | tar -x -C " +
                    out.string());
      }));
      check_restored(out / name, "the age pipe restored the tree unchanged");
    }
  }
  std::printf("== %s: container %.1f MiB, openssl pipe %.1f MiB", title,
              static_cast<double>(fs::file_size(ours_box)) / MiB,
              static_cast<double>(fs::file_size(ssl_box)) / MiB);
  if (with_age) {
    std::printf(", age pipe %.1f MiB", static_cast<double>(fs::file_size(age_box)) / MiB);
  }
  std::printf("\n");
  std::vector<const Side*> enc_peers = {&enc_ssl, &enc_ssl_sync}, dec_peers = {&dec_ssl};
  if (with_age) {
    enc_peers.push_back(&enc_age);
    dec_peers.push_back(&dec_age);
  }
  report("encrypt", enc_ours, enc_peers);
  report("restore", dec_ours, dec_peers);
  for (const auto& box : {ours_box, ssl_box, age_box}) fs::remove(box);
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) {
      o.runs = std::max(5, std::atoi(argv[++i]));
    } else if (arg == "--files" && i + 1 < argc) {
      o.small_files = static_cast<std::size_t>(std::max(1, std::atoi(argv[++i])));
    } else if (arg == "--full") {
      o.full = true;
    } else if (arg == "--small") {
      o.small_only = true;
    } else {
      std::fprintf(stderr, "usage: %s [--runs N] [--files N] [--full] [--small]\n", argv[0]);
      std::exit(2);
    }
  }
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);
  orvane::bench::TempDirectory work("orvane-container-bench");
  {
    const fs::path tree = work.path() / "small-tree" / "project";
    make_small_tree(tree, options.small_files);
    char title[96];
    std::snprintf(title, sizeof title, "%zu small files, %.0f MiB", options.small_files,
                  static_cast<double>(tree_bytes(tree)) / MiB);
    bench_tree(title, work.path(), tree, options.runs);
    fs::remove_all(work.path() / "small-tree");
  }
  if (!options.small_only) {
    const fs::path tree = work.path() / "large-tree" / "tree";
    make_large_tree(tree, (options.full ? 96 : 48) * MiB);
    char title[64];
    std::snprintf(title, sizeof title, "large tree, %.0f MiB",
                  static_cast<double>(tree_bytes(tree)) / MiB);
    bench_tree(title, work.path(), tree, options.runs);
  }
  return 0;
}
