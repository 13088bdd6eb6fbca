#pragma once
// WINDOWNLOAD, the window of the acquisition from the clock terminals: one
// run per opening, its steps shown as lines of a message list (newest
// first), the progress of an FTP download on a bar. Opened modally by the
// main window's "_SCANWIN": "M" from the menu, "A" at start-up, "P" from the
// punch report; in "A" and "P" the run starts by itself and the window
// closes by itself when the run ended well with nothing to report.
#include "acquisition/AcquisitionRun.h"
#include "widgets/WindowBase.h"

#include <memory>
#include <string>
#include <vector>

class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace vdz {

class WINDOWNLOAD : public FormWindow {
  Q_OBJECT
public:
  WINDOWNLOAD(QWidget *owner, std::string mode);
  ~WINDOWNLOAD() override;

  // The run; bound to the scan button.
  void GETFILE();
  // TOTLO("0"), then the window ends; bound to the close button.
  void CLOSEWINDOW();
  // Puts a line on top of the message list and lets it paint.
  void ADDINFO(const std::string &text);
  void FTPADDINFO(const std::string &text) { ADDINFO("[FTP] " + text); }

  const std::string &mode() const { return mode_; }
  // The lines of the message list, newest first.
  const std::vector<std::string> &messages() const { return lines_; }
  bool ran() const { return ran_; }
  const ScanResult &result() const { return result_; }

  QGroupBox *GB1 = nullptr;                // id 105
  QPushButton *GETFILEBUTTON = nullptr;    // id 104, "GETFILE"
  QPushButton *CLOSEWINDOWBUTTON = nullptr; // id 103, "CLOSEWINDOW"
  QPlainTextEdit *MESSAGGI = nullptr;      // id 100
  QProgressBar *FTPPROGRESS = nullptr;     // id 101
  QLabel *FTPPROGRESSBYTES = nullptr;      // id 102, right of the visible area

private:
  class Bar;
  class Bytes;

  std::string mode_;
  std::vector<std::string> lines_;
  bool ran_ = false;
  ScanResult result_;
  std::unique_ptr<Bar> bar_;
  std::unique_ptr<Bytes> bytes_;
  // What the FTP client finds on its owner; it holds it weakly.
  std::shared_ptr<QlFtpOwner> ftpOwner_;
};

// Makes "da &Terminale" live: window class "WINDOWNLOAD".
void registerScanWindows();

} // namespace vdz
