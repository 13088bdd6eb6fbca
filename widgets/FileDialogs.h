#pragma once
// Qt's file dialog as this program shows it: Italian dates and columns wide
// enough for their headings and contents.
#include <QString>

class QFileDialog;
class QWidget;

namespace vdz {

// Gives the dialog (Qt's own, not the desktop's) dates in Italian, day first,
// and columns that fit their headings and contents.
void makeItalian(QFileDialog &dialog);

// An existing file chosen in `folder` through such a dialog, with `caption`
// and `filter`; empty when the user gives up.
QString chooseExistingFile(QWidget *owner, const QString &caption, const QString &folder, const QString &filter);

} // namespace vdz
