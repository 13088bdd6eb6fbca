#pragma once
// What every window of the program is built from: layout in dialog units,
// image buttons and the bar that holds them, and the two window bases, the
// form (an application-modal dialog) and the list (a modeless child of the
// main window's document area). A window without a close box closes only
// through its own buttons and the main window's shut-down: Escape and the
// frame's close do nothing.
#include <QDialog>
#include <QRect>
#include <QWidget>

#include <functional>
#include <string>
#include <string_view>

class QGroupBox;
class QMdiArea;
class QMdiSubWindow;
class QPushButton;

namespace vdz {

// Dialog units of the windows' 8-point dialog font, in pixels: a horizontal
// unit is a quarter of the average character width (6 pixels), a vertical
// one an eighth of the character height (13 pixels).
QRect dlu(int x, int y, int width, int height);
QSize dluSize(int width, int height);

// A push button that shows the picture of a bitmap class and no text. Its
// dynamic property "image" names the picture class.
QPushButton *imageButton(QWidget *parent, const char *name, const char *picture, const QString &tip,
                         QRect where);
// The framed bar along the top of a window that holds its image buttons.
QGroupBox *buttonBar(QWidget *parent, QRect where, const char *name = "GB1");

// How the help button reaches the help pages; the shell sets it when it
// starts. Without one, the help button says that help is not installed.
using HelpService = std::function<void(QWidget *owner, std::string_view topic)>;
void setHelpService(HelpService service);
void showHelp(QWidget *owner, std::string_view topic);

enum class CloseBox { Shown, None };

// `frame` moved, and shrunk where it is larger, so that it lies inside `room`.
QRect keptInside(QRect frame, QRect room);
// A top-level window, frame included, kept on its screen's available area.
// Before the desktop has framed it, room is left for a usual title bar.
void keepOnScreen(QWidget *window);
// The height the desktop's frame adds to a window, or that of a usual title
// bar while the window is not framed yet.
int frameHeight(const QWidget *window);
// From now on every window and dialog of the application, message boxes and
// the help included, is kept on its screen's available area each time it is
// shown. The programs call it once at start.
void keepWindowsOnScreen();

// A form: application-modal.
class FormWindow : public QDialog {
  Q_OBJECT
public:
  FormWindow(QWidget *owner, const char *name, QSize dialogUnits, CloseBox box = CloseBox::None);

  bool hasCloseBox() const { return box_ == CloseBox::Shown; }
  // Closes the form from one of its own buttons.
  void closeWindow(int result = QDialog::Rejected);
  void setHelpTopic(std::string topic) { helpTopic_ = std::move(topic); }
  // The help button: the form's help topic.
  void AIUTO();

public slots:
  // Escape and the frame's close end here: ignored without a close box.
  void reject() override;

private:
  CloseBox box_;
  std::string helpTopic_;
};

// A list: a modeless child window of the main window's document area.
class ListWindow : public QWidget {
  Q_OBJECT
public:
  ListWindow(const char *name, QSize dialogUnits, CloseBox box = CloseBox::None);

  bool hasCloseBox() const { return box_ == CloseBox::Shown; }
  // Puts the list in the area as a child window and shows it.
  QMdiSubWindow *showIn(QMdiArea *area);
  // Closes the list from one of its own buttons (or the shut-down).
  void closeWindow();
  void setHelpTopic(std::string topic) { helpTopic_ = std::move(topic); }
  void AIUTO();
  // Its controls are placed by hand: the child window of the area takes
  // the list's own size from here.
  QSize sizeHint() const override { return designed_; }

protected:
  void closeEvent(QCloseEvent *event) override;

private:
  CloseBox box_;
  QSize designed_;
  bool closing_ = false;
  std::string helpTopic_;
};

// The main window's shut-down: closes every child window of the area,
// lists without a close box included, and destroys them at once, so that
// every table they held is closed on return.
void closeWindowsForShutDown(QMdiArea *area);

} // namespace vdz
