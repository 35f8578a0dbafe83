// A page whose SQL block yields 1 000 rows against the same page with 10 000
// rows, built by makenewpage in the same run on a fresh embedded database.
// The engine must stay linear: 10 times the rows should cost at most about
// 11 times the time. Also shows the share of the page time that the database
// takes (running the statement and reading every value as text, measured on
// its own) against the engine's share. Times are the process's CPU time
// (the embedded database runs inside it), so other work on the machine does
// not move them; the sizes take turns, and the median of the rounds' ratios
// counts. Prints the figures; asserts nothing.
//
//   bench_pagesize [rounds]     (default: 7 rounds of one page of each size)
#include "host/mdlFirebird_FD.h"
#include "host/mdlLogFile.h"
#include "host/vudided_ave.h"
#include "pages/mdlcorefunctions.h"
#include "pages/mdlpageproducer.h"
#include "platform/heaptuning.h"

#include <QCoreApplication>

#include <stdlib.h>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

constexpr const char* kStatement = "SELECT FIRST {$rows} ID, RUFNAME, STATUS, ZEIT, BEMERKUNG FROM BENCH ORDER BY ID";

// Rows as the lists of the web interface show them: columns, a status
// colour, a condition and a title around them.
std::string pagetemplate() {
  return std::string("<!-- Titel: Liste --><html><head><title>{SEITENTITEL}</title></head><body>\r\n"
                     "<h1>{ORGANISATION} {VERSION}</h1>{if}\"{$rows}\">\"0\"{then}<table>\r\n{sql}") +
         kStatement +
         "|<tr><td>%ID%</td><td>%RUFNAME%</td><td style=\"background:%STATUSFARBE%\">%STATUS%</td>"
         "<td>%ZEIT%</td><td>%BEMERKUNG%</td></tr>{/sql}\r\n</table>{endif}</body></html>\r\n";
}

// Seconds for running the statement and reading every value as text.
double databasetime(int rows) {
  const double start = cpuSeconds();
  auto connection = createconnection();
  auto query = createquery(*connection);
  query->SQL = "SELECT FIRST " + std::to_string(rows) + " ID, RUFNAME, STATUS, ZEIT, BEMERKUNG FROM BENCH ORDER BY ID";
  query->Open();
  std::size_t bytes = 0;
  for (; !query->Eof(); query->Next())
    for (int i = 0; i < query->FieldCount(); ++i) bytes += query->AsString(i).size();
  const double seconds = cpuSeconds() - start;
  return bytes > 0 ? seconds : 0;
}

struct Measure {
  double page = 0;     // seconds per page
  double database = 0; // seconds per page spent in the database
  std::size_t size = 0;
};

Measure measure(const std::string& path, int rows) {
  platform::RequestInfo request;
  request.params.push_back("rows=" + std::to_string(rows));
  Measure m;
  const double start = cpuSeconds();
  m.size = makenewpage(path, "", nullptr, &request).size();
  m.page = cpuSeconds() - start;
  m.database = databasetime(rows);
  return m;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void report(const char* label, const Measure& m) {
  const double engine = m.page > m.database ? m.page - m.database : 0;
  std::printf("%-12s %9.1f ms CPU/page  database %5.1f %%  engine %5.1f %%  (%zu bytes)\n", label, m.page * 1e3,
              100 * m.database / m.page, 100 * engine / m.page, m.size);
}

} // namespace

int main(int argc, char** argv) {
  platform::keepLargeBlocksInHeap(); // as the program does
  QCoreApplication app(argc, argv);
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;

  std::string folder = (std::filesystem::temp_directory_path() / "zira-bench-XXXXXX").string();
  if (!::mkdtemp(folder.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  folder += "/";
  int rc = 0;
  {
    TLogFile log;
    log.LogFileOpen(folder + "bench.log", logDEBUG);
    registerhostlog(&log);
    TFDConnection main;
    main.Params = {"DriverID=FB",      "Protocol=local",     "Database=" + folder + "bench.fdb",
                   "User_Name=SYSDBA", "Password=masterkey", "CharacterSet=win1252"};
    Rizarudivudadoz host(folder);
    host.version = "2.7.0";
    host.organisation = "Feuerwehr Musterstadt";
    try {
      createdatabasefile(main.Params);
      registermainconnection(&main);
      main.open();
      ExecuteSQLp(main, "CREATE TABLE OPTIONEN (NAME VARCHAR(100) NOT NULL PRIMARY KEY, WERT VARCHAR(1000))");
      ExecuteSQLp(main, "CREATE TABLE BENCH (ID INTEGER NOT NULL PRIMARY KEY, RUFNAME VARCHAR(50), "
                        "STATUS VARCHAR(2), ZEIT TIMESTAMP, BEMERKUNG VARCHAR(200))");
      ExecuteSQLp(main, "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 10000) DO BEGIN "
                        "INSERT INTO BENCH VALUES (:I, 'Florian Musterstadt ' || :I, MOD(:I, 10), "
                        "DATEADD(:I SECOND TO TIMESTAMP '2024-05-01 08:00:00'), 'Bemerkung zur Zeile ' || :I); "
                        "I = I + 1; END END");
      loadstatusfarben();
      std::filesystem::create_directories(folder + "html");
      const std::string path = folder + "html/liste.htm";
      std::ofstream(path, std::ios::binary) << pagetemplate();

      measure(path, 10000); // warm-up
      std::vector<double> ratios;
      Measure small, large;
      for (int i = 0; i < rounds; ++i) {
        small = measure(path, 1000);
        large = measure(path, 10000);
        ratios.push_back(large.page / small.page);
      }
      report("1 000 rows", small);
      report("10 000 rows", large);
      std::printf("ratio %.2fx for 10x the rows (median of %d rounds; goal <= 11x)\n", median(ratios), rounds);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "bench_pagesize: %s\n", e.what());
      rc = 1;
    }
    main.close();
    registermainconnection(nullptr);
    clearconnectionpool();
    registerhostlog(nullptr);
  }
  std::filesystem::remove_all(folder);
  return rc;
}
