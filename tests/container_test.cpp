// Encryption into containers and restore from them: round trips, the
// layout the writer produces, every container error on crafted or damaged
// files, and the safety rules of restore.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>

#include <set>

#include "commands/container_commands.h"
#include "container_support.h"
#include "quorvex/compression.h"
#include "quorvex/content_reader.h"
#include "quorvex/decrypt_container.h"
#include "quorvex/encrypt_container.h"
#include "quorvex/input_scan.h"
#include "quorvex/progress_bar.h"
#include "support.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using quorvex::decrypt_container;
using quorvex::encrypt_container;
using test::CraftedContainer;
using test::dir_entry;
using test::file_entry;
using test::index_of;
using test::read_bytes;
using test::tree_of;
using test::write_bytes;

// One MiB is 1048576 bytes. The cases below show it is also the size of a content piece: a file of
// exactly one MiB makes one chunk, and one byte more makes two.
constexpr std::size_t MiB = 1 << 20;

// On error this adds a non-fatal failure and returns "". The test then goes on and fails at its
// later checks instead of reading a key that is not there.
std::string encrypt(std::vector<std::string> inputs, std::optional<std::string> output) {
  auto key = encrypt_container({std::move(inputs), std::move(output)});
  EXPECT_TRUE(key) << key.error().display();
  return key ? *key : std::string();
}

// The error text of a decryption, or "" when it succeeds.
std::string decrypt_error(const fs::path& container, const std::optional<fs::path>& output,
                          const std::string& key) {
  std::optional<std::string> out;
  if (output) out = output->string();
  // The restore prints where it restores to; capturing stdout keeps that out of the test log.
  testing::internal::CaptureStdout();
  auto done = decrypt_container(container.string(), out, key);
  testing::internal::GetCapturedStdout();
  return done ? std::string() : done.error().display();
}

TEST(Containers, RoundTripsFilesAndTrees) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> items;  // "/" marks a folder
    std::vector<std::string> inputs;
    std::uint16_t flags;
    std::size_t content_chunks;
  };
  // Chunk counts follow from per-file pieces of one MiB. 7 MiB + 17 bytes make 8 chunks. The
  // tree's a.txt, empty and MiB+5 files make 1 + 1 + 2 = 4. An empty file still gets its own
  // chunk, and a lone empty folder gets one.
  const Case cases[] = {
      {"one small file", {{"a.txt", "hello"}}, {"a.txt"}, 6, 1},
      {"one empty file", {{"e", ""}}, {"e"}, 6, 1},
      {"exactly one piece", {{"p", test::noise(MiB, 1)}}, {"p"}, 6, 1},
      {"one byte over a piece", {{"p", test::noise(MiB + 1, 2)}}, {"p"}, 6, 2},
      {"one byte under a piece", {{"p", test::noise(MiB - 1, 3)}}, {"p"}, 6, 1},
      {"a large file",
       {{"big", test::noise(3 * MiB, 4) + std::string(4 * MiB + 17, 'z')}},
       {"big"},
       6,
       8},
      {"an empty folder", {{"d", "/"}}, {"d"}, 7, 1},
      {"a tree",
       {{"docs", "/"},
        {"docs/a.txt", "alpha"},
        {"docs/empty", ""},
        {"docs/sub", "/"},
        {"docs/sub/b.bin", test::noise(MiB + 5, 5)},
        {"docs/sub/none", "/"}},
       {"docs"},
       7,
       4},
      {"two empty files", {{"x", ""}, {"y", ""}}, {"x", "y"}, 7, 2},
      {"two inputs", {{"x", "1"}, {"y", "22"}}, {"x", "y"}, 7, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir d;
    fs::create_directory(d.path() / "in");
    for (const auto& [rel, content] : c.items) {
      if (content == "/") {
        fs::create_directories(d.path() / "in" / rel);
      } else {
        write_bytes(d.path() / "in" / rel, content);
      }
    }
    std::vector<std::string> inputs;
    for (const auto& i : c.inputs) inputs.push_back((d.path() / "in" / i).string());
    std::string container = (d.path() / "box.enc.q7").string();
    std::string key = encrypt(inputs, container);
    // The raw key is 60 symbols without grouping.
    ASSERT_EQ(key.size(), 60u);

    std::string bytes = read_bytes(container);
    // The flags byte is 6 for a single file input and 7 for a folder or several inputs. Byte 16
    // must read 1 in every case.
    EXPECT_EQ(static_cast<unsigned char>(bytes[14]), c.flags);
    EXPECT_EQ(bytes[16], 1);
    // layout_of walks the index chunks using the count at the header's end, then walks the content
    // chunks by their length fields.
    auto layout = test::layout_of(bytes);
    EXPECT_EQ(layout.content.size(), c.content_chunks);

    ASSERT_EQ(decrypt_error(container, d.path() / "out", key), "");
    std::map<std::string, std::string> expected;
    for (const auto& [rel, content] : c.items) expected[rel] = content;
    EXPECT_EQ(tree_of(d.path() / "out"), expected);
  }
}

TEST(Containers, EmptyPiecesAreSixteenByteChunksWithOnlyTheLastFlagged) {
  test::TempDir d;
  write_bytes(d.path() / "x", "");
  write_bytes(d.path() / "y", "");
  std::string key =
      encrypt({(d.path() / "x").string(), (d.path() / "y").string()}, (d.path() / "c").string());
  std::string bytes = read_bytes(d.path() / "c");
  auto layout = test::layout_of(bytes);
  ASSERT_EQ(layout.content.size(), 2u);
  // Each empty file's chunk is 16 bytes: no payload beside the tag.
  EXPECT_EQ(layout.length_at(bytes, layout.content[0]), 16u);
  EXPECT_EQ(layout.length_at(bytes, layout.content[1]), 16u);
  // The last record, 4 length bytes plus 16, ends exactly at the end of the file.
  EXPECT_EQ(layout.content[1] + 20, bytes.size());
}

TEST(Containers, KeyIsGivenInGroupsAndAcceptedAsTyped) {
  test::TempDir d;
  write_bytes(d.path() / "a", "secret");
  auto answer = commands::encrypt_command({(d.path() / "a").string()}, std::nullopt);
  ASSERT_TRUE(answer) << answer.error().to_string();
  // 60 symbols in 15 groups of four, joined by 14 hyphens.
  ASSERT_EQ(answer->size(), 74u);
  EXPECT_EQ(std::count(answer->begin(), answer->end(), '-'), 14);
  // With no output, the container is written beside the input, named after it with ".enc.q7"
  // added.
  EXPECT_TRUE(fs::exists(d.path() / "a.enc.q7"));

  std::string lower;
  for (char ch : *answer) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  auto restored =
      commands::decrypt_command((d.path() / "a.enc.q7").string(), (d.path() / "out").string(),
                                SecretString(std::move(lower)));
  ASSERT_TRUE(restored) << restored.error().to_string();
  EXPECT_EQ(read_bytes(d.path() / "out" / "a"), "secret");
  std::string spaced = *answer;
  // Index 4 holds the first hyphen. A space there makes the key fail with the generic message,
  // because a space is not skipped the way a hyphen is.
  spaced[4] = ' ';
  auto refused =
      commands::decrypt_command((d.path() / "a.enc.q7").string(), (d.path() / "out2").string(),
                                SecretString(std::move(spaced)));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(), "Invalid Recovery Key (decryption failed)");
}

TEST(Containers, CommandsReadTheirArgumentsByKey) {
  test::TestApp t;
  test::TempDir d;
  write_bytes(d.path() / "a", "x");
  // Arguments are read by name. Without "paths" the call fails and names the missing key, while
  // "output" may be left out, as the next calls show.
  auto missing = test::call(t.app, "encrypt_command", {{"output", nullptr}});
  EXPECT_EQ(missing, test::err("invalid args `paths` for command `encrypt_command`: command "
                               "encrypt_command missing required key paths"));
  auto not_found =
      test::call(t.app, "encrypt_command", {{"paths", {(d.path() / "nope").string()}}});
  EXPECT_EQ(not_found, test::err("Path does not exist: " + (d.path() / "nope").string()));
  auto made = test::call(t.app, "encrypt_command", {{"paths", {(d.path() / "a").string()}}});
  ASSERT_TRUE(made.ok) << made.json;
  // The key comes back as a JSON string and goes in again under "recoveryKey".
  auto key = Json::parse(made.json).get<std::string>();
  auto restored = test::call(t.app, "decrypt_command",
                             {{"container", (d.path() / "a.enc.q7").string()},
                              {"output", (d.path() / "o").string()},
                              {"recoveryKey", key}});
  // A successful decrypt returns JSON null.
  EXPECT_EQ(restored, test::ok("null"));
  EXPECT_EQ(read_bytes(d.path() / "o" / "a"), "x");
}

TEST(Containers, OutputPathAndRootName) {
  test::TempDir d;
  fs::create_directories(d.path() / "data" / "docs");
  write_bytes(d.path() / "data" / "report.pdf", "r");
  write_bytes(d.path() / "data" / "docs" / "a.txt", "a");
  fs::create_directory(d.path() / "out");
  const std::string data = (d.path() / "data").string();

  // One file and no output: beside the input, named after it.
  std::string key = encrypt({data + "/report.pdf"}, std::nullopt);
  ASSERT_TRUE(fs::exists(d.path() / "data" / "report.pdf.enc.q7"));
  // The default destination is the container's folder joined with the root name
  // (where the original file still is, restoring fails: it is no folder).
  EXPECT_EQ(decrypt_error(d.path() / "data" / "report.pdf.enc.q7", std::nullopt, key),
            "Not a directory (os error 20)");
  fs::remove(d.path() / "data" / "report.pdf");
  ASSERT_EQ(decrypt_error(d.path() / "data" / "report.pdf.enc.q7", std::nullopt, key), "");
  // Once the file is gone, that path becomes a folder holding the restored file.
  EXPECT_EQ(read_bytes(d.path() / "data" / "report.pdf" / "report.pdf"), "r");
  fs::remove_all(d.path() / "data" / "report.pdf");
  // The original file is put back for the encryptions below.
  write_bytes(d.path() / "data" / "report.pdf", "r");

  // A folder into an existing output folder.
  key = encrypt({data + "/docs/"}, (d.path() / "out").string());
  ASSERT_TRUE(fs::exists(d.path() / "out" / "docs.enc.q7"));
  ASSERT_EQ(decrypt_error(d.path() / "out" / "docs.enc.q7", d.path() / "r", key), "");
  EXPECT_EQ(read_bytes(d.path() / "r" / "docs" / "a.txt"), "a");

  // An output that does not exist is used as it is.
  encrypt({data + "/report.pdf"}, (d.path() / "out" / "x").string());
  EXPECT_TRUE(fs::is_regular_file(d.path() / "out" / "x"));

  // Two inputs and no output: "archive" in the working directory.
  fs::path cwd = fs::current_path();
  // The working directory is process-wide, so it is set back right after the one call that needs
  // it.
  fs::current_path(d.path() / "out");
  key = encrypt({data + "/report.pdf", data + "/docs"}, std::nullopt);
  fs::current_path(cwd);
  ASSERT_TRUE(fs::exists(d.path() / "out" / "archive.enc.q7"));
  ASSERT_EQ(decrypt_error(d.path() / "out" / "archive.enc.q7", d.path() / "two", key), "");
  // With an explicit output, the inputs come back side by side directly below it.
  EXPECT_EQ(tree_of(d.path() / "two"),
            (std::map<std::string, std::string>{
                {"report.pdf", "r"}, {"docs", "/"}, {"docs/a.txt", "a"}}));
}

