// Lookups through getsqlfield with the attachment pool against a fresh
// attach and detach per call (the pool switched off), in the same run, on a
// fresh embedded database. Prints the figures; asserts nothing.
//
//   bench_dbpool [iterations] [threads]     (defaults: 1000, 4)
//
// As in the service, the main connection stays open for the whole run, so a
// fresh attachment costs an attach, not the opening of the database file.
#include "host/mdlFirebird_FD.h"
#include "host/mdlgetsql.h"

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double run(int iterations, int threads, std::atomic<int>& wrong) {
  const auto start = Clock::now();
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      for (int i = t; i < iterations; i += threads) {
        const int n = i % 100;
        const std::string v =
            getsqlfield("SELECT WERT FROM OPTIONEN WHERE NAME LIKE 'OPT" + std::to_string(n) + "'");
        if (v != "Wert " + std::to_string(n)) ++wrong;
      }
    });
  }
  for (auto& w : workers) w.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return seconds * 1e6 / iterations; // microseconds per call (wall clock)
}

} // namespace

int main(int argc, char** argv) {
  const int iterations = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
  const int threads = argc > 2 ? std::max(1, std::atoi(argv[2])) : 4;

  std::string folder = (std::filesystem::temp_directory_path() / "zira-bench-XXXXXX").string();
  if (!::mkdtemp(folder.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string path = folder + "/bench.fdb";
  int rc = 0;
  {
    TFDConnection main;
    main.Params = {"DriverID=FB",      "Protocol=local",     "Database=" + path,
                   "User_Name=SYSDBA", "Password=masterkey", "CharacterSet=win1252"};
    try {
      createdatabasefile(main.Params);
      main.open();
      registermainconnection(&main);
      ExecuteSQLp(main, "CREATE TABLE OPTIONEN (NAME VARCHAR(50), WERT VARCHAR(250))");
      for (int i = 0; i < 100; ++i)
        ExecuteSQLp(main, "INSERT INTO OPTIONEN VALUES ('OPT" + std::to_string(i) + "', 'Wert " +
                              std::to_string(i) + "')");
    } catch (const std::exception& e) {
      std::fprintf(stderr, "setup failed: %s\n", e.what());
      rc = 1;
    }
    if (rc == 0) {
      std::atomic<int> wrong{0};
      std::printf("getsqlfield lookups on an embedded database, %d iterations per run\n", iterations);
      for (const int t : {1, threads}) {
        setconnectionpooling(true);
        run(50, t, wrong); // warm-up: fills the pool
        const double pooled = run(iterations, t, wrong);
        setconnectionpooling(false);
        run(10, t, wrong);
        const double fresh = run(iterations, t, wrong);
        setconnectionpooling(true);
        std::printf("%d thread(s): pooled %8.1f us/call   fresh attach+detach %8.1f us/call   "
                    "ratio %.1fx\n",
                    t, pooled, fresh, fresh / pooled);
      }
      if (wrong.load() != 0) std::printf("WRONG ANSWERS: %d\n", wrong.load());
    }
    registermainconnection(nullptr);
    main.close();
    clearconnectionpool();
  }
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  return rc;
}
