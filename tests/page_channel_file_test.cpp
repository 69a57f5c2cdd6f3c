// The web-process extension the program carries, written out where WebKit can
// load it: owner-only, one folder per content, and never into a folder that
// another user could change.
#include "shell/page_channel_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "support.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

const shell::EmbeddedFile kChannel{"\177ELF channel bytes", "0123abcd"};
const shell::EmbeddedFile kUpgrade{"\177ELF newer channel bytes", "4567ef01"};

std::string contents(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Sets (or, for nullptr, unsets) a variable for the length of a test.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    set(value);
  }
  ~ScopedEnv() { set(old_ ? old_->c_str() : nullptr); }

 private:
  void set(const char* value) {
    if (value) {
      ::setenv(name_, value, 1);
    } else {
      ::unsetenv(name_);
    }
  }
  const char* name_;
  std::optional<std::string> old_;
};

// How many entries a folder holds.
std::ptrdiff_t entries_in(const fs::path& dir) {
  return std::distance(fs::directory_iterator(dir), fs::directory_iterator());
}

TEST(PageChannelFile, GoesToAnOwnerOnlyFolderNamedByItsContent) {
  test::TempDir runtime;
  test::Umask umask(022);
  std::vector<shell::ChannelPlace> places{{runtime.path(), "orvane"}};
  auto placed = shell::place_page_channel(kChannel, places);
  ASSERT_TRUE(placed) << placed.error().to_string();
  EXPECT_EQ(*placed, runtime.path() / "orvane" / "page-channel-0123abcd");
  // WebKit loads every module of the folder: it holds the channel alone.
  EXPECT_EQ(entries_in(*placed), 1);
  EXPECT_EQ(contents(*placed / "page_channel.so"), kChannel.bytes);
  EXPECT_EQ(test::mode_of(runtime.path() / "orvane"), 0700u);
  EXPECT_EQ(test::mode_of(*placed), 0700u);
  EXPECT_EQ(test::mode_of(*placed / "page_channel.so"), 0600u);

  // A second instance finds the same folder; an upgrade gets its own and
  // leaves the running one's channel as it was.
  auto again = place_page_channel(kChannel, places);
  ASSERT_TRUE(again) << again.error().to_string();
  EXPECT_EQ(*again, *placed);
  auto upgraded = place_page_channel(kUpgrade, places);
  ASSERT_TRUE(upgraded) << upgraded.error().to_string();
  EXPECT_NE(*upgraded, *placed);
  EXPECT_EQ(contents(*upgraded / "page_channel.so"), kUpgrade.bytes);
  EXPECT_EQ(contents(*placed / "page_channel.so"), kChannel.bytes);
  EXPECT_EQ(entries_in(*placed), 1);
}

