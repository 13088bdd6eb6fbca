#pragma once
// Operations the program adds to every data window and list-view item.
class QListWidgetItem;
class QTreeWidgetItem;
class QWidget;

namespace vdz {

// With true, disables every window that shares this window's parent (its
// sibling child windows of the document area, or the other top-level
// windows), in their stacking order, and leaves this one usable; with false,
// enables them all again. The main window's menu and frame are not siblings.
void SETMODAL(QWidget *window, bool modal);

// The item's position in its list, counting from 0; -1 when it is in none.
int NITEMPOS(const QListWidgetItem *item);
int NITEMPOS(const QTreeWidgetItem *item);

} // namespace vdz
