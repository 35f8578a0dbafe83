// A page whose SQL block yields 1 000 rows against the same page with 10 000
// rows, built by makenewpage in the same run on a fresh embedded database.
// The engine must stay linear: 10 times the rows should cost at most about
// 12 times the time. Also shows the share of the page time that the database
// takes (running the statement and reading every value as text, measured on
// its own) against the engine's share. Prints the figures; asserts nothing.
//
//   bench_pagesize [pages]     (default: 5 pages of each size)
#include "host/mdlFirebird_FD.h"
#include "host/mdlLogFile.h"
#include "host/vudided_ave.h"
#include "pages/mdlcorefunctions.h"
#include "pages/mdlpageproducer.h"

#include <QCoreApplication>

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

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
  const auto start = Clock::now();
  auto connection = createconnection();
  auto query = createquery(*connection);
  query->SQL = "SELECT FIRST " + std::to_string(rows) + " ID, RUFNAME, STATUS, ZEIT, BEMERKUNG FROM BENCH ORDER BY ID";
  query->Open();
  std::size_t bytes = 0;
  for (; !query->Eof(); query->Next())
    for (int i = 0; i < query->FieldCount(); ++i) bytes += query->AsString(i).size();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return bytes > 0 ? seconds : 0;
}

struct Measure {
  double page = 0;     // seconds per page
  double database = 0; // seconds per page spent in the database
  std::size_t size = 0;
};

Measure measure(const std::string& path, int rows, int pages) {
  platform::RequestInfo request;
  request.params.push_back("rows=" + std::to_string(rows));
  makenewpage(path, "", nullptr, &request); // warm-up
  Measure m;
  const auto start = Clock::now();
  for (int i = 0; i < pages; ++i) m.size = makenewpage(path, "", nullptr, &request).size();
  m.page = std::chrono::duration<double>(Clock::now() - start).count() / pages;
  for (int i = 0; i < pages; ++i) m.database += databasetime(rows);
  m.database /= pages;
  return m;
}

void report(const char* label, const Measure& m) {
  const double engine = m.page > m.database ? m.page - m.database : 0;
  std::printf("%-12s %9.1f ms/page  database %5.1f %%  engine %5.1f %%  (%zu bytes)\n", label, m.page * 1e3,
              100 * m.database / m.page, 100 * engine / m.page, m.size);
}

} // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int pages = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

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

      const Measure small = measure(path, 1000, pages);
      const Measure large = measure(path, 10000, pages);
      report("1 000 rows", small);
      report("10 000 rows", large);
      std::printf("ratio %.2fx for 10x the rows (goal <= 11x)\n", large.page / small.page);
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