// Each way the first place can be unfit: the channel goes to the second,
// and nothing is written through the unfit one.
TEST(PageChannelFile, AnUnfitPlaceIsPassedOver) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& first, const fs::path& elsewhere)> prepare;
    const char* reason;
    const char* base_below = "";  // the place's base inside the first folder
  };
  const Case cases[] = {
      {"base missing", [](const fs::path& base, const fs::path&) { fs::remove(base); },
       "No such file or directory"},
      {"folder open to its group",
       [](const fs::path& base, const fs::path&) {
         fs::create_directory(base / "orvane");
         ::chmod((base / "orvane").c_str(), 0770);
       },
       "is open to other users"},
      {"channel folder open to others",
       [](const fs::path& base, const fs::path&) {
         fs::create_directories(base / "orvane" / "page-channel-0123abcd");
         ::chmod((base / "orvane").c_str(), 0700);
         ::chmod((base / "orvane" / "page-channel-0123abcd").c_str(), 0757);
       },
       "is open to other users"},
      {"folder a link to a private folder",
       [](const fs::path& base, const fs::path& elsewhere) {
         fs::create_directory(elsewhere / "target");
         ::chmod((elsewhere / "target").c_str(), 0700);
         fs::create_directory_symlink(elsewhere / "target", base / "orvane");
       },
       "is not a folder"},
      {"folder a file",
       [](const fs::path& base, const fs::path&) { std::ofstream(base / "orvane") << "x"; },
       "is not a folder"},
      {"folder of another user",
       [](const fs::path& base, const fs::path&) {
         fs::create_directory(base / "orvane");
         ::chmod((base / "orvane").c_str(), 0700);
         ASSERT_EQ(::chown((base / "orvane").c_str(), 65534, 65534), 0);
       },
       "belongs to another user"},
      // Another user could rename the checked folder and put their own in
      // its place before the web process loads from it.
      {"base open to all",
       [](const fs::path& base, const fs::path&) { ::chmod(base.c_str(), 0777); },
       "can be written by other users"},
      {"base open to its group",
       [](const fs::path& base, const fs::path&) { ::chmod(base.c_str(), 0770); },
       "can be written by other users"},
      {"a parent of the base open to all",
       [](const fs::path& first, const fs::path&) {
         ::chmod(first.c_str(), 0777);
         fs::create_directory(first / "inner");
         ::chmod((first / "inner").c_str(), 0700);
       },
       "can be written by other users", "inner"},
      {"base of another user",
       [](const fs::path& base, const fs::path&) {
         ::chmod(base.c_str(), 0755);
         ASSERT_EQ(::chown(base.c_str(), 65534, 65534), 0);
       },
       "belongs to another user"},
      {"base a link to a folder open to all",
       [](const fs::path& first, const fs::path& elsewhere) {
         fs::create_directory(elsewhere / "open");
         ::chmod((elsewhere / "open").c_str(), 0777);
         fs::create_directory_symlink(elsewhere / "open", first / "link");
       },
       "can be written by other users", "link"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir first, second, elsewhere;
    c.prepare(first.path(), elsewhere.path());
    fs::path base = *c.base_below ? first.path() / c.base_below : first.path();
    auto placed = shell::place_page_channel(kChannel, {{base, "orvane"}, {second.path(), "own"}});
    ASSERT_TRUE(placed) << placed.error().to_string();
    EXPECT_EQ(*placed, second.path() / "own" / "page-channel-0123abcd");
    EXPECT_EQ(contents(*placed / "page_channel.so"), kChannel.bytes);
    for (const fs::path& unfit : {first.path(), elsewhere.path()}) {
      if (!fs::exists(unfit)) continue;
      for (const auto& entry : fs::recursive_directory_iterator(unfit)) {
        EXPECT_NE(entry.path().filename(), "page_channel.so") << entry.path();
      }
    }
    // With nowhere else to go, the error says why this place was refused.
    auto refused = place_page_channel(kChannel, {{base, "orvane"}});
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().to_string().find(c.reason), std::string::npos)
        << refused.error().to_string();
  }
}

// A folder others may write to keeps them from renaming what is ours in
// it when it carries the sticky bit, as /tmp does.
TEST(PageChannelFile, ASharedFolderWithTheStickyBitIsUsed) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& first)> prepare;
    const char* base_below;
  };
  const Case cases[] = {
      {"base sticky and open to all", [](const fs::path& first) { ::chmod(first.c_str(), 01777); },
       ""},
      {"a parent of the base sticky and open to all",
       [](const fs::path& first) {
         ::chmod(first.c_str(), 01777);
         fs::create_directory(first / "inner");
         ::chmod((first / "inner").c_str(), 0755);
       },
       "inner"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir first, second;
    c.prepare(first.path());
    fs::path base = *c.base_below ? first.path() / c.base_below : first.path();
    auto placed = shell::place_page_channel(kChannel, {{base, "orvane"}, {second.path(), "own"}});
    ASSERT_TRUE(placed) << placed.error().to_string();
    EXPECT_EQ(*placed, base / "orvane" / "page-channel-0123abcd");
    EXPECT_EQ(contents(*placed / "page_channel.so"), kChannel.bytes);
  }
}

// WebKit loads every module in the folder it is given: whatever else is
// there goes, and nothing it pointed to is touched.
TEST(PageChannelFile, TheChannelFolderHoldsTheChannelAlone) {
  test::TempDir runtime, elsewhere;
  fs::path dir = runtime.path() / "orvane" / "page-channel-0123abcd";
  fs::create_directories(dir / "nested.so");
  ::chmod((runtime.path() / "orvane").c_str(), 0700);
  ::chmod(dir.c_str(), 0700);
  std::ofstream(dir / "zz.so") << "\177ELF stray";
  std::ofstream(dir / "notes.txt") << "stray";
  std::ofstream(dir / "nested.so" / "inner.so") << "\177ELF stray";
  std::ofstream(elsewhere.path() / "kept.so") << "\177ELF not ours to remove";
  fs::create_symlink(elsewhere.path() / "kept.so", dir / "link.so");
  // Another instance writing the same channel at this moment: its
  // temporary file (never a module's name) stays for it to rename.
  std::ofstream(dir / ".page_channel.so.tmp-Ab12Cd") << "\177ELF channel bytes";

  auto placed = shell::place_page_channel(kChannel, {{runtime.path(), "orvane"}});
  ASSERT_TRUE(placed) << placed.error().to_string();
  ASSERT_EQ(*placed, dir);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".page_channel.so.tmp-Ab12Cd", "page_channel.so"}));
  EXPECT_EQ(contents(dir / "page_channel.so"), kChannel.bytes);
  EXPECT_EQ(contents(elsewhere.path() / "kept.so"), "\177ELF not ours to remove");
}

