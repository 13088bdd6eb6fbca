/*
 * Two window helpers and item positions. SETMODAL makes a window the only usable one among its
 * siblings by enabling or disabling them. frameOf finds the window that stands among those
 * siblings, and siblingsOf lists them. NITEMPOS gives a list or tree item's row.
 */
#include "widgets/WindowExtensions.h"

#include <QApplication>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTreeWidget>

namespace vdz {
namespace {

// The window as its parent sees it: the child window that holds it in a
// document area, else its own top-level window.
QWidget *frameOf(QWidget *w) {
  // The nearest child-window frame wins, so a widget inside a document-area child window is
  // treated as that child window.
  for (QWidget *p = w; p; p = p->parentWidget())
    if (qobject_cast<QMdiSubWindow *>(p))
      return p;
  return w->window();
}

QList<QWidget *> siblingsOf(QWidget *frame) {
  QList<QWidget *> out;
  if (auto *sub = qobject_cast<QMdiSubWindow *>(frame)) {
    if (QMdiArea *area = sub->mdiArea()) {
      for (QMdiSubWindow *s : area->subWindowList(QMdiArea::StackingOrder))
        out.push_back(s);
      return out;
    }
  }
  QWidget *parent = frame->parentWidget();
  const QList<QWidget *> candidates = parent ? parent->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)
                                             : QApplication::topLevelWidgets();
  // Only windows whose parent is exactly the frame's parent count. The frame itself is included.
  for (QWidget *w : candidates)
    if (w->isWindow() && w->parentWidget() == parent)
      out.push_back(w);
  return out;
}

} // namespace

void SETMODAL(QWidget *window, bool modal) {
  if (!window)
    return;
  QWidget *frame = frameOf(window);
  for (QWidget *w : siblingsOf(frame))
    w->setEnabled(!modal);
  // The loop disabled the frame too, so it is enabled again last.
  frame->setEnabled(true);
}

int NITEMPOS(const QListWidgetItem *item) {
  if (!item || !item->listWidget())
    return -1;
  return item->listWidget()->row(item);
}

int NITEMPOS(const QTreeWidgetItem *item) {
  if (!item)
    return -1;
  if (const QTreeWidgetItem *parent = item->parent())
    return parent->indexOfChild(const_cast<QTreeWidgetItem *>(item));
  if (const QTreeWidget *tree = item->treeWidget())
    return tree->indexOfTopLevelItem(const_cast<QTreeWidgetItem *>(item));
  return -1;
}

} // namespace vdz
