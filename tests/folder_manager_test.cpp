// The folder tree's walks and its writes under concurrency, on a migrated
// profile database used directly.
#include "folder_manager/folder_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include "db/migrations.h"
#include "support.h"

namespace orvane {
namespace {

using Ids = std::vector<std::string>;

// Each test gets its own database file in its own temporary directory, so no rows pass between
// tests. Members are destroyed in reverse order: the manager goes first, then the pool, and the
// directory is removed last, after nothing holds the file open.
struct FolderTree {
  test::TempDir dir;
  std::shared_ptr<db::Pool> db;
  std::shared_ptr<folder_manager::FolderManager> folders;

  FolderTree() {
    auto pool = db::Pool::open(dir.path() / "p.db");
    // Setup failures abort the whole test binary, because a constructor cannot use ASSERT_* (those
    // need a void-returning function).
    if (!pool) std::abort();
    db = *pool;
    // The migrations must run before anything touches the folders and servers tables, which both
    // the manager and the raw statements below write to.
    if (!db::run_migrations(*db, db::profile_migrations())) std::abort();
    folders = std::make_shared<folder_manager::FolderManager>(db);
  }

  // The folder is created through the manager, so its checks apply. A failure is recorded without
  // stopping the test, and the empty id returned then makes later expectations fail too.
  std::string folder(const std::string& name, const std::optional<std::string>& parent = {}) {
    auto f = folders->create_folder(name, parent);
    EXPECT_TRUE(f) << f.error().to_string();
    return f ? f->id : "";
  }

  // Writes a row as it stands, bypassing every check of the manager.
  void raw_folder(const std::string& id, const std::optional<std::string>& parent) {
    // The name is the id, so every raw row also has a distinct name.
    auto r = db->execute("INSERT INTO folders (id, name) VALUES (?, ?)", {id, id});
    ASSERT_TRUE(r) << r.error().display();
    // The parent is written by a separate UPDATE, so a caller can point a row at a folder inserted
    // after it and close a loop.
    set_parent(id, parent);
  }
  // This writes parent_id directly, with no check for self-parents or loops.
  void set_parent(const std::string& id, const std::optional<std::string>& parent) {
    auto r = db->execute("UPDATE folders SET parent_id = ? WHERE id = ?",
                         {db::Params::text(parent), id});
    ASSERT_TRUE(r) << r.error().display();
  }

  // The connection fields are fixed filler; only folder_id matters to the walks under test.
  void server(const std::string& id, const std::string& folder) {
    auto r = db->execute(
        "INSERT INTO servers (id, name, host, port, username, auth_type, folder_id) "
        "VALUES (?, ?, ?, ?, ?, ?, ?)",
        {id, id, std::string("h"), std::int64_t{22}, std::string("u"), std::string("password"),
         folder});
    ASSERT_TRUE(r) << r.error().display();
  }

  // Returns nullopt both for a root folder and for a failed lookup; the latter also records a
  // failure.
  std::optional<std::string> parent_of(const std::string& id) {
    auto f = folders->get_folder(id);
    EXPECT_TRUE(f);
    return f ? f->parent_id : std::nullopt;
  }