// A later start finds its channel written and leaves the file as it is
// (no write that waits on the disk); a file that is not exactly the
// channel, owner-only, is written afresh.
TEST(PageChannelFile, AChannelAlreadyInPlaceIsKept) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& file, const fs::path& elsewhere)> change;
    bool kept;
  };
  const Case cases[] = {
      {"as written", [](const fs::path&, const fs::path&) {}, true},
      {"cut short",
       [](const fs::path& file, const fs::path&) {
         fs::resize_file(file, kChannel.bytes.size() - 1);
       },
       false},
      {"other bytes of the same length",
       [](const fs::path& file, const fs::path&) {
         std::fstream(file, std::ios::in | std::ios::out | std::ios::binary) << "X";
       },
       false},
      {"readable by others",
       [](const fs::path& file, const fs::path&) { ::chmod(file.c_str(), 0644); }, false},
      {"a link to a copy",
       [](const fs::path& file, const fs::path& elsewhere) {
         fs::copy_file(file, elsewhere / "copy.so");
         ::chmod((elsewhere / "copy.so").c_str(), 0600);
         fs::remove(file);
         fs::create_symlink(elsewhere / "copy.so", file);
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir runtime, elsewhere;
    std::vector<shell::ChannelPlace> places{{runtime.path(), "orvane"}};
    auto placed = shell::place_page_channel(kChannel, places);
    ASSERT_TRUE(placed) << placed.error().to_string();
    fs::path file = *placed / "page_channel.so";
    c.change(file, elsewhere.path());
    struct stat before {};
    ASSERT_EQ(::lstat(file.c_str(), &before), 0);

    auto again = shell::place_page_channel(kChannel, places);
    ASSERT_TRUE(again) << again.error().to_string();
    struct stat after {};
    ASSERT_EQ(::lstat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino == before.st_ino, c.kept);
    EXPECT_TRUE(S_ISREG(after.st_mode));
    EXPECT_EQ(after.st_mode & 07777, 0600u);
    EXPECT_EQ(contents(file), kChannel.bytes);
    EXPECT_EQ(entries_in(*again), 1);
  }
}

TEST(PageChannelFile, NowhereToGoSaysWhyForEachPlace) {
  test::TempDir root;
  auto placed = shell::place_page_channel(
      kChannel, {{root.path() / "no-run", "orvane"}, {root.path() / "no-tmp", "orvane-0"}});
  ASSERT_FALSE(placed);
  EXPECT_EQ(placed.error().to_string(),
            (root.path() / "no-run" / "orvane").string() + ": No such file or directory; " +
                (root.path() / "no-tmp" / "orvane-0").string() + ": No such file or directory");
}

TEST(PageChannelFile, PlacesComeFromTheEnvironment) {
  struct Case {
    const char* runtime;  // nullptr: unset
    const char* temp;
    std::vector<fs::path> bases;
  };
  const Case cases[] = {
      {"/run/user/7", "/var/tmp", {"/run/user/7", "/var/tmp"}},
      {nullptr, nullptr, {"/tmp"}},
      {"", "", {"/tmp"}},
      {"relative/run", "relative/tmp", {"/tmp"}},
  };
  std::string uid_folder = "orvane-" + std::to_string(::geteuid());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.runtime ? c.runtime : "(unset)");
    ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtime);
    ScopedEnv temp("TMPDIR", c.temp);
    auto places = shell::channel_places_from_environment();
    ASSERT_EQ(places.size(), c.bases.size());
    for (std::size_t i = 0; i < places.size(); ++i) EXPECT_EQ(places[i].base, c.bases[i]);
    EXPECT_EQ(places.back().folder, uid_folder);
    if (places.size() == 2) {
      EXPECT_EQ(places.front().folder, "orvane");
    }
  }
}

}  // namespace
}  // namespace orvane
