// A command's own time, through the dispatcher with no window: what the
// window benchmarks compare the page's time against.
//
//   orvane_command_time DATA_DIR PASSWORD COMMAND ARGS_JSON RUNS
//
// Opens the first profile of the application data folder DATA_DIR (the
// window's own, which may be running), unlocks it, runs the command RUNS
// times and prints each run's seconds and the size of its answer.
#include <chrono>
#include <cstdio>
#include <future>
#include <string>

#include "app/command_table.h"
#include "bench_support.h"
#include "commands/command_dispatcher.h"

namespace orvane::bench {
namespace {

Answer call(const AppHandle& app, const std::string& name, Json args) {
  std::promise<Answer> promise;
  auto future = promise.get_future();
  commands::deliver_call(CommandCall{name, std::move(args), app, Resolver([&promise](Answer a) {
                                       promise.set_value(std::move(a));
                                     })},
                         app::command_table());
  return future.get();
}

int run(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s DATA_DIR PASSWORD COMMAND ARGS_JSON RUNS\n", argv[0]);
    return 2;
  }
  auto app = std::make_shared<App>(std::make_shared<NullShell>());
  require(static_cast<bool>(state::init_app_state(*app, argv[1])), "open the data folder");
  Answer profiles = call(app, "get_profiles", Json::object());
  Json list = Json::parse(profiles.json);
  require(profiles.ok && !list.empty(), "find a profile");
  require(call(app, "load_profile", {{"id", list[0]["id"]}}).ok, "load the profile");
  require(call(app, "authenticate", {{"password", argv[2]}}).json == "true", "unlock the profile");
  Json args = Json::parse(argv[4]);
  for (int i = 0, runs = std::stoi(argv[5]); i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    Answer answer = call(app, argv[3], args);
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    require(answer.ok, "run the command");
    std::printf("%.6f %zu\n", took, answer.bytes ? answer.bytes->size() : answer.json.size());
    std::fflush(stdout);
  }
  app->tasks().shut_down();  // the last holder of the app is this one
  return 0;
}

}  // namespace
}  // namespace orvane::bench

int main(int argc, char** argv) {
  return orvane::bench::run(argc, argv);
}
