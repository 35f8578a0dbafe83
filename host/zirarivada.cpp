// Program entry: the service host with its window when a display is there,
// the same service without a window otherwise.
#include "host/mainwindow.h"
#include "host/vudided_ave.h"
#include "platform/firebird.h"
#include "platform/heaptuning.h"

#include <QApplication>
#include <QMessageBox>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

struct Options {
  std::string home;
  bool headless = false;
  bool demo = false;
};

constexpr const char* kUsage =
    "Aufruf: zirarivada [Optionen]\n"
    "  --home ORDNER   Programmordner (Vorgabe: der Ordner des Programms)\n"
    "  --headless      ohne Fenster starten (auch ohne Anzeige automatisch)\n"
    "  --demo          eine neu angelegte Datenbank mit Demodaten füllen\n"
    "  --help          diese Hilfe\n";

int signalPipe[2] = {-1, -1};

void onSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

std::string withSeparator(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

std::string executableFolder() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? "./" : withSeparator(exe.parent_path().string());
}

bool displayAvailable() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    if (const char* value = std::getenv(name); value && *value) return true;
  return false;
}

// SIGINT and SIGTERM end the event loop, so the shutdown sequence runs.
void quitOnSignals(QCoreApplication& app) {
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) return;
  auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
  QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app] {
    char byte;
    [[maybe_unused]] const auto n = ::read(signalPipe[0], &byte, 1);
    app.quit();
  });
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

} // namespace

int main(int argc, char** argv) {
  platform::keepLargeBlocksInHeap();
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--home" && i + 1 < argc) options.home = argv[++i];
    else if (arg == "--headless") options.headless = true;
    else if (arg == "--demo") options.demo = true;
    else if (arg == "--help" || arg == "-h") { std::fputs(kUsage, stdout); return 0; }
    else { std::fprintf(stderr, "Unbekannte Option: %s\n%s", arg.c_str(), kUsage); return 2; }
  }
  // The embedded engine's configuration comes with the program: it lets other
  // processes open the database while the service runs.
  platform::fb::useEngineFolder(executableFolder() + "firebird");
  const bool withWindow = !options.headless && displayAvailable();
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  std::signal(SIGPIPE, SIG_IGN);

  // Without a window the reports still lay out text and draw PDF pages,
  // which needs fonts: the offscreen platform gives them without a display.
  if (!withWindow) qputenv("QT_QPA_PLATFORM", "offscreen");
  std::unique_ptr<QCoreApplication> app;
  if (withWindow) app = std::make_unique<QApplication>(argc, argv);
  else app = std::make_unique<QGuiApplication>(argc, argv);
  quitOnSignals(*app);
  platform::fb::keepEngineOnSignals(); // the shutdown sequence closes the database

  const std::string folder =
      options.home.empty() ? executableFolder()
                           : withSeparator(std::filesystem::absolute(options.home).string());
  Rizarudivudadoz host(folder);
  host.demo = options.demo;
  std::unique_ptr<MainWindow> window;
  if (withWindow) {
    window = std::make_unique<MainWindow>(host);
    // Lines come from request threads too; the window takes them on its own.
    host.logmemoAppend = [w = window.get()](const std::string& line) {
      QMetaObject::invokeMethod(w, [w, text = QString::fromStdString(line)] { w->appendLog(text); });
    };
    window->show();
  }

  try {
    host.FormCreate();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    // Without a window nobody could read a message box: stop.
    if (!withWindow) return 1;
    window->appendLog(QString::fromStdString(e.what()));
    QMessageBox::critical(window.get(), "ZIRArivada", QString::fromStdString(e.what()));
  }
  const int result = app->exec();
  host.FormClose();
  // Every statement has committed and the log is closed. The embedded
  // engine's last detach can spin for minutes while other processes use the
  // engine too, so the program leaves its idle attachments to the operating
  // system, as after a power cut, which the engine is built to survive.
  std::fflush(nullptr);
  std::_Exit(result);
}
