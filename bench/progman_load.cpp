// Load on the progman server as a desktop's clients give it: each client is a D-Bus connection
// of its own that opens a conversation, creates its group once and then adds its items one
// Execute at a time, waiting for each answer (as TProgMan does).
//
// usage: progman_load SERVER CLIENTS ITEMS shared|separate
// Starts SERVER (a progman) on the session bus, runs the clients at once, ends the server with
// SIGTERM and prints: total seconds, ms per item, the slowest call in ms, and for each block of
// 1000 items of client 0 its mean ms per item.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/dde/DdeBusNames.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kName = dde::kProgmanBusName;

bool Call(sd_bus* bus, const char* method, const std::string& text, bool withText) {
  sd_bus_error err{};
  int r = withText ? sd_bus_call_method(bus, kName, dde::kObjectPath, dde::kInterface, method, &err,
                                        nullptr, "ss", "", text.c_str())
                   : sd_bus_call_method(bus, kName, dde::kObjectPath, dde::kInterface, method, &err,
                                        nullptr, "s", "");
  if (r < 0) std::fprintf(stderr, "progman_load: %s: %s\n", method, err.message ? err.message : "");
  sd_bus_error_free(&err);
  return r >= 0;
}

bool Owned(sd_bus* bus) {
  sd_bus_message* reply = nullptr;
  int has = 0;
  if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                         "org.freedesktop.DBus", "NameHasOwner", nullptr, &reply, "s", kName) >= 0)
    sd_bus_message_read(reply, "b", &has);
  sd_bus_message_unref(reply);
  return has != 0;
}

struct Result {
  bool Ok = true;
  double SlowestMs = 0;
  std::vector<double> ItemMs;
};

void Client(int index, int items, bool shared, Result& out) {
  sd_bus* bus = nullptr;
  if (sd_bus_open_user(&bus) < 0) {
    out.Ok = false;
    return;
  }
  sd_bus_set_method_call_timeout(bus, 120'000'000);
  std::string group = shared ? "Shared" : "Group" + std::to_string(index);
  out.Ok = Call(bus, "Connect", "", false) &&
           Call(bus, "Execute", "[CreateGroup(" + group + ")]\r\n", true);
  for (int i = 0; out.Ok && i < items; ++i) {
    std::string text = "[AddItem(/opt/bench/c" + std::to_string(index) + "/prog" +
                       std::to_string(i) + ".exe)]\r\n";
    auto t0 = Clock::now();
    out.Ok = Call(bus, "Execute", text, true);
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    out.ItemMs.push_back(ms);
    out.SlowestMs = std::max(out.SlowestMs, ms);
  }
  out.Ok = out.Ok && Call(bus, "Disconnect", "", false);
  sd_bus_flush_close_unref(bus);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: progman_load SERVER CLIENTS ITEMS shared|separate\n");
    return 2;
  }
  int clients = std::atoi(argv[2]), items = std::atoi(argv[3]);
  bool shared = std::string(argv[4]) == "shared";
  pid_t server = 0;
  char* sargv[] = {argv[1], nullptr};
  if (posix_spawn(&server, argv[1], nullptr, nullptr, sargv, environ) != 0) return 1;
  sd_bus* watch = nullptr;
  if (sd_bus_open_user(&watch) < 0) return 1;
  auto until = Clock::now() + std::chrono::seconds(10);
  while (!Owned(watch) && Clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));

  std::vector<Result> results(static_cast<std::size_t>(clients));
  std::vector<std::thread> threads;
  auto t0 = Clock::now();
  for (int c = 0; c < clients; ++c)
    threads.emplace_back(Client, c, items, shared, std::ref(results[static_cast<std::size_t>(c)]));
  for (std::thread& t : threads) t.join();
  double seconds = std::chrono::duration<double>(Clock::now() - t0).count();

  kill(server, SIGTERM);
  int status = 0;
  waitpid(server, &status, 0);
  sd_bus_flush_close_unref(watch);

  bool ok = true;
  double slowest = 0;
  for (const Result& r : results) {
    ok = ok && r.Ok;
    slowest = std::max(slowest, r.SlowestMs);
  }
  std::printf("total_s %.3f ms_per_item %.3f slowest_ms %.1f", seconds,
              seconds * 1000.0 / (static_cast<double>(clients) * items), slowest);
  const std::vector<double>& first = results[0].ItemMs;
  std::printf(" blocks_ms");
  for (std::size_t b = 0; b * 1000 < first.size(); ++b) {
    double sum = 0;
    std::size_t end = std::min(first.size(), (b + 1) * 1000);
    for (std::size_t i = b * 1000; i < end; ++i) sum += first[i];
    std::printf(" %.3f", sum / static_cast<double>(end - b * 1000));
  }
  std::printf("\n");
  // A server of an older make may die of the SIGTERM instead of ending by itself.
  bool ended = WIFEXITED(status) || (WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  return ok && ended ? 0 : 1;
}
