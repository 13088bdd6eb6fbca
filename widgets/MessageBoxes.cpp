#include "widgets/MessageBoxes.h"

#include "widgets/WindowBase.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

namespace vdz {

void ScreenMessageBox::showEvent(QShowEvent *event) {
  // QMessageBox sizes itself to its whole text here.
  QMessageBox::showEvent(event);
  if (!screen())
    return;
  // The size QMessageBox fixed: the window itself may take it only once the
  // desktop has answered.
  const QSize fixed = minimumSize();
  const int room = screen()->availableGeometry().height() - frameHeight(this);
  if (!scroll_ && fixed.height() > room)
    scrollText(fixed.height() - room);
  // Centred on its owner before it had its size: kept on the area now.
  keepOnScreen(this);
}

void ScreenMessageBox::scrollText(int excess) {
  auto *label = findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
  auto *grid = qobject_cast<QGridLayout *>(layout());
  const int at = grid && label ? grid->indexOf(label) : -1;
  if (at < 0)
    return; // a Qt without its usual layout: the box stays as Qt made it
  // The text laid out now at the box's fixed size, as it would be shown.
  grid->setGeometry(QRect(QPoint(0, 0), minimumSize()));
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
  // Made after the box was shown, it is not shown with it.
  scroll_->show();
  // The box sizes itself again, now to the scrolled area, before the
  // desktop shows it.
  QEvent relayout(QEvent::LayoutRequest);
  QCoreApplication::sendEvent(this, &relayout);
}

} // namespace vdz
