#include "widgets/MessageBoxes.h"

#include <QGridLayout>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>

namespace vdz {
namespace {

// The height the desktop's frame adds to a window; before the box is framed
// the frame is not known yet, so room is left for a usual title bar.
int frameHeight(const QWidget *window) {
  constexpr int usualTitleBar = 40;
  return std::max(window->frameGeometry().height() - window->height(), usualTitleBar);
}

} // namespace

void ScreenMessageBox::showEvent(QShowEvent *event) {
  // QMessageBox sizes itself to its whole text here.
  QMessageBox::showEvent(event);
  if (scroll_ || !screen())
    return;
  const int room = screen()->availableGeometry().height() - frameHeight(this);
  if (height() > room)
    scrollText(height() - room);
}

void ScreenMessageBox::scrollText(int excess) {
  auto *label = findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
  auto *grid = qobject_cast<QGridLayout *>(layout());
  const int at = grid && label ? grid->indexOf(label) : -1;
  if (at < 0)
    return; // a Qt without its usual layout: the box stays as Qt made it
  grid->activate();
  int row = 0, column = 0, rows = 0, columns = 0;
  grid->getItemPosition(at, &row, &column, &rows, &columns);

  // A copy of the text, wrapped as QMessageBox wrapped it, in a scrolled
  // area in the text's place. The box's own label stays, hidden, so that
  // the box still answers text().
  auto *shown = new QLabel(label->text());
  shown->setObjectName(QStringLiteral("TESTO"));
  shown->setTextFormat(label->textFormat());
  shown->setWordWrap(label->wordWrap());
  shown->setTextInteractionFlags(label->textInteractionFlags() | Qt::TextSelectableByKeyboard);
  shown->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  shown->setContentsMargins(label->contentsMargins());
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("SCORRI"));
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  scroll_->setWidgetResizable(true);
  scroll_->setWidget(shown);
  const int bar = scroll_->verticalScrollBar()->sizeHint().width();
  scroll_->setMinimumSize(label->width() + bar, std::max(label->height() - excess, 3 * fontMetrics().height()));
  label->hide();
  grid->addWidget(scroll_, row, column, rows, columns);
  // The box sizes itself again, now to the scrolled area.
  grid->activate();
}

} // namespace vdz
