#pragma once
// The progress window of a long operation: a caption, one line of text and a
// progress bar. Logic (imports, computations, index rebuilds) reports through
// this interface without knowing about windows: the program installs the
// dialog of ProgressWindow.h, tests install a ProgressRecorder, and with
// neither the window is silent.
//
// Typical use:
//   auto win = NewPROGWIN();
//   win->Show();
//   win->SetCaption("Importazione dati");
//   win->SetMessage("Attendere...");
//   PROGSET(*win, 1, count);
//   for (...) { ...; PROGMOV(*win, 1); }
// The window goes when `win` goes, also when the operation ends early.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vdz {

class PROGWIN {
public:
  virtual ~PROGWIN() = default;

  virtual void Show() = 0;
  // The window's caption, the operation's title; empty at creation.
  virtual void SetCaption(std::string_view caption) = 0;
  // The text line (ODCMESSAGE): the current step. "\r" breaks the line.
  virtual void SetMessage(std::string_view text) = 0;

  // The bar (ODCPROGBAR): range 0 to 100 at creation. The position always
  // stays inside the range: moving past an end leaves the bar at that end.
  void SetUnitSize(int unitSize);
  // A maximum below the minimum is taken as the minimum.
  void SetRange(int minimum, int maximum);
  void SetPosition(int position);
  void Advance(int n);

  int UnitSize() const { return unitSize_; }
  int Minimum() const { return minimum_; }
  int Maximum() const { return maximum_; }
  int Position() const { return position_; }

protected:
  enum class BarChange { UnitSize, Range, Position };
  // Called after each change of the bar, so that a face can show it.
  virtual void BarChanged(BarChange) {}

private:
  void moveTo(long long position);

  int unitSize_ = 1;
  int minimum_ = 0;
  int maximum_ = 100;
  int position_ = 0;
};

// Creates a progress window from the installed factory (the dialog in the
// program), a silent one where nothing is installed. The caller shows it.
std::unique_ptr<PROGWIN> NewPROGWIN();

using ProgWinFactory = std::function<std::unique_ptr<PROGWIN>()>;
// An empty factory restores the silent window.
void setProgWinFactory(ProgWinFactory factory);

// Sets the bar's unit size, its position to 1 and its range to 1 .. maximum,
// in this order: a second call restarts the bar for a new phase.
void PROGSET(PROGWIN &window, int unitSize, int maximum);
// Moves the bar forward by n. Always TRUE.
bool PROGMOV(PROGWIN &window, int n);

} // namespace vdz