TEST(Containers, InputsThatArePatternsOnlyWhenTheyNameNothing) {
  test::TempDir d;
  const fs::path in = d.path() / "in";
  fs::create_directories(in / "sub");
  write_bytes(in / "report[1].pdf", "kept");
  write_bytes(in / "b.txt", "b");
  write_bytes(in / "a.txt", "a");
  write_bytes(in / ".hidden.txt", "h");
  write_bytes(in / "sub" / "c.txt", "c");
  write_bytes(in / "x.log", "x");
  struct Case {
    std::vector<std::string> inputs;
    std::map<std::string, std::string> restored;
  };
  // A name that exists is taken literally even when it contains brackets. "*" matches a leading
  // dot but stays in its folder, "**" reaches sub, and "[!a-b]" negates a range. A pattern
  // matching nothing is dropped when another input remains.
  const Case cases[] = {
      {{(in / "report[1].pdf").string()}, {{"report[1].pdf", "kept"}}},
      {{(in / "*.txt").string()}, {{".hidden.txt", "h"}, {"a.txt", "a"}, {"b.txt", "b"}}},
      {{(in / "**" / "c.txt").string()}, {{"c.txt", "c"}}},
      {{(in / "[!a-b].log").string()}, {{"x.log", "x"}}},
      {{(in / "*.none").string(), (in / "x.log").string()}, {{"x.log", "x"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.inputs[0]);
    test::TempDir o;
    std::string key = encrypt(c.inputs, (o.path() / "c").string());
    ASSERT_EQ(decrypt_error(o.path() / "c", o.path() / "r", key), "");
    EXPECT_EQ(tree_of(o.path() / "r"), c.restored);
  }
  // An unclosed bracket is refused as a pattern, since nothing exists by that name.
  auto bad = encrypt_container({{(in / "[abc").string()}, (d.path() / "c").string()});
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().display().starts_with("Invalid glob pattern: ")) << bad.error().display();
  auto missing = encrypt_container({{(in / "nope").string()}, (d.path() / "c").string()});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "Path does not exist: " + (in / "nope").string());
  // Neither failure leaves a container behind.
  EXPECT_FALSE(fs::exists(d.path() / "c"));
}

TEST(Containers, LinksBelowAnInputAreLeftOut) {
  test::TempDir d;
  fs::create_directories(d.path() / "docs");
  write_bytes(d.path() / "docs" / "a", "a");
  write_bytes(d.path() / "outside", "o");
  // One link points to a file outside the input and one to the parent folder, which a walk that
  // followed links would loop through. The restored tree shows neither.
  fs::create_symlink(d.path() / "outside", d.path() / "docs" / "link");
  fs::create_directory_symlink(d.path(), d.path() / "docs" / "loop");
  std::string key = encrypt({(d.path() / "docs").string()}, (d.path() / "c").string());
  ASSERT_EQ(decrypt_error(d.path() / "c", d.path() / "r", key), "");
  EXPECT_EQ(tree_of(d.path() / "r"),
            (std::map<std::string, std::string>{{"docs", "/"}, {"docs/a", "a"}}));
}

TEST(Containers, OutputIsReplacedOnlyWhenComplete) {
  test::TempDir d;
  write_bytes(d.path() / "a", "original");
  // The output is also the input: the input is read whole before it is replaced.
  std::string key = encrypt({(d.path() / "a").string()}, (d.path() / "a").string());
  // The container replaced its own input and still restores the original bytes.
  ASSERT_EQ(decrypt_error(d.path() / "a", d.path() / "r", key), "");
  EXPECT_EQ(read_bytes(d.path() / "r" / "a"), "original");

  // A run that fails after the output was started leaves the old file and no other.
  write_bytes(d.path() / "keep", "old container");
  fs::create_directory(d.path() / "in");
  // Byte 0xff is not valid UTF-8, so serializing the index fails after the output was begun.
  write_bytes(d.path() / "in" / std::string("bad\xff"), "x");
  auto failed = encrypt_container({{(d.path() / "in").string()}, (d.path() / "keep").string()});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().display(),
            "Failed to serialize file index: path contains invalid UTF-8 characters");
  EXPECT_EQ(read_bytes(d.path() / "keep"), "old container");
  std::vector<std::string> names;
  // Only the four known names remain, so the failed run left no temporary.
  for (const auto& e : fs::directory_iterator(d.path())) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a", "in", "keep", "r"}));
}

