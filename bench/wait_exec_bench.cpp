// CPU used by a waiting TExecFile::Execute and the delay from the started program's end to
// Execute's return. The program starts itself as the child ("child MS FILE": sleeps MS
// milliseconds, writes the real-time clock in nanoseconds to FILE, exits).
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "components/execfile/TExecFile.h"

namespace {

// The child's stamp and the parent's readings come from this same system-wide clock, so times
// taken in two processes can be subtracted.
long long NowNs() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

// RUSAGE_SELF covers this process alone, so the CPU time of the started child is not charged to
// the wait.
double CpuSeconds() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

int Child(int ms, const char* file) {
  usleep(static_cast<useconds_t>(ms) * 1000);
  // The stamp is taken before the file is opened, so writing it and leaving the process count
  // towards the measured delay.
  std::string stamp = std::to_string(NowNs());
  int fd = open(file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return 1;
  bool ok = write(fd, stamp.data(), stamp.size()) == static_cast<ssize_t>(stamp.size());
  close(fd);
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // This has to come before the numeric arguments are read, or the child would take its own first
  // word for a round count.
  if (argc == 4 && std::string(argv[1]) == "child") return Child(std::atoi(argv[2]), argv[3]);
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  const int childMs = argc > 2 ? std::atoi(argv[2]) : 2000;
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string stampFile =
      (std::filesystem::temp_directory_path() / ("wait_exec." + std::to_string(getpid()))).string();

  std::vector<double> cpuShares, delaysMs;
  std::printf("round  wall_ms  cpu_ms  cpu_%%_of_core  end_to_return_ms\n");
  for (int i = 0; i < rounds; ++i) {
    // Without this, a child that failed to write would leave the previous round's stamp to be read
    // as its own. With the file gone, ended stays 0 and the run stops.
    std::filesystem::remove(stampFile);
    TExecFile exec(nullptr);
    exec.FileName = ShortString::FromUtf8(self);
    exec.Parameters = ShortString::FromUtf8("child " + std::to_string(childMs) + " " + stampFile);
    exec.Wait = true;
    const double cpu0 = CpuSeconds();
    const long long wall0 = NowNs();
    if (!exec.Execute()) return 1;
    const long long back = NowNs();
    const double cpu = CpuSeconds() - cpu0;
    long long ended = 0;
    std::ifstream(stampFile) >> ended;
    if (ended == 0) return 1;
    const double wallMs = (back - wall0) / 1e6, cpuMs = cpu * 1e3;
    // For example, 10 ms of CPU over 2000 ms of wall time is a share of 0.5 %.
    const double share = 100.0 * cpuMs / wallMs, delay = (back - ended) / 1e6;
    cpuShares.push_back(share);
    delaysMs.push_back(delay);
    std::printf("%5d  %7.1f  %6.2f  %13.3f  %16.2f\n", i + 1, wallMs, cpuMs, share, delay);
  }
  std::filesystem::remove(stampFile);
  // Sorting makes the middle element the median: index 2 of 5 rounds, or the upper of the two
  // middle ones for an even count.
  std::sort(delaysMs.begin(), delaysMs.end());
  std::printf("max cpu %.3f %% of a core; end to return: median %.2f ms, max %.2f ms\n",
              *std::max_element(cpuShares.begin(), cpuShares.end()), delaysMs[delaysMs.size() / 2],
              delaysMs.back());
  return 0;
}
