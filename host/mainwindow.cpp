/*
 * Builds the host's fixed-size window from absolutely placed widgets over a hand-painted gradient.
 * Its buttons hand their work to the host: the first opens the browser at an automatic-login
 * address, the third opens the log file. The second only shows a notice, and the fourth minimises
 * the window. appendLog adds lines to the read-only log box.
 */
#include "host/mainwindow.h"

#include "host/autologin.h"
#include "host/vudided_ave.h"

#include <QDesktopServices>
#include <QLabel>
#include <QLinearGradient>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QUrl>

namespace {

// All buttons share left edge 32 and width 313, so only top varies. The window as parent owns each
// one.
QPushButton* makeButton(QWidget* parent, const QString& text, int top) {
  auto* button = new QPushButton(text, parent);
  button->setGeometry(32, top, 313, 25);
  return button;
}

} // namespace

MainWindow::MainWindow(Rizarudivudadoz& host) : host_(host) {
  setWindowTitle("ZIRArivada");
  // A fixed size keeps the absolute geometries below valid.
  setFixedSize(374, 566);
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::MSWindowsFixedSizeDialogHint);

  auto* title = new QLabel("Mobile Einsatzdokumentation", this);
  title->setGeometry(32, 192, 258, 30);
  QFont light = title->font();
  light.setPixelSize(21);
  light.setWeight(QFont::Light);
  title->setFont(light);
  title->setStyleSheet("color: white;");

  auto* button1 = makeButton(this, QString::fromUtf8("ZIRArivada in Webbrowser öffnen"), 241);
  QFont bold = button1->font();
  bold.setBold(true);
  button1->setFont(bold);
  // The default button answers the Enter key.
  button1->setDefault(true);
  connect(button1, &QPushButton::clicked, this, &MainWindow::Button1Click);
  connect(makeButton(this, QString::fromUtf8("Datenversorgung öffnen"), 288), &QPushButton::clicked,
          this, &MainWindow::Button2Click);
  connect(makeButton(this, "Fenster minimieren", 335), &QPushButton::clicked, this,
          &MainWindow::Button4Click);

  logmemo_ = new QPlainTextEdit(this);
  logmemo_->setGeometry(32, 389, 313, 75);
  logmemo_->setReadOnly(true);
  logmemo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

  connect(makeButton(this, QString::fromUtf8("Logdatei öffnen"), 470), &QPushButton::clicked, this,
          &MainWindow::Button3Click);

  auto* version = new QLabel("Version 2.7.0", this);
  version->setGeometry(280, 528, 65, 13);
  version->setStyleSheet("color: white;");

  // Centres the window on the usable area of its screen. This is skipped when no screen is known.
  if (const QScreen* screen = this->screen())
    move(screen->availableGeometry().center() - rect().center());
}

void MainWindow::appendLog(const QString& line) { logmemo_->appendPlainText(line); }

// The gradient spans the current height, so it follows a repaint at any size.
void MainWindow::paintEvent(QPaintEvent*) {
  // The backdrop: a dark red gradient under a one-pixel line along the top.
  QPainter painter(this);
  QLinearGradient gradient(0, 0, 0, height());
  gradient.setColorAt(0, QColor(0x8B, 0x00, 0x0B));
  gradient.setColorAt(1, QColor(0x1E, 0x1E, 0x24));
  painter.fillRect(rect(), gradient);
  painter.setPen(QColor(0xE3, 0x06, 0x13));
  painter.drawLine(0, 0, width(), 0);
}

// autologinurl may throw on database failure. Any std::exception becomes a message box instead of
// reaching Qt's event loop; other exception types are not caught here.
void MainWindow::Button1Click() {
  try {
    QDesktopServices::openUrl(QUrl(QString::fromStdString(autologinurl(host_))));
  } catch (const std::exception& e) {
    QMessageBox::critical(this, "ZIRArivada", QString::fromStdString(e.what()));
  }
}

void MainWindow::Button2Click() {
  QMessageBox::information(this, "ZIRArivada",
                           QString::fromUtf8("Die Datenversorgung ist in dieser Version noch nicht enthalten."));
}

void MainWindow::Button3Click() {
  // The log name is appended directly, so programFolder() must end with a separator.
  QDesktopServices::openUrl(
      QUrl::fromLocalFile(QString::fromStdString(host_.programFolder() + "zirarivada.log")));
}

void MainWindow::Button4Click() { showMinimized(); }
