#pragma once
// The service host's small window: title, version, four buttons, a log box.
#include <QWidget>

class QPlainTextEdit;
class Rizarudivudadoz;

class MainWindow : public QWidget {
  Q_OBJECT
public:
  explicit MainWindow(Rizarudivudadoz& host);

  void appendLog(const QString& line);

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  void Button1Click();
  void Button2Click();
  void Button3Click();
  void Button4Click();

  Rizarudivudadoz& host_;
  QPlainTextEdit* logmemo_ = nullptr;
};