TEST(Containers, ModesAndTimesAreRestored) {
  test::TempDir d;
  // With umask 022, every mode set below stays as it is.
  test::Umask umask(022);
  fs::create_directories(d.path() / "t" / "sub");
  write_bytes(d.path() / "t" / "key", "k");
  write_bytes(d.path() / "t" / "ro", "r");
  write_bytes(d.path() / "t" / "grp", "g");
  ::chmod((d.path() / "t" / "key").c_str(), 0600);
  ::chmod((d.path() / "t" / "ro").c_str(), 0444);
  ::chmod((d.path() / "t" / "grp").c_str(), 0640);
  ::chmod((d.path() / "t" / "sub").c_str(), 0750);
  // UTIME_OMIT leaves the access time alone. Only the modification time is set, and it is checked
  // below to the nanosecond.
  struct timespec times[2] = {{0, UTIME_OMIT}, {1'600'000'000, 123456789}};
  ::utimensat(AT_FDCWD, (d.path() / "t" / "key").c_str(), times, 0);
  std::string key = encrypt({(d.path() / "t").string()}, (d.path() / "c").string());
  ASSERT_EQ(decrypt_error(d.path() / "c", d.path() / "r", key), "");
  EXPECT_EQ(test::mode_of(d.path() / "r" / "t" / "key"), 0600u);
  EXPECT_EQ(test::mode_of(d.path() / "r" / "t" / "ro"), 0444u);
  EXPECT_EQ(test::mode_of(d.path() / "r" / "t" / "grp"), 0640u);
  EXPECT_EQ(test::mode_of(d.path() / "r" / "t" / "sub"), 0750u);
  struct stat st {};
  ASSERT_EQ(::stat((d.path() / "r" / "t" / "key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1'600'000'000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);

  // A second restore into the same place replaces the files, read-only ones too.
  write_bytes(d.path() / "t" / "ro2", "new");
  // The second restore must replace r/t/ro even though that file is read-only.
  ASSERT_EQ(decrypt_error(d.path() / "c", d.path() / "r", key), "");
  EXPECT_EQ(read_bytes(d.path() / "r" / "t" / "ro"), "r");
}

TEST(Containers, ModesOfOtherSystemsAndCraftedContainers) {
  // Other systems' containers carry 444 or 644 for files and folders alike;
  // a crafted one may ask for anything, and the user's umask still holds.
  struct Case {
    std::uint32_t mode;
    bool is_dir;
    mode_t umask;
    unsigned restored;
  };
  // Examples from the table: 04755 loses the setuid bit and becomes 0755. 0020 under umask 0 gains
  // the owner's write bit (0220); under 022 only that bit remains (0200). A folder keeps 0700 even
  // under umask 0777. Folders asking for 0444 or 0644 come back as 0755 under 022.
  const Case cases[] = {
      {0644, false, 022, 0644},  {0444, false, 022, 0444}, {0644, true, 022, 0755},
      {0444, true, 022, 0755},   {0020, false, 0, 0220},   {0020, false, 022, 0200},
      {04755, false, 022, 0755}, {0666, false, 022, 0644}, {0777, true, 022, 0755},
      {0666, false, 077, 0600},  {0777, true, 077, 0700},  {0777, true, 0777, 0700},
  };
  for (const auto& c : cases) {
    // The mode and umask are shown in octal.
    SCOPED_TRACE(testing::Message() << std::oct << c.mode << " umask " << c.umask);
    test::TempDir d;
    test::Umask umask(c.umask);
    CraftedContainer crafted;
    auto entry = c.is_dir ? dir_entry("item", c.mode) : file_entry("item", 1, c.mode);
    // A folder entry still gets one empty piece, just as the writer's own container for an empty
    // folder has one chunk.
    std::vector<std::string> pieces =
        c.is_dir ? std::vector<std::string>{""} : std::vector<std::string>{"x"};
    write_bytes(d.path() / "c", crafted.build(index_of("root", {entry}), pieces));
    ASSERT_EQ(decrypt_error(d.path() / "c", d.path() / "r", crafted.key_text()), "");
    EXPECT_EQ(test::mode_of(d.path() / "r" / "item"), c.restored);
  }
}

TEST(Containers, RestoreNeverWritesThroughALinkInTheDestination) {
  test::TempDir d;
  fs::create_directories(d.path() / "r");
  fs::create_directories(d.path() / "elsewhere");
  write_bytes(d.path() / "elsewhere" / "f", "untouched");
  fs::create_directory_symlink(d.path() / "elsewhere", d.path() / "r" / "docs");
  fs::create_symlink(d.path() / "elsewhere" / "f", d.path() / "r" / "top");
  CraftedContainer crafted;
  // "docs\f" uses a backslash, which the reader takes as a separator, so the path runs through the
  // docs link.
  write_bytes(d.path() / "c",
              crafted.build(index_of("root", {file_entry("top", 3), file_entry("docs\\f", 3)}),
                            {"new", "bad"}));
  std::string error = decrypt_error(d.path() / "c", d.path() / "r", crafted.key_text());
  // "top" comes first and replaces its link. "docs\f" then meets the folder link and fails with
  // ENOTDIR, leaving elsewhere/f alone.
  EXPECT_EQ(error, "Not a directory (os error 20)");
  EXPECT_EQ(read_bytes(d.path() / "elsewhere" / "f"), "untouched");
  // "top" was whole before the failure: it replaced the link at its path.
  EXPECT_FALSE(fs::is_symlink(d.path() / "r" / "top"));
  EXPECT_EQ(read_bytes(d.path() / "r" / "top"), "new");

  fs::remove(d.path() / "r" / "top");
  // The file link is planted again, alone this time, for a restore that succeeds.
  fs::create_symlink(d.path() / "elsewhere" / "f", d.path() / "r" / "top");
  write_bytes(d.path() / "c", crafted.build(index_of("root", {file_entry("top", 3)}), {"new"}));
  ASSERT_EQ(decrypt_error(d.path() / "c", d.path() / "r", crafted.key_text()), "");
  EXPECT_EQ(read_bytes(d.path() / "elsewhere" / "f"), "untouched");
  // The link was replaced by the restored file, not written through.
  EXPECT_FALSE(fs::is_symlink(d.path() / "r" / "top"));
  EXPECT_EQ(read_bytes(d.path() / "r" / "top"), "new");
}

// Old files at the restored paths, among them one whose name is as long as a
// name may be, and a container that replaces each of them.
struct Replacement {
  test::TempDir dir;
  fs::path out = dir.path() / "out";
  // 255 bytes is the usual name limit on Linux file systems. Replacing a file with a name that
  // long must still succeed and leave no temporary.
  std::string long_name = std::string(255, 'n');
  std::map<std::string, std::string> old_tree = {
      {"a", "old a"},          {"e", "old e"}, {"big.bin", test::noise(2 * MiB, 1)},
      {long_name, "old long"}, {"z", "old z"}, {"keep", "not in the container"}};
  const std::string big = test::noise(3 * MiB, 2);
  // In index order.
  std::vector<std::pair<std::string, std::string>> new_files = {
      {"a", "new a"}, {"e", ""}, {"big.bin", big}, {long_name, "new long"}, {"z", "new z"}};
  CraftedContainer crafted;
  std::string bytes;

  Replacement() {
    std::vector<quorvex::FileEntry> entries;
    for (const auto& [name, content] : new_files)
      entries.push_back(file_entry(name, content.size()));
    // Chunks are cut across files. The first is "new a". The next two are big's first and second
    // MiB. The last is big's final MiB followed by "new long" and "new z". The empty e takes no
    // bytes, which gives the four chunks asserted below.
    bytes =
        crafted.build(index_of("r", entries), {"new a", big.substr(0, MiB), big.substr(MiB, MiB),
                                               big.substr(2 * MiB) + "new long" + "new z"});
  }
  // The destination holding the old files, or nothing.
  void reset(bool with_old_files) {
    fs::remove_all(out);
    fs::create_directories(out);
    if (with_old_files) {
      for (const auto& [name, content] : old_tree) write_bytes(out / name, content);
    }
  }
  // What a restore leaves once the first `finished` files are in place and
  // `partial` bytes of the next one are written.
  std::map<std::string, std::string> expected(std::size_t finished, std::size_t partial,
                                              bool with_old_files) const {
    std::map<std::string, std::string> tree;
    // Old files not in the container, and those the restore never reached, stay as they were.
    if (with_old_files) tree = old_tree;
    for (std::size_t i = 0; i < finished; ++i) tree[new_files[i].first] = new_files[i].second;
    // Part of a file stays where nothing was, never in place of an old one.
    if (partial > 0 && !with_old_files) {
      const auto& [name, content] = new_files[finished];
      tree[name] = content.substr(0, partial);
    }
    return tree;
  }
};

// A failed restore keeps every file finished before the failure and what
// was written of a new one, but never leaves part of a file in place of an
// old one, nor a temporary file.
TEST(Containers, AFailedRestoreKeepsWhatItWroteButNoPartOverAnOldFile) {
  Replacement r;
  const test::Layout layout = test::layout_of(r.bytes);
  ASSERT_EQ(layout.content.size(), 4u);
  struct Case {
    const char* name;
    std::string bytes;
    std::string error;
    std::size_t finished;  // files whole before the failure
    std::size_t partial;   // bytes of the next file authenticated before it
  };
  // Cutting 10 bytes leaves the fourth chunk incomplete, so a and e are whole and two MiB of big
  // are authenticated. Cutting at content[3] leaves the third chunk as the last one present,
  // though it was not sealed as last, so it fails at its own offset and only one MiB stands.
  // Cutting after the index leaves no content chunk.
  const Case cases[] = {
      {"last 10 bytes cut", r.bytes.substr(0, r.bytes.size() - 10),
       "Container truncated \xE2\x80\x94 missing last chunk", 2, 2 * MiB},
      {"cut inside big.bin, between chunks", r.bytes.substr(0, layout.content[3]),
       "Container corrupted at byte offset " + std::to_string(layout.content[2]), 2, MiB},
      {"cut after the index", r.bytes.substr(0, layout.content[0]),
       "Container truncated \xE2\x80\x94 missing last chunk", 0, 0},
      {"intact", r.bytes, "", 5, 0},
  };
  for (const auto& c : cases) {
    for (bool with_old_files : {true, false}) {
      SCOPED_TRACE(testing::Message() << c.name << (with_old_files ? ", over old files" : ""));
      // Each case runs once over the old files and once into an empty destination, where a partial
      // file may remain.
      r.reset(with_old_files);
      write_bytes(r.dir.path() / "c", c.bytes);
      EXPECT_EQ(decrypt_error(r.dir.path() / "c", r.out, r.crafted.key_text()), c.error);
      // When a comparison fails, abridged prints large contents as a length and a hash.
      EXPECT_EQ(test::abridged(tree_of(r.out)),
                test::abridged(r.expected(c.finished, c.partial, with_old_files)));
      EXPECT_EQ(test::temporaries(r.out), std::vector<std::string>{});
    }
  }
}

// Two files of 3 MiB, the first read-only, cut by 10 bytes: the first is
// whole and authenticated before the cut and stays, with its mode and time;
// the two pieces of the second before the cut stay too, unless an older
// second file was there, which then stays whole.
TEST(Containers, ACutContainerKeepsWhatItRestored) {
  test::TempDir d;
  test::Umask umask(022);
  fs::create_directories(d.path() / "t");
  // Each file is three MiB, so three one-MiB pieces per file and six chunks in all.
  const std::string first = test::noise(3 * MiB, 21), second = test::noise(3 * MiB, 22);
  write_bytes(d.path() / "t" / "first", first);
  write_bytes(d.path() / "t" / "second", second);
  ::chmod((d.path() / "t" / "first").c_str(), 0444);
  struct timespec times[2] = {{0, UTIME_OMIT}, {1'600'000'000, 5}};
  ::utimensat(AT_FDCWD, (d.path() / "t" / "first").c_str(), times, 0);
  std::string key = encrypt({(d.path() / "t").string()}, (d.path() / "c").string());
  std::string bytes = read_bytes(d.path() / "c");
  // One chunk a piece: the cut falls in the second file's last piece.
  ASSERT_EQ(test::layout_of(bytes).content.size(), 6u);
  // The sixth chunk loses 10 bytes, so the second file has two MiB authenticated before the error.
  write_bytes(d.path() / "c", bytes.substr(0, bytes.size() - 10));

  struct Case {
    const char* name;
    std::map<std::string, std::string> before, after;
  };
  const Case cases[] = {
      {"over an older copy of the second file",
       {{"t", "/"}, {"t/second", "older second"}},
       {{"t", "/"}, {"t/first", first}, {"t/second", "older second"}}},
      {"over older copies of both",
       {{"t", "/"}, {"t/first", "older first"}, {"t/second", "older second"}},
       {{"t", "/"}, {"t/first", first}, {"t/second", "older second"}}},
      {"over an older copy of the first file",
       {{"t", "/"}, {"t/first", "older first"}},
       {{"t", "/"}, {"t/first", first}, {"t/second", second.substr(0, 2 * MiB)}}},
      {"into an empty folder",
       {},
       {{"t", "/"}, {"t/first", first}, {"t/second", second.substr(0, 2 * MiB)}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path out = d.path() / "out";
    fs::remove_all(out);
    fs::create_directories(out);
    for (const auto& [path, content] : c.before) {
      if (content == "/") {
        fs::create_directories(out / path);
      } else {
        write_bytes(out / path, content);
      }
    }
    EXPECT_EQ(decrypt_error(d.path() / "c", out, key),
              "Container truncated \xE2\x80\x94 missing last chunk");
    EXPECT_EQ(test::abridged(tree_of(out)), test::abridged(c.after));
    EXPECT_EQ(test::temporaries(out), std::vector<std::string>{});
    // In every case, including those where an older first file was replaced, the first file keeps
    // its restored mode and time.
    EXPECT_EQ(test::mode_of(out / "t" / "first"), 0444u);
    struct stat st {};
    ASSERT_EQ(::stat((out / "t" / "first").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1'600'000'000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 5);
  }
}

// A small file system of its own, so the free space is known; mounting
// needs root, which the test runs have.
struct SmallFileSystem {
  fs::path at;
  bool mounted = false;
  explicit SmallFileSystem(fs::path where) : at(std::move(where)) {
    fs::create_directories(at);
    // size=1m caps the tmpfs at one MiB. A failed mount leaves mounted false, and the test then
    // skips.
    mounted = ::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=1m") == 0;
  }
  ~SmallFileSystem() {
    // MNT_DETACH unmounts even if something inside is still open.
    if (mounted) ::umount2(at.c_str(), MNT_DETACH);
  }
};

TEST(Containers, ARestoreThatCannotFitIsRefusedBeforeWriting) {
  test::TempDir d;
  SmallFileSystem small(d.path() / "small");
  if (!small.mounted) GTEST_SKIP() << "cannot mount a tmpfs here";
  struct Case {
    const char* name;
    std::uint64_t size;
    fs::path output;
    bool fits;
  };
  // Eight MiB cannot fit. Two MiB cannot fit either, even when the output's folders do not exist
  // yet. A quarter MiB fits.
  const Case cases[] = {
      {"eight times the space", 8 * MiB, small.at / "out", false},
      {"into folders still to be made", 2 * MiB, small.at / "new" / "deeper", false},
      {"a quarter of the space", MiB / 4, small.at / "out", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CraftedContainer crafted;
    std::vector<std::string> pieces;
    // The file is cut into one-MiB pieces of zeros, the last one shorter: MiB/4 makes a single
    // piece of 262144 bytes.
    for (std::uint64_t at = 0; at < c.size; at += MiB) {
      pieces.push_back(std::string(std::min<std::uint64_t>(MiB, c.size - at), '\0'));
    }
    // Zeros shrink to almost nothing: the container itself is small.
    write_bytes(d.path() / "c",
                crafted.build(index_of("r", {file_entry("zeros", c.size)}), pieces));
    ASSERT_LT(fs::file_size(d.path() / "c"), 64u << 10);
    std::string error = decrypt_error(d.path() / "c", c.output, crafted.key_text());
    if (c.fits) {
      EXPECT_EQ(error, "");
      EXPECT_EQ(fs::file_size(c.output / "zeros"), c.size);
      fs::remove_all(c.output);
      continue;
    }
    // Only the start of the message is compared, because the byte count that follows depends on
    // the file system.
    const std::string refusal = "Not enough free space to restore to " + c.output.string() + ": " +
                                std::to_string(c.size) + " bytes needed, ";
    EXPECT_EQ(error.substr(0, refusal.size()), refusal);
    // A refused restore creates nothing, not even the output's folders.
    EXPECT_TRUE(fs::is_empty(small.at));
  }
}

// A container of two files with a few chunks each, to damage.
struct Sample {
  test::TempDir dir;
  fs::path container;
  std::string key;
  std::string bytes;
  test::Layout layout;

  Sample() {
    fs::create_directories(dir.path() / "docs");
    // a takes two pieces and b one, so three content chunks.
    write_bytes(dir.path() / "docs" / "a", test::noise(MiB + 10, 8));
    write_bytes(dir.path() / "docs" / "b", "bee");
    container = dir.path() / "s.enc.q7";
    key = encrypt({(dir.path() / "docs").string()}, container.string());
    bytes = read_bytes(container);
    layout = test::layout_of(bytes);
  }
};

TEST(Containers, DamagedContainersFailWithTheirError) {
  Sample s;
  ASSERT_EQ(s.layout.content.size(), 3u);
  const std::size_t c0 = s.layout.content[0], c1 = s.layout.content[1], c2 = s.layout.content[2];
  // with overwrites bytes in place, and flipped toggles bit 0x20 of one byte. swapped exchanges
  // the whole records of chunks 0 and 1, length fields included.
  auto with = [&](std::size_t at, std::string_view replacement) {
    std::string b = s.bytes;
    b.replace(at, replacement.size(), replacement);
    return b;
  };
  auto flipped = [&](std::size_t at) {
    std::string b = s.bytes;
    b[at] ^= 0x20;
    return b;
  };
  auto swapped = [&] {
    std::string b = s.bytes.substr(0, c0) + s.bytes.substr(c1, c2 - c1) +
                    s.bytes.substr(c0, c1 - c0) + s.bytes.substr(c2);
    return b;
  };
  // Offsets used below: version at 8 (two bytes), header length at 10, salt at 20 (16 bytes), base
  // nonce at 36 (24 bytes). The header ends at 132, where the index chunk count sits, and the
  // first index chunk follows at 136.
  const std::string corrupted = "Container corrupted at byte offset ";
  struct Case {
    const char* name;
    std::string bytes;
    std::string error;  // "" opens
  };
  // Errors of the content stream come after the destination is made.
  const std::set<std::string> in_content = {
      "content chunk flipped", "content chunks exchanged",   "last 10 bytes cut",
      "one byte appended",     "cut between content chunks", "last flag moved to the first chunk",
      "cut after the index",   "chunk over 10 MiB",          "chunk length zero"};
  // Version 0, bytes 16 to 19 and a changed base nonce still open, so the restore does not depend
  // on them. A changed salt, data-key nonce or wrapped key fails like a wrong key. With a count of
  // 2, the only index chunk, sealed as last, is opened as the first of two and fails at 136. The
  // length bytes 01 00 a0 00, read little-endian, make 10 MiB plus one byte.
  const Case cases[] = {
      {"intact", s.bytes, ""},
      {"magic", with(0, "ENCQ8"), "Not a valid .enc.q7 container (invalid magic bytes)"},
      {"magic padding", with(5, "x"), "Not a valid .enc.q7 container (invalid magic bytes)"},
      {"shorter than the magic", s.bytes.substr(0, 7),
       "Not a valid .enc.q7 container (invalid magic bytes)"},
      {"version 2", with(8, std::string("\2\0", 2)),
       "Unsupported container version: 2. Please upgrade duzozov-a7."},
      {"version 0", with(8, std::string("\0\0", 2)), ""},
      {"header length", with(10, std::string("\x85\0\0\0", 4)), "Invalid header length"},
      {"compression and reserved bytes", with(16, "\x7f\x01\x02\x03"), ""},
      {"salt zero", with(20, std::string(16, '\0')), "Invalid header: KDF salt is all zeros"},
      {"salt changed", flipped(25), "Invalid Recovery Key (decryption failed)"},
      {"base nonce zero", with(36, std::string(24, '\0')),
       "Invalid header: base nonce is all zeros"},
      {"base nonce changed", flipped(40), ""},
      {"data key nonce", flipped(61), "Invalid Recovery Key (decryption failed)"},
      {"wrapped data key", flipped(100), "Invalid Recovery Key (decryption failed)"},
      {"cut inside the header", s.bytes.substr(0, 50), "failed to fill whole buffer"},
      {"cut after the header", s.bytes.substr(0, 132),
       "Container truncated \xE2\x80\x94 missing last chunk"},
      {"index chunk flipped", flipped(s.layout.metadata[0] + 9), corrupted + "136"},
      {"index count too high", with(132, std::string("\2\0\0\0", 4)), corrupted + "136"},
      {"content chunk flipped", flipped(c1 + 30), corrupted + std::to_string(c1)},
      {"content chunks exchanged", swapped(), corrupted + std::to_string(c0)},
      {"last 10 bytes cut", s.bytes.substr(0, s.bytes.size() - 10),
       "Container truncated \xE2\x80\x94 missing last chunk"},
      {"one byte appended", s.bytes + "x", corrupted + std::to_string(c2)},
      {"cut between content chunks", s.bytes.substr(0, c2), corrupted + std::to_string(c1)},
      {"last flag moved to the first chunk", s.bytes.substr(0, c1), corrupted + std::to_string(c0)},
      {"cut after the index", s.bytes.substr(0, c0),
       "Container truncated \xE2\x80\x94 missing last chunk"},
      {"chunk over 10 MiB", with(c1, std::string("\x01\x00\xa0\x00", 4)),
       "Chunk exceeds max size (possible corruption or bomb)"},
      {"chunk length zero", with(c1, std::string(4, '\0')), corrupted + std::to_string(c1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir d;
    write_bytes(d.path() / "c", c.bytes);
    // Every case restores into d/out, so the check below can tell whether the destination was
    // made.
    EXPECT_EQ(decrypt_error(d.path() / "c", d.path() / "out", s.key), c.error);
    // Everything checked before the destination is made leaves the disk untouched.
    if (c.error != "" && !in_content.contains(c.name)) {
      EXPECT_FALSE(fs::exists(d.path() / "out"));
    }
  }
}

TEST(Containers, WrongKeysAreToldApart) {
  Sample s;
  std::string typo = s.key;
  // The first symbol always changes, to A, or to B when it was A, so the checksum catches it.
  typo[0] = typo[0] == 'A' ? 'B' : 'A';
  std::string other =
      encrypt({(s.dir.path() / "docs" / "b").string()}, (s.dir.path() / "other").string());
  struct Case {
    std::string key;
    const char* error;
  };
  const Case cases[] = {
      {typo, "Invalid Recovery Key: checksum mismatch (likely typo)"},
      {other, "Invalid Recovery Key (decryption failed)"},
      {s.key.substr(0, 59), "Invalid Recovery Key (decryption failed)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decrypt_error(s.container, s.dir.path() / "out", c.key), c.error);
    // No wrong key creates the destination.
    EXPECT_FALSE(fs::exists(s.dir.path() / "out"));
  }
}

TEST(Containers, CraftedIndexesAreCheckedBeforeAnythingIsWritten) {
  // The crafted container compresses these 101 MiB of zeros into a small slice. The error reports
  // 104857601 bytes, one past 104857600, which is 100 MiB.
  const std::string bomb(101 * MiB, '\0');
  struct Case {
    const char* name;
    std::vector<std::string> index_slices;
    std::vector<std::string> pieces;
    std::string error;
  };
  auto encoded = [](const quorvex::FileIndex& i) { return *quorvex::encode_index(i); };
  auto traversal = [&](const char* path) {
    return Case{path,
                {encoded(index_of("root", {file_entry(path, 1)}))},
                {"x"},
                std::string("Path traversal detected in archive: ") + path};
  };
  auto root = [&](const char* name) {
    return Case{name,
                {encoded(index_of(name, {file_entry("f", 1)}))},
                {"x"},
                std::string("Path traversal detected in archive: ") + name};
  };
  // total_size is 5 against the one file's single byte.
  quorvex::FileIndex mismatch = index_of("root", {file_entry("f", 1)});
  mismatch.total_size = 5;
  // Parent steps with either separator, leading separators, absolute paths and drive forms are all
  // refused as paths. The root name must be one plain component.
  const Case cases[] = {
      traversal("..\\x"),
      traversal("../x"),
      traversal("a\\..\\..\\x"),
      traversal("\\x"),
      traversal("/etc/x"),
      traversal("C:x"),
      traversal("c:\\x"),
      root(".."),
      root("."),
      root("a/b"),
      root("a\\b"),
      root("C:"),
      {"empty root",
       {encoded(index_of("", {file_entry("f", 1)}))},
       {"x"},
       "Empty root_name in FileIndex"},
      {"sizes", {encoded(mismatch)}, {"x"}, "Total size mismatch: expected 5, got 1"},
      {"no index chunk",
       {},
       {"x"},
       "Failed to deserialize file index: unexpected end of index data"},
      {"index over 100 MiB", {bomb}, {"x"}, "File index exceeds 100 MB limit (104857601 bytes)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir d;
    CraftedContainer crafted;
    write_bytes(d.path() / "c", crafted.build(c.index_slices, c.pieces));
    EXPECT_EQ(decrypt_error(d.path() / "c", std::nullopt, crafted.key_text()), c.error);
    // With no output, any destination would be made beside the container in d. Finding only one
    // entry there shows nothing was written.
    EXPECT_EQ(std::distance(fs::directory_iterator(d.path()), fs::directory_iterator()), 1);
  }
}

TEST(Containers, CraftedContentStreams) {
  quorvex::Compressor compressor;
  const std::string frame = *compressor.compress(std::string(1000, 'q'));
  // Frames whose headers give no size, or a size of nothing.
  auto sizeless = [](std::string_view bytes) {
    std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)> ctx(ZSTD_createCCtx(), ZSTD_freeCCtx);
    // Without the content-size flag the frame header gives no size, so the reader must decode such
    // frames without knowing their length beforehand.
    ZSTD_CCtx_setParameter(ctx.get(), ZSTD_c_contentSizeFlag, 0);
    std::string out(ZSTD_compressBound(bytes.size()), '\0');
    out.resize(ZSTD_compress2(ctx.get(), out.data(), out.size(), bytes.data(), bytes.size()));
    return out;
  };
  std::string empty_frame(ZSTD_compressBound(0), '\0');
  // A level-3 frame of nothing, placed between the other frames below.
  empty_frame.resize(ZSTD_compress(empty_frame.data(), empty_frame.size(), "", 0, 3));
  const std::string big = test::noise(MiB + 300, 9);
  const std::string bomb = *compressor.compress(std::string(101 * MiB, '\0'));
  struct Case {
    const char* name;
    quorvex::FileIndex index;
    std::vector<std::string> payloads;  // sealed as they are
    std::string error;
    std::map<std::string, std::string> restored;
  };
  // "ends early": a keeps the 5 bytes present though it needs 10, and b is never made. "across
  // files": the surplus "extra" is not an error. In the frames case, chunk one gives a its 1003
  // bytes (abc plus 1000 q) and starts b with xyz. Chunk two completes b as xyz, big and 12
  // (MiB+305) and starts c with 345. Chunk three's 1000 q give c its 997.
  const Case cases[] = {
      {"a file whose stream ends early",
       index_of("r", {dir_entry("d"), file_entry("a", 10), file_entry("b", 3)}),
       {*compressor.compress("12345")},
       "Container truncated \xE2\x80\x94 missing last chunk",
       {{"d", "/"}, {"a", "12345"}}},
      {"no content chunk at all",
       index_of("r", {dir_entry("d"), file_entry("a", 2)}),
       {},
       "Container truncated \xE2\x80\x94 missing last chunk",
       {{"d", "/"}}},
      {"pieces of any size across files",
       index_of("r",
                {file_entry("a", 3), file_entry("e", 0), dir_entry("d"), file_entry("d/b", 4)}),
       {*compressor.compress("ab"), *compressor.compress("c12"), *compressor.compress("34extra")},
       "",
       {{"a", "abc"}, {"e", ""}, {"d", "/"}, {"d/b", "1234"}}},
      {"a chunk larger than a piece",
       index_of("r", {file_entry("a", 3 * MiB + 5), file_entry("b", 2)}),
       {*compressor.compress(std::string(3 * MiB + 5, 'L') + "bb")},
       "",
       {{"a", std::string(3 * MiB + 5, 'L')}, {"b", "bb"}}},
      {"two frames in one payload",
       index_of("r", {file_entry("a", 2000)}),
       {frame + frame},
       "",
       {{"a", std::string(2000, 'q')}}},
      {"frames with and without their sizes, empty ones among them",
       index_of("r", {file_entry("a", 1003), file_entry("b", MiB + 305), file_entry("c", 1000)}),
       {empty_frame + *compressor.compress("abc") + empty_frame + frame + sizeless("xyz"),
        sizeless(big) + empty_frame + *compressor.compress("12345"),
        empty_frame + sizeless(std::string(1000, 'q')) + empty_frame},
       "",
       {{"a", "abc" + std::string(1000, 'q')},
        {"b", "xyz" + big + "12"},
        {"c", "345" + std::string(997, 'q')}}},
      {"not zstd",
       index_of("r", {file_entry("a", 1)}),
       {"not a frame"},
       "Zstd decompress error: Unknown frame descriptor",
       {}},
      {"frame cut short",
       index_of("r", {file_entry("a", 1000)}),
       {frame.substr(0, frame.size() - 3)},
       "Zstd decompress error: incomplete frame",
       {}},
      {"bomb",
       index_of("r", {file_entry("a", 1)}),
       {bomb},
       "Decompression bomb detected (output would exceed 104857600 bytes)",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir d;
    CraftedContainer crafted;
    write_bytes(
        d.path() / "c",
        crafted.build(std::vector<std::string>{*quorvex::encode_index(c.index)}, c.payloads, true));
    EXPECT_EQ(decrypt_error(d.path() / "c", d.path() / "out", crafted.key_text()), c.error);
    // Cases with an empty tree check only the error.
    if (!c.restored.empty()) {
      EXPECT_EQ(tree_of(d.path() / "out"), c.restored);
    }
  }
}

TEST(Containers, RestoringIsAnnouncedBeforeAnyFileIsWritten) {
  test::TempDir d;
  fs::create_directories(d.path() / "docs");
  write_bytes(d.path() / "docs" / "a", "a");
  std::string key = encrypt({(d.path() / "docs").string()}, std::nullopt);
  testing::internal::CaptureStdout();
  auto done = decrypt_container((d.path() / "docs.enc.q7").string(), std::nullopt, key);
  std::string printed = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(done) << done.error().display();
  // Exactly one line is printed. The default destination is the container's folder joined with the
  // root name docs, so the file lands in docs/docs.
  EXPECT_EQ(printed, "Restoring to " + (d.path() / "docs").string() + "\n");
  EXPECT_EQ(read_bytes(d.path() / "docs" / "docs" / "a"), "a");
}

TEST(Containers, IndexEncodingAndItsFaults) {
  // One empty writable file a.txt modified at 1,700,000,000 s.
  quorvex::FileIndex index = index_of("a.txt", {file_entry("a.txt", 0, 420)});
  index.entries[0].source_path = "/s/a.txt";
  const char raw[] =
      "\5a.txt\1\5a.txt\1\x08/s/"
      "a.txt\0\xfb\xa4\x01\xfc\x00\xf1\x53\x65\0\0\0\xfc\x00\xf1\x53\x65\5";
  const std::string expected(raw, sizeof raw - 1);
  auto bytes = quorvex::encode_index(index);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes, expected);
  // Bytes after a complete index are not read.
  auto back = quorvex::decode_index(*bytes + "trailing bytes are ignored");
  ASSERT_TRUE(back) << back.error().to_string();
  EXPECT_EQ(*back, index);

  struct Case {
    const char* name;
    std::string bytes;
    std::string error;
  };
  // Each case copies the known encoding with one byte replaced; its name says what that byte
  // breaks.
  auto at = [&](std::size_t i, char c) {
    std::string b = expected;
    b[i] = c;
    return b;
  };
  const Case cases[] = {
      {"cut", expected.substr(0, 20), "unexpected end of index data"},
      {"option tag", at(13, 2), "invalid option tag 2"},
      {"bool", at(33, 2), "invalid bool byte 2"},
      {"u64 marker on the mode", at(24, static_cast<char>(0xfd)), "invalid integer marker 253"},
      {"marker 254", at(0, static_cast<char>(0xfe)), "invalid integer marker 254"},
      {"text not UTF-8", at(1, static_cast<char>(0xff)), "invalid UTF-8 text"},
  };
  for (const auto& c : cases) {
    auto decoded = quorvex::decode_index(c.bytes);
    ASSERT_FALSE(decoded) << c.name;
    EXPECT_EQ(decoded.error().to_string(), c.error) << c.name;
  }
  quorvex::FileIndex early = index;
  // One second before the epoch cannot be encoded.
  early.entries[0].modified.seconds = -1;
  auto refused = quorvex::encode_index(early);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(), "time is before the Unix epoch");
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

// The line without its colour sequences.
std::string visible(const std::string& line) {
  std::string out;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\x1b') {
      // Skips from the escape through the next 'm', where a colour sequence ends.
      i = line.find('m', i);
      continue;
    }
    out += line[i];
  }
  return out;
}

TEST(Containers, ProgressLineFillsTheWidth) {
  struct Case {
    std::uint64_t done, total;
    double elapsed;
    const char* bar_start;
    const char* tail;
  };
  // 1 MiB in 2 s is 512 KiB/s and leaves 2 s for the second MiB. 2 MiB over 3661 s is about 572.8
  // B/s, shown as 573 B/s, with 0 s left. A total of 0 shows a full bar, and elapsed 0 shows a
  // rate of 0.
  const Case cases[] = {
      {0, 2 << 20, 0, "[>---", "] 0 B/2.00 MiB (0 B/s, 0s)"},
      {1 << 20, 2 << 20, 2, "[#####", "] 1.00 MiB/2.00 MiB (512.00 KiB/s, 2s)"},
      {2 << 20, 2 << 20, 3661, "[#####", "] 2.00 MiB/2.00 MiB (573 B/s, 0s)"},
      {0, 0, 1, "[####", "] 0 B/0 B (0 B/s, 0s)"},
  };
  for (const auto& c : cases) {
    // The width is 100, measured without colour sequences.
    std::string line = visible(quorvex::render_progress(c.done, c.total, c.elapsed, 100, 0));
    SCOPED_TRACE(line);
    EXPECT_EQ(line.size(), 100u);
    EXPECT_TRUE(line.ends_with(c.tail));
    EXPECT_NE(line.find(c.bar_start), std::string::npos);
  }
  // 3661 s elapsed shows as 01:01:01 after "| ".
  EXPECT_TRUE(visible(quorvex::render_progress(0, 1, 3661, 100, 0)).starts_with("| [01:01:01] ["));
  // Half done: the bar is half filled, its tip included.
  std::string half = visible(quorvex::render_progress(50, 100, 1, 100, 0));
  // "| [01:01:01]" is 12 characters, so searching from 12 skips the clock and finds the bar's
  // opening bracket.
  auto open = half.find(" [", 12) + 2, close = half.find(']', open);
  std::string bar = half.substr(open, close - open);
  EXPECT_EQ(std::count(bar.begin(), bar.end(), '#'), static_cast<long>(bar.size() / 2));
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

// Names that are plain here but that the reader refuses: the writer never
// makes a container its own reader cannot open.
TEST(Containers, NamesTheReaderWouldRefuseAreNotWritten) {
  test::TempDir d;
  write_bytes(d.path() / "C:x", "drive-like");
  write_bytes(d.path() / "a\\b", "backslash");
  // The reader treats "C:x" as a drive path, so encryption refuses it before writing any
  // container.
  auto refused = encrypt_container({{(d.path() / "C:x").string()}, (d.path() / "c1").string()});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "Path traversal detected in archive: C:x");
  EXPECT_FALSE(fs::exists(d.path() / "c1"));

  // "a\b" is a single name on this system. The container is named archive, and the reader takes
  // the backslash as a separator, restoring the file as a/b below archive.
  std::string key = encrypt({(d.path() / "a\\b").string()}, std::nullopt);
  ASSERT_TRUE(fs::exists(d.path() / "archive.enc.q7"));
  ASSERT_EQ(decrypt_error(d.path() / "archive.enc.q7", std::nullopt, key), "");
  EXPECT_EQ(read_bytes(d.path() / "archive" / "a" / "b"), "backslash");
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

// A file that changed size after the scan: the index's size holds, so the
// reader never gives later files' bytes to it.
TEST(Containers, FilesThatChangedSinceTheScan) {
  test::TempDir d;
  write_bytes(d.path() / "f", "abcde");
  struct Case {
    std::uint64_t indexed_size;
    std::string first_piece;  // "" when reading fails
  };
  // A size of 5 matches the file. 3 gives only the first three bytes as the whole file. 9 asks for
  // more than exists and fails.
  const Case cases[] = {{5, "abcde"}, {3, "abc"}, {9, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.indexed_size);
    std::vector<quorvex::FileEntry> entries = {file_entry("f", c.indexed_size)};
    entries[0].source_path = (d.path() / "f").string();
    quorvex::ContentReader reader(entries);
    // next_piece gives an error, an empty optional at the end, or the next piece.
    auto piece = reader.next_piece();
    if (c.first_piece.empty()) {
      ASSERT_FALSE(piece);
      EXPECT_EQ(piece.error().display(),
                "File changed while it was read: " + (d.path() / "f").string());
      continue;
    }
    ASSERT_TRUE(piece && *piece);
    EXPECT_EQ((*piece)->bytes, c.first_piece);
    EXPECT_TRUE((*piece)->last_of_file);
    auto end = reader.next_piece();
    ASSERT_TRUE(end);
    EXPECT_FALSE(end->has_value());
  }
}

// A file the scan found but that cannot be opened when its bytes are read
// is named in the error. Tests run as root, which reads any file whatever
// its mode, so the file is made unreachable instead.
TEST(Containers, AFileThatCannotBeOpenedIsNamed) {
  test::TempDir d;
  write_bytes(d.path() / "plain", "p");
  struct Case {
    const char* name;
    fs::path source;
    std::string os_error;
  };
  // A missing folder gives ENOENT, and a file in the folder's place gives ENOTDIR. The message is
  // the system's text, a colon and the source path.
  const Case cases[] = {
      {"its folder vanished", d.path() / "gone" / "f", "No such file or directory (os error 2)"},
      {"a file where its folder was", d.path() / "plain" / "f", "Not a directory (os error 20)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<quorvex::FileEntry> entries = {file_entry("f", 1)};
    entries[0].source_path = c.source.string();
    quorvex::ContentReader reader(entries);
    auto piece = reader.next_piece();
    ASSERT_FALSE(piece);
    EXPECT_EQ(piece.error().display(), c.os_error + ": " + c.source.string());
  }
}

}  // namespace
}  // namespace orvane

// Restores of trees with many items: the shapes a walk of the destination
// must get right (deep nesting, crowded folders, empty folders, names that
// need care, an index that jumps between folders), the refusals of links
// planted in the destination once folders are already open, and errors in
// the middle of a long run of small files. Every restore must give back
// every descriptor it opened.
namespace orvane {
namespace {

// The iterator's own descriptor is among those counted. It is the same in every call, so two
// counts compare exactly.
std::size_t count_open_fds() {
  std::size_t n = 0;
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    (void)e;
    ++n;
  }
  return n;
}

// The error text of a restore ("" on success), checking that it leaves no
// descriptor open.
std::string restore(const fs::path& container, const fs::path& out, const std::string& key) {
  const std::size_t before = count_open_fds();
  testing::internal::CaptureStdout();
  auto done = quorvex::decrypt_container(container.string(), out.string(), key);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(count_open_fds(), before) << "descriptors left open";
  return done ? std::string() : done.error().display();
}

// Every item's permission bits, so a restore that sets them on the wrong
// item shows.
std::map<std::string, unsigned> modes_of(const fs::path& root) {
  std::map<std::string, unsigned> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    out[e.path().lexically_relative(root).string()] = test::mode_of(e.path());
  }
  return out;
}

// Keeps the descriptor limit low for a while, so a restore that holds a
// descriptor per folder level cannot pass.
struct LowFdLimit {
  struct rlimit saved {};
  explicit LowFdLimit(rlim_t headroom) {
    ::getrlimit(RLIMIT_NOFILE, &saved);
    // New descriptors take the lowest free numbers, so the count open now
    // plus the headroom is where opening fails.
    struct rlimit low = saved;
    low.rlim_cur = static_cast<rlim_t>(count_open_fds()) + headroom;
    ::setrlimit(RLIMIT_NOFILE, &low);
  }
  // Restores the saved limit, so later tests get their descriptors back.
  ~LowFdLimit() { ::setrlimit(RLIMIT_NOFILE, &saved); }
};

struct Shape {
  const char* name;
  std::function<void(const fs::path&)> make;
  // Shapes with many folder levels are restored under LowFdLimit.
  bool low_fd_limit = false;
};

void make_deep(const fs::path& root) {
  fs::path at = root;
  // 120 nested folders, far more than the 28 spare descriptors the test allows, with a file at
  // every tenth level.
  for (int level = 0; level < 120; ++level) {
    at /= "l" + std::to_string(level);
    fs::create_directory(at);
    if (level % 10 == 0) write_bytes(at / "f", "level " + std::to_string(level));
  }
  write_bytes(at / "bottom", "deepest");
  // Files in shallow folders come after the deepest ones too.
  write_bytes(root / "l0" / "z-shallow", "shallow");
  fs::create_directory(root / "l0" / "l1" / "zz");
  write_bytes(root / "l0" / "l1" / "zz" / "g", "side branch");
}

void make_crowded(const fs::path& root) {
  fs::create_directory(root / "many");
  // 3000 files whose sizes cycle from 0 to 299 bytes and whose letter cycles from a to z.
  for (int i = 0; i < 3000; ++i) {
    write_bytes(root / "many" / ("file-" + std::to_string(i) + ".txt"),
                std::string(static_cast<std::size_t>(i % 300), static_cast<char>('a' + i % 26)));
  }
}

void make_empty_folders(const fs::path& root) {
  // Empty folders at several depths, beside an empty file.
  fs::create_directories(root / "a" / "b" / "c");
  fs::create_directories(root / "e1");
  write_bytes(root / "a" / "f", "f");
  fs::create_directories(root / "a" / "b2" / "empty");
  fs::create_directories(root / "z" / "y" / "x" / "w");
  write_bytes(root / "z" / "empty-file", "");
}

void make_odd_names(const fs::path& root) {
  const std::string names[] = {" leading space",
                               "trailing space ",
                               "new\nline",
                               "tab\there",
                               "ünïcödé ✓",
                               "-dash",
                               "...",
                               ".hidden",
                               "#%&*?<>|\"'",
                               std::string(255, 'n')};
  for (const auto& n : names) {
    write_bytes(root / n, "file " + n);
    // Folder names use only the first 200 bytes, so adding ".d" keeps the 255-byte name within the
    // limit. Inside each folder the full name is used again.
    fs::create_directory(root / (n.substr(0, 200) + ".d"));
    write_bytes(root / (n.substr(0, 200) + ".d") / n, "inside " + n);
  }
  ::chmod((root / "...").c_str(), 0444);
  ::chmod((root / ".hidden.d").c_str(), 0750);
}

void make_wide_and_deep(const fs::path& root) {
  for (int a = 0; a < 12; ++a) {
    for (int b = 0; b < 4; ++b) {
      // 12 × 4 folders of the form p/q/r. Each r holds 15 noise files and its q holds 15 short
      // ones, 1440 files in all, with f3 at 0600 in every r.
      fs::path dir = root / ("p" + std::to_string(a)) / ("q" + std::to_string(b)) / "r";
      fs::create_directories(dir);
      for (int f = 0; f < 15; ++f) {
        write_bytes(dir / ("f" + std::to_string(f)),
                    test::noise(100 + 37 * f, a * 100 + b * 10 + f));
        write_bytes(dir.parent_path() / ("g" + std::to_string(f)), std::to_string(f));
      }
      ::chmod((dir / "f3").c_str(), 0600);
    }
  }
}

TEST(ContainerRestore, TreesComeBackAsTheyWere) {
  const Shape shapes[] = {
      {"deep nesting", make_deep, true},           {"many files in one folder", make_crowded},
      {"empty folders", make_empty_folders},       {"names needing care", make_odd_names},
      {"wide and deep", make_wide_and_deep, true},
  };
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.name);
    test::TempDir d;
    test::Umask umask(022);
    const fs::path source = d.path() / "src";
    fs::create_directory(source);
    shape.make(source);
    auto key = quorvex::encrypt_container({{source.string()}, (d.path() / "c").string()});
    ASSERT_TRUE(key) << key.error().display();
    {
      std::optional<LowFdLimit> limit;
      // Allows 28 descriptors above those open now.
      if (shape.low_fd_limit) limit.emplace(28);
      ASSERT_EQ(restore(d.path() / "c", d.path() / "out", *key), "");
    }
    // Contents and modes must both match the source, so a mode set on the wrong item shows.
    EXPECT_EQ(tree_of(d.path() / "out" / "src"), tree_of(source));
    EXPECT_EQ(modes_of(d.path() / "out" / "src"), modes_of(source));
    // Into the same place again: every file replaced, nothing added.
    ASSERT_EQ(restore(d.path() / "c", d.path() / "out", *key), "");
    EXPECT_EQ(tree_of(d.path() / "out" / "src"), tree_of(source));
  }
}

// A crafted index may visit folders in any order, come back to one it left,
// and name folders only through the files in them.
TEST(ContainerRestore, AnIndexThatJumpsBetweenFolders) {
  test::TempDir d;
  CraftedContainer crafted;
  // f1 appears twice, and the later "again" is what remains. The separators are mixed.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"a\\b\\c\\f1", "one"},  {"x\\f2", "two"},     {"a\\b\\f3", "three"},
      {"a\\b\\c\\f4", "four"}, {"a/b/d/f5", "five"}, {"f6", "six"},
      {"x\\y\\f7", "seven"},   {"a\\f8", "eight"},   {"a\\b\\c\\f1", "again"},
  };
  std::vector<quorvex::FileEntry> entries;
  std::string content;
  for (const auto& [path, bytes] : files) {
    entries.push_back(file_entry(path, bytes.size(), 0640));
    content += bytes;
  }
  // The folder's own entry comes after its files, yet its mode 0700 is still applied.
  entries.push_back(dir_entry("a\\b\\c", 0700));
  write_bytes(d.path() / "c", crafted.build(index_of("r", entries), {content}));
  ASSERT_EQ(restore(d.path() / "c", d.path() / "out", crafted.key_text()), "");
  const std::map<std::string, std::string> expected = {
      {"a", "/"},           {"a/b", "/"},        {"a/b/c", "/"},       {"a/b/c/f1", "again"},
      {"a/b/c/f4", "four"}, {"a/b/d", "/"},      {"a/b/d/f5", "five"}, {"a/b/f3", "three"},
      {"a/f8", "eight"},    {"f6", "six"},       {"x", "/"},           {"x/f2", "two"},
      {"x/y", "/"},         {"x/y/f7", "seven"},
  };
  // Folders named only through their files, such as x, x/y and a/b/d, are created too.
  EXPECT_EQ(tree_of(d.path() / "out"), expected);
  EXPECT_EQ(test::mode_of(d.path() / "out" / "a" / "b" / "c"), 0700u);
  EXPECT_EQ(test::mode_of(d.path() / "out" / "x" / "y" / "f7"), 0640u);
}

// Many small files in folders d0 to d9, 40 each and one more in a folder
// below; one content chunk a file.
struct ManySmallFiles {
  test::TempDir dir;
  fs::path out = dir.path() / "out";
  CraftedContainer crafted;
  std::vector<quorvex::FileEntry> entries;
  std::vector<std::string> pieces;
  std::vector<std::string> paths;  // each piece's file, as tree_of names it

  ManySmallFiles() {
    // Records each piece's path with '/' for tree_of, while the index uses '\'.
    auto add = [&](std::string path, std::string bytes) {
      paths.push_back(path);
      std::replace(paths.back().begin(), paths.back().end(), '\\', '/');
      entries.push_back(file_entry(std::move(path), bytes.size()));
      pieces.push_back(std::move(bytes));
    };
    // Index order per folder is its entry, f0 to f39, then sub\g. That makes 41 files a folder and
    // 410 in all, so file k lies in folder k / 41.
    for (int f = 0; f < 10; ++f) {
      const std::string folder = "d" + std::to_string(f);
      entries.push_back(dir_entry(folder));
      for (int i = 0; i < 40; ++i) {
        add(folder + "\\f" + std::to_string(i),
            "file " + std::to_string(f) + "/" + std::to_string(i));
      }
      add(folder + "\\sub\\g", "below " + folder);
    }
  }
  std::string bytes() const { return crafted.build(index_of("r", entries), pieces); }
  // The files of `tree` once the first `finished` files are restored over it.
  std::map<std::string, std::string> with_finished(std::map<std::string, std::string> tree,
                                                   std::size_t finished) const {
    // Finished files overlay the tree, and folder markers are dropped so only files are compared.
    for (std::size_t i = 0; i < finished; ++i) tree[paths[i]] = pieces[i];
    std::erase_if(tree, [](const auto& item) { return item.second == "/"; });
    return tree;
  }
};

std::map<std::string, std::string> files_of(const fs::path& root) {
  std::map<std::string, std::string> tree = tree_of(root);
  std::erase_if(tree, [](const auto& item) { return item.second == "/"; });
  return tree;
}

TEST(ContainerRestore, LinksPlantedInTheDestinationAreRefusedWhateverIsOpen) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& out, const fs::path& elsewhere)> plant;
    std::size_t finished;  // files whole before the link is met
  };
  // With d5 a link, folders d0 to d4 finish: 5 × 41 files. With d3/sub a link, d0 to d2 finish
  // plus d3's 40 files, 163 in all, and d3/f0's old content is replaced. With d9 a link, 9 × 41
  // files finish.
  const Case cases[] = {
      {"a folder link among the folders",
       [](const fs::path& out, const fs::path& elsewhere) {
         fs::create_directories(out / "d4");
         fs::create_directory_symlink(elsewhere, out / "d5");
       },
       5 * 41},
      {"a folder link below a folder already open",
       [](const fs::path& out, const fs::path& elsewhere) {
         fs::create_directories(out / "d3");
         write_bytes(out / "d3" / "f0", "old");
         fs::create_directory_symlink(elsewhere, out / "d3" / "sub");
       },
       3 * 41 + 40},
      {"the last folder a link",
       [](const fs::path& out, const fs::path& elsewhere) {
         fs::create_directories(out);
         fs::create_directory_symlink(elsewhere, out / "d9");
       },
       9 * 41},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ManySmallFiles many;
    const fs::path elsewhere = many.dir.path() / "elsewhere";
    fs::create_directories(elsewhere);
    write_bytes(elsewhere / "f1", "untouched");
    c.plant(many.out, elsewhere);
    // The planted files become the base, so with_finished shows which of them were replaced.
    const auto before = tree_of(many.out);
    write_bytes(many.dir.path() / "c", many.bytes());
    EXPECT_EQ(restore(many.dir.path() / "c", many.out, many.crafted.key_text()),
              "Not a directory (os error 20)");
    EXPECT_EQ(tree_of(elsewhere), (std::map<std::string, std::string>{{"f1", "untouched"}}));
    // The files before the link are in place, nothing else was written, and
    // no temporary file is left.
    EXPECT_EQ(files_of(many.out), many.with_finished(before, c.finished));
    EXPECT_EQ(test::temporaries(many.out), std::vector<std::string>{});
  }
  // A link to a file in a folder already open is replaced, never written through.
  ManySmallFiles many;
  fs::create_directories(many.out / "d2");
  write_bytes(many.dir.path() / "target", "untouched");
  // The link is planted in d2, a folder the restore opens before it reaches f39.
  fs::create_symlink(many.dir.path() / "target", many.out / "d2" / "f39");
  write_bytes(many.dir.path() / "c", many.bytes());
  ASSERT_EQ(restore(many.dir.path() / "c", many.out, many.crafted.key_text()), "");
  EXPECT_EQ(read_bytes(many.dir.path() / "target"), "untouched");
  EXPECT_FALSE(fs::is_symlink(many.out / "d2" / "f39"));
  EXPECT_EQ(read_bytes(many.out / "d2" / "f39"), "file 2/39");
}

TEST(ContainerRestore, ErrorsInTheMiddleOfManySmallFiles) {
  // A damaged chunk in the middle: the error names it, the files before it
  // are in place, and old files from it on stay as they were.
  {
    ManySmallFiles many;
    constexpr std::size_t kDamaged = 213;
    fs::create_directories(many.out / "d1");
    fs::create_directories(many.out / "d5");
    fs::create_directories(many.out / "d7");
    // By the order of 41 files a folder, paths 46, 213 and 292 are d1/f5, d5/f8 and d7/f5.
    const std::map<std::string, std::string> before = {{many.paths[46], "old before"},
                                                       {many.paths[kDamaged], "old at the damage"},
                                                       {many.paths[292], "old after"}};
    for (const auto& [path, content] : before) write_bytes(many.out / path, content);
    std::string bytes = many.bytes();
    const test::Layout layout = test::layout_of(bytes);
    ASSERT_EQ(layout.content.size(), 410u);
    // The flipped byte lies ten bytes past the chunk's length field, inside the sealed chunk.
    bytes[layout.content[kDamaged] + 10] ^= 1;
    write_bytes(many.dir.path() / "c", bytes);
    EXPECT_EQ(restore(many.dir.path() / "c", many.out, many.crafted.key_text()),
              "Container corrupted at byte offset " + std::to_string(layout.content[kDamaged]));
    // The first 213 files replace what was there, while d5/f8 and d7/f5 keep their old content.
    EXPECT_EQ(files_of(many.out), many.with_finished(before, kDamaged));
    EXPECT_EQ(test::temporaries(many.out), std::vector<std::string>{});
  }
  // A folder where a file is to go: the files before it take their places,
  // those after it are never put in place.
  {
    ManySmallFiles many;
    // A folder with something in it sits at d6/f17. The 6 × 41 + 17 = 263 files before it are in
    // place.
    fs::create_directories(many.out / "d6" / "f17" / "inside");
    write_bytes(many.dir.path() / "c", many.bytes());
    EXPECT_EQ(restore(many.dir.path() / "c", many.out, many.crafted.key_text()),
              "Is a directory (os error 21)");
    EXPECT_EQ(files_of(many.out), many.with_finished({}, 6 * 41 + 17));
    EXPECT_TRUE(fs::is_directory(many.out / "d6" / "f17" / "inside"));
    EXPECT_EQ(test::temporaries(many.out), std::vector<std::string>{});
  }
  // A file where a folder is to go, found while writing: the files of the
  // folders before it stay.
  {
    ManySmallFiles many;
    fs::create_directories(many.out);
    // A file sits at d7, so the 287 files of d0 to d6 finish and that file stays.
    write_bytes(many.out / "d7", "a file");
    write_bytes(many.dir.path() / "c", many.bytes());
    EXPECT_EQ(restore(many.dir.path() / "c", many.out, many.crafted.key_text()),
              "Not a directory (os error 20)");
    EXPECT_EQ(files_of(many.out), many.with_finished({{"d7", "a file"}}, 7 * 41));
    EXPECT_EQ(test::temporaries(many.out), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace orvane

// Reading ahead: small files are opened and read by several threads, yet
// the pieces come in index order, hold the same bytes (and frames) as one
// file after another would, stay within the byte budget, and a file that
// vanished or changed fails the run with the error the first such file in
// index order would give.
namespace orvane {
namespace {

// Folders of small files of many sizes, with a multi-piece file, a file of
// exactly one piece, an empty file and an empty folder among them; the
// index as the scan makes it.
struct ManyFiles {
  test::TempDir dir;
  fs::path root = dir.path() / "t";
  quorvex::FileIndex index;
  ManyFiles() {
    for (int d = 0; d < 6; ++d) {
      const fs::path folder = root / ("d" + std::to_string(d));
      fs::create_directories(folder / "empty");
      for (int f = 0; f < 40; ++f) {
        const int n = d * 40 + f;
        // Sizes are 1 + n × 97 mod 9000: n = 0 gives 1 and n = 1 gives 98, so no file is empty.
        write_bytes(folder / ("f" + std::to_string(f)), test::noise(1 + n * 97 % 9000, n));
      }
    }
    // 2 MiB + 3 bytes makes three pieces; the next file is exactly one piece.
    write_bytes(root / "d2" / "big", test::noise(2 * MiB + 3, 999));
    write_bytes(root / "d4" / "one-piece", test::noise(MiB, 998));
    write_bytes(root / "d5" / "nothing", "");
    auto scanned = quorvex::scan_inputs({root.string()});
    EXPECT_TRUE(scanned);
    if (scanned) index = std::move(*scanned);
  }
  static bool small(const quorvex::FileEntry& e) {
    // Files of 1 to 8999 bytes, which excludes the big, one-piece and empty files.
    return !e.is_dir && e.size > 0 && e.size < 9000;
  }
  // A small file past the first third of the index, the first file of its
  // folder, so that only itself is reached through that folder before it.
  std::size_t middle() const {
    for (std::size_t i = index.entries.size() / 3; i < index.entries.size(); ++i) {
      if (small(index.entries[i]) && index.entries[i - 1].is_dir) return i;
    }
    ADD_FAILURE() << "no file starts a folder";
    return 0;
  }
  std::size_t last_small() const {
    // Walks back from the last entry to the last small file.
    std::size_t i = index.entries.size() - 1;
    while (!small(index.entries[i])) --i;
    return i;
  }
  std::string source(std::size_t i) const { return *index.entries[i].source_path; }
};

struct Read {
  std::vector<quorvex::Piece> pieces;
  std::string error;  // "" when every piece was read
};

// Collects pieces until an error or the empty end marker.
Read read_all(quorvex::ContentReader& reader) {
  Read out;
  for (;;) {
    auto piece = reader.next_piece();
    if (!piece) {
      out.error = piece.error().display();
      return out;
    }
    if (!*piece) return out;
    out.pieces.push_back(std::move(**piece));
  }
}

TEST(ContainerReadAhead, PiecesComeInIndexOrderWithinTheBudget) {
  ManyFiles tree;
  // What one file after another gives, with its frames.
  quorvex::ContentReader one_by_one(tree.index.entries, {.threads = 0});
  const Read expected = read_all(one_by_one);
  ASSERT_EQ(expected.error, "");
  std::size_t files = 0, largest_ahead = 0;
  for (const auto& e : tree.index.entries) {
    if (e.is_dir) continue;
    ++files;
    // The largest file of at most one MiB; a reader may hold such a file alone beyond the budget.
    if (e.size <= MiB) largest_ahead = std::max<std::size_t>(largest_ahead, e.size);
  }
  ASSERT_EQ(expected.pieces.size(), files + 2);  // the big file has three pieces
  for (std::size_t i = 1; i < expected.pieces.size(); ++i) {
    ASSERT_GE(expected.pieces[i].entry, expected.pieces[i - 1].entry);
  }
  quorvex::Compressor compressor;
  // A budget of 1 byte means every file alone exceeds it, which the bound below allows.
  const quorvex::ReadAhead cases[] = {
      {.threads = 1, .budget = 8 * MiB},  {.threads = 4, .budget = 8 * MiB, .compress = true},
      {.threads = 8, .budget = 64 << 10}, {.threads = 8, .budget = 20 << 10, .compress = true},
      {.threads = 3, .budget = 1},  // every file alone exceeds it
  };
  for (const auto& ahead : cases) {
    SCOPED_TRACE(testing::Message() << ahead.threads << " threads, budget " << ahead.budget
                                    << (ahead.compress ? ", compressed" : ""));
    quorvex::ContentReader reader(tree.index.entries, ahead);
    const Read got = read_all(reader);
    ASSERT_EQ(got.error, "");
    ASSERT_EQ(got.pieces.size(), expected.pieces.size());
    for (std::size_t i = 0; i < got.pieces.size(); ++i) {
      const auto& want = expected.pieces[i];
      const auto& piece = got.pieces[i];
      ASSERT_EQ(piece.entry, want.entry) << i;
      EXPECT_EQ(piece.offset, want.offset) << i;
      EXPECT_EQ(piece.last_of_file, want.last_of_file) << i;
      EXPECT_EQ(piece.size, want.bytes.size()) << i;
      if (piece.payload) {
        // Made by another thread, the frame is still the one the writer's
        // own compressor makes, so the container's bytes do not change.
        EXPECT_EQ(*piece.payload, *compressor.compress(want.bytes)) << i;
        EXPECT_EQ(piece.bytes, "") << i;
      } else {
        EXPECT_EQ(piece.bytes, want.bytes) << i;
      }
    }
    // Held bytes stay within the budget, or within one file plus its fixed cost when that is more.
    EXPECT_LE(reader.peak_ahead(),
              std::max(ahead.budget, largest_ahead + quorvex::ReadAhead::kFileCost));
    EXPECT_GT(reader.peak_ahead(), 0u);
  }
}

// Many files of 200 KiB against a budget of two and a half: however fast
// the threads are, no more than two are held.
TEST(ContainerReadAhead, LargeishFilesStayWithinTheBudget) {
  test::TempDir d;
  std::vector<quorvex::FileEntry> entries;
  for (int i = 0; i < 48; ++i) {
    const fs::path p = d.path() / ("f" + std::to_string(i));
    write_bytes(p, test::noise(200 << 10, i));
    entries.push_back(file_entry("f" + std::to_string(i), 200 << 10));
    entries.back().source_path = p.string();
  }
  const std::size_t budget = 500 << 10;
  quorvex::ContentReader reader(entries, {.threads = 8, .budget = budget});
  const Read got = read_all(reader);
  ASSERT_EQ(got.error, "");
  ASSERT_EQ(got.pieces.size(), entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(got.pieces[i].entry, i);
    EXPECT_EQ(got.pieces[i].bytes, test::noise(200 << 10, static_cast<std::uint32_t>(i)));
  }
  // Three files are 614400 bytes, above the 512000-byte budget, so at most two are held at once.
  EXPECT_LE(reader.peak_ahead(), 2 * ((200 << 10) + quorvex::ReadAhead::kFileCost));
  EXPECT_GE(reader.peak_ahead(), (200 << 10) + quorvex::ReadAhead::kFileCost);
}

// Files changed after the scan, in the middle of the tree and again further
// on: the pieces before the first come whole and in order, then its error,
// the same with and without reading ahead.
TEST(ContainerReadAhead, FilesThatVanishOrChangeFailAsOneByOne) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> change;
    std::function<std::string(const std::string&)> error;
  };
  const Case cases[] = {
      {"vanished", [](const fs::path& p) { fs::remove(p); },
       [](const std::string& p) { return "No such file or directory (os error 2): " + p; }},
      {"shrank", [](const fs::path& p) { write_bytes(p, "x"); },
       [](const std::string& p) { return "File changed while it was read: " + p; }},
      {"a folder in its place",
       [](const fs::path& p) {
         fs::remove(p);
         fs::create_directory(p);
       },
       [](const std::string& p) { return "Is a directory (os error 21): " + p; }},
      {"a FIFO in its place",
       [](const fs::path& p) {
         fs::remove(p);
         ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
       },
       [](const std::string& p) { return "not a regular file: " + p; }},
      {"its folder unreachable",
       [](const fs::path& p) {
         const fs::path folder = p.parent_path();
         // Moves the folder away and puts a file at its path, so the source cannot be opened.
         fs::rename(folder, folder.string() + "-moved");
         write_bytes(folder, "a file where the folder was");
       },
       [](const std::string& p) { return "Not a directory (os error 20): " + p; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The error and the pieces must be the same without read-ahead and with four threads.
    for (const std::size_t threads : {0, 4}) {
      SCOPED_TRACE(threads);
      ManyFiles tree;
      const std::size_t first = tree.middle(), later = tree.last_small();
      // At least 40 entries separate the first changed file from the last small file.
      ASSERT_LT(first + 40, later);
      c.change(tree.source(first));
      // Every later small file gone too, so that their errors are surely
      // among what the threads read ahead.
      for (std::size_t i = first + 1; i <= later; ++i) {
        std::error_code gone_already;  // its folder, when that is what changed
        if (ManyFiles::small(tree.index.entries[i])) fs::remove(tree.source(i), gone_already);
      }
      quorvex::ContentReader reader(tree.index.entries, {.threads = threads});
      const Read got = read_all(reader);
      EXPECT_EQ(got.error, c.error(tree.source(first)));
      // Every file before it came whole.
      std::size_t before = first - 1;
      while (tree.index.entries[before].is_dir) --before;
      // The last piece belongs to the nearest file before the first changed one, and it ends that
      // file.
      ASSERT_FALSE(got.pieces.empty());
      EXPECT_EQ(got.pieces.back().entry, before);
      EXPECT_TRUE(got.pieces.back().last_of_file);
      for (const auto& piece : got.pieces) {
        // Only single-piece files are compared whole with their sources, which are still unchanged
        // before the first changed file.
        if (!piece.last_of_file || piece.offset > 0) continue;
        EXPECT_EQ(piece.bytes, read_bytes(tree.source(piece.entry))) << piece.entry;
      }
    }
  }
}

}  // namespace
}  // namespace orvane
