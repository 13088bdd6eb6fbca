/*
 * Sets up Qt's own file dialog to show Italian dates and columns that fit their headings and
 * contents. makeItalian turns the native dialog off so that the locale, the ItalianDates proxy and
 * the header sizing of the detail view can take effect. chooseExistingFile runs such a dialog
 * modally for one existing file.
 */
#include "widgets/FileDialogs.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLocale>
#include <QIdentityProxyModel>
#include <QTreeView>

namespace vdz {
namespace {

// QFileSystemModel's column 3 holds the date each file was last modified.
constexpr int kDateColumn = 3;

// The file model writes its dates in the system's locale (often English):
// the date column is written again from the file's time.
class ItalianDates : public QIdentityProxyModel {
public:
  using QIdentityProxyModel::QIdentityProxyModel;

  QVariant data(const QModelIndex &index, int role) const override {
    // Only the display text of that column is rewritten; every other role, and any source that is
    // not a QFileSystemModel, passes through.
    if (index.column() == kDateColumn && role == Qt::DisplayRole)
      if (const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel()))
        return QLocale(QLocale::Italian, QLocale::Italy)
            .toString(files->lastModified(mapToSource(index)), QStringLiteral("dd/MM/yyyy HH:mm"));
    return QIdentityProxyModel::data(index, role);
  }
};

} // namespace

void makeItalian(QFileDialog &dialog) {
  // This must come first: the proxy model and the child widgets found below exist only in the
  // non-native dialog.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setLocale(QLocale(QLocale::Italian, QLocale::Italy));
  dialog.setProxyModel(new ItalianDates(&dialog));
  auto *details = dialog.findChild<QTreeView *>();
  if (!details)
    return;
  QHeaderView *header = details->header();
  header->setStretchLastSection(false);
  header->setSectionResizeMode(QHeaderView::ResizeToContents);
  // The name column takes the spare width; the others fit their contents, but none narrower than
  // eight average characters.
  header->setSectionResizeMode(0, QHeaderView::Stretch);
  header->setMinimumSectionSize(header->fontMetrics().averageCharWidth() * 8);
}

QString chooseExistingFile(QWidget *owner, const QString &caption, const QString &folder, const QString &filter) {
  QFileDialog dialog(owner, caption, folder, filter);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  makeItalian(dialog);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
    return {};
  return dialog.selectedFiles().front();
}

} // namespace vdz
