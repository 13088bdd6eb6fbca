#pragma once
// Controls of the code windows, placed in dialog units as the windows are
// designed: labels, plain and digit edits, masked time and date edits, and
// the frame a list takes its place in.
#include "widgets/MaskedEditUi.h"
#include "widgets/WindowBase.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace vdz::codeui {

inline QLabel *label(QWidget *parent, const char *name, const QString &text, QRect where) {
  auto *l = new QLabel(text, parent);
  l->setObjectName(QLatin1String(name));
  l->setGeometry(where);
  l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  return l;
}

// Never longer than the field it fills.
inline QLineEdit *lineEdit(QWidget *parent, const char *name, QRect where, int maxLength) {
  auto *e = new QLineEdit(parent);
  e->setObjectName(QLatin1String(name));
  e->setGeometry(where);
  e->setMaxLength(maxLength);
  return e;
}

inline QLineEdit *digitsEdit(QWidget *parent, const char *name, QRect where, int digits) {
  QLineEdit *e = lineEdit(parent, name, where, digits);
  e->setAlignment(Qt::AlignRight);
  e->setValidator(new QRegularExpressionValidator(
      QRegularExpression(QStringLiteral("[0-9]{0,%1}").arg(digits)), e));
  return e;
}

// A five-character text under a picture ("99:99", "99/99").
inline widgets::TOLVANESLE *maskedEdit(QWidget *parent, const char *name, QRect where, const char *picture) {
  auto *e = new widgets::TOLVANESLE(parent);
  e->setObjectName(QLatin1String(name));
  e->setFieldSpec({'C', 5, 0, picture, false});
  e->setTextValue(QString()); // shows the picture's separator from the start
  e->setGeometry(where);
  return e;
}

// The frame a list fills; the list is laid over all of it.
inline QFrame *listArea(QWidget *parent, QRect where) {
  auto *area = new QFrame(parent);
  area->setObjectName(QStringLiteral("AREA"));
  area->setGeometry(where);
  auto *layout = new QVBoxLayout(area);
  layout->setContentsMargins(0, 0, 0, 0);
  return area;
}

// Message boxes take their owner as a QWidget.
inline const void *owner(const QWidget *w) { return static_cast<const void *>(w); }

} // namespace vdz::codeui