  // Follows parents from `id`; a chain longer than the table is a cycle.
  bool reaches_root(const std::string& id) {
    auto all = folders->list_folders();
    // If the listing fails, this reports false, so the caller's ASSERT fails instead of passing on
    // no data.
    if (!all) return false;
    std::optional<std::string> at = id;
    // There are size+1 iterations because a chain through every folder needs exactly that many.
    // With z->y->x->root and 3 folders: step 0 is at z, step 1 at y, step 2 at x, and step 3 finds
    // nullopt and returns true. In a loop, `at` never becomes empty, so the bound ends the walk
    // with false.
    for (std::size_t steps = 0; steps <= all->size(); ++steps) {
      if (!at) return true;
      at = parent_of(*at);
    }
    return false;
  }
};

// The ids are sorted because only membership is under test, not the manager's order. A failed
// result yields an empty list plus a recorded failure.
Ids sorted(Result<Ids> ids) {
  EXPECT_TRUE(ids) << ids.error().to_string();
  if (!ids) return {};
  std::sort(ids->begin(), ids->end());
  return *ids;
}

// Runs `body` on its own thread; a hang fails the whole run rather than stalling it.
template <typename F>
void within_seconds(int seconds, F body) {
  // On timeout this aborts rather than returning, because the destructor of a future from
  // std::async waits for its thread and would hang just the same.
  auto done = std::async(std::launch::async, std::move(body));
  if (done.wait_for(std::chrono::seconds(seconds)) != std::future_status::ready) {
    std::fprintf(stderr, "a walk over the folder tree did not finish\n");
    std::abort();
  }
  // get() rethrows anything the body threw.
  done.get();
}

TEST(FolderManager, DescendantsAreTheSubtreeBelowTheFolder) {
  FolderTree t;
  std::string a = t.folder("A");
  std::string b = t.folder("B", a);
  std::string c = t.folder("C", b);
  std::string d = t.folder("D", b);
  std::string e = t.folder("E", d);
  std::string f = t.folder("F", a);
  std::string g = t.folder("G");

  EXPECT_EQ(sorted(t.folders->get_descendant_ids(a)), sorted(Ids{b, c, d, e, f}));
  EXPECT_EQ(sorted(t.folders->get_descendant_ids(d)), Ids{e});
  EXPECT_EQ(sorted(t.folders->get_descendant_ids(e)), Ids{});
  // An unknown id gives an empty list, not an error.
  EXPECT_EQ(sorted(t.folders->get_descendant_ids("ghost")), Ids{});

  struct Case {
    std::string folder, candidate;
    bool below;
  };
  // is_descendant(folder, candidate) is true only when candidate lies strictly below folder. A
  // folder is not its own descendant, and siblings (c, d), cousins (f, e) and other roots (a, g)
  // are not related. An unknown folder answers false rather than failing.
  const Case cases[] = {
      {a, e, true},  {a, b, true},  {b, e, true},  {a, a, false},       {e, a, false},
      {c, d, false}, {f, e, false}, {a, g, false}, {"ghost", a, false},
  };
  // Here `c` is the Case, shadowing the folder id `c` above.
  for (const auto& c : cases) {
    auto below = t.folders->is_descendant(c.folder, c.candidate);
    ASSERT_TRUE(below);
    EXPECT_EQ(*below, c.below) << c.folder << " / " << c.candidate;
  }
}

TEST(FolderManager, ACycleWrittenIntoTheTableDoesNotHangTheWalks) {
  FolderTree t;
  // x -> y -> z -> x, and s its own parent; the manager would never write either.
  t.raw_folder("x", std::nullopt);
  t.raw_folder("y", "x");
  t.raw_folder("z", "y");
  // The loop is closed only after z exists, by rewriting x's parent.
  t.set_parent("x", "z");
  t.raw_folder("s", std::nullopt);
  t.set_parent("s", "s");
  t.raw_folder("out", std::nullopt);
  t.server("in-x", "x");
  t.server("in-y", "y");
  t.server("in-z", "z");
  t.server("in-s", "s");

  within_seconds(20, [&] {
    // The walk from x meets y, z and then x again. x itself is left out, and the walk ends instead
    // of circling.
    EXPECT_EQ(sorted(t.folders->get_descendant_ids("x")), (Ids{"y", "z"}));
    EXPECT_EQ(sorted(t.folders->get_descendant_ids("s")), Ids{});
    EXPECT_EQ(*t.folders->is_descendant("x", "z"), true);
    EXPECT_EQ(*t.folders->is_descendant("x", "out"), false);
    EXPECT_EQ(*t.folders->is_descendant("s", "s"), false);
    // In the loop, y's subtree holds z, then x, then y again, so the recursive listing returns the
    // servers of all three folders, y's own included.
    EXPECT_EQ(sorted(t.folders->get_servers_in_folder("y", true)), (Ids{"in-x", "in-y", "in-z"}));
    // A self-parented folder's recursive listing holds just its own server.
    EXPECT_EQ(sorted(t.folders->get_servers_in_folder("s", true)), Ids{"in-s"});

    // y is below x in the loop, so this move is refused like any move into a subfolder.
    auto refused = t.folders->move_folder("x", "y");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().to_string(),
              "Validation error: Cannot move folder into its own subfolder");
    // Moving one member to the root breaks the loop.
    ASSERT_TRUE(t.folders->move_folder("x", std::nullopt));
    EXPECT_TRUE(t.reaches_root("z"));
  });
}

TEST(FolderManager, CrossingMovesNeverMakeACycle) {
  FolderTree t;
  std::string a = t.folder("A");
  std::string b = t.folder("B");
  for (int round = 0; round < 300; ++round) {
    ASSERT_TRUE(t.folders->move_folder(a, std::nullopt));
    ASSERT_TRUE(t.folders->move_folder(b, std::nullopt));

    // Each thread bumps the counter and spins until both have arrived, so the two moves start as
    // close together as possible.
    std::atomic<int> ready{0};
    auto cross = [&](const std::string& folder, const std::string& parent) {
      ready.fetch_add(1);
      while (ready.load() < 2) std::this_thread::yield();
      return t.folders->move_folder(folder, parent);
    };
    auto a_under_b = std::async(std::launch::async, cross, a, b);
    auto b_under_a = std::async(std::launch::async, cross, b, a);
    auto first = a_under_b.get();
    auto second = b_under_a.get();

    // Exactly one move must succeed. If both did, a and b would each be the other's parent.
    ASSERT_NE(static_cast<bool>(first), static_cast<bool>(second)) << "round " << round;
    // The error is taken from whichever move failed.
    const auto& refused = first ? second.error() : first.error();
    EXPECT_EQ(refused.to_string(), "Validation error: Cannot move folder into its own subfolder");
    // Both folders must still reach the root, which proves no loop was written.
    ASSERT_TRUE(t.reaches_root(a)) << "round " << round;
    ASSERT_TRUE(t.reaches_root(b)) << "round " << round;
  }
}

TEST(FolderManager, RacingCreationsOfOneNameLeaveOneFolder) {
  FolderTree t;
  std::string parent = t.folder("P");
  constexpr int kThreads = 4;
  for (int round = 0; round < 50; ++round) {
    std::string name = "n" + std::to_string(round);
    // Odd rounds create under P and even rounds at the root, so both places see the race.
    std::optional<std::string> where = round % 2 ? std::optional(parent) : std::nullopt;
    std::atomic<int> ready{0};
    std::vector<std::future<Result<folder_manager::Folder>>> creations;
    for (int i = 0; i < kThreads; ++i) {
      // The lambda captures this round's locals by reference. Every future is waited on below
      // before those locals go out of scope.
      creations.push_back(std::async(std::launch::async, [&] {
        ready.fetch_add(1);
        while (ready.load() < kThreads) std::this_thread::yield();
        return t.folders->create_folder(name, where);
      }));
    }
    int created = 0;
    for (auto& c : creations) {
      auto r = c.get();
      if (r) {
        ++created;
      } else {
        EXPECT_EQ(r.error().to_string(),
                  "Validation error: A folder with this name already exists in this location");
      }
    }
    // Exactly one creation wins; the others must get the duplicate-name error.
    EXPECT_EQ(created, 1) << name;
    auto all = t.folders->list_folders();
    ASSERT_TRUE(all);
    // Each round uses a new name (n0, n1, …), so this count sees only this round's rows.
    EXPECT_EQ(std::count_if(all->begin(), all->end(),
                            [&](const folder_manager::Folder& f) { return f.name == name; }),
              1)
        << name;
  }
}

}  // namespace
}  // namespace orvane
