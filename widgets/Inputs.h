#pragma once
// Inputs shared by the windows: the year spinner beside a year box, a date
// picker wide enough for its longest date, and the read-only look.
#include <QRect>
#include <initializer_list>
#include <QString>

class QDateEdit;
class QLabel;
class QLineEdit;
class QSpinBox;
class QWidget;

namespace vdz {

// A caption or an empty line edit, named and placed on its form.
QLabel *placeLabel(QWidget *parent, const char *name, const QString &text, QRect where);
QLineEdit *placeEdit(QWidget *parent, const char *name, QRect where);

// The arrows beside the year box `year`: up raises the year shown in the box
// and down lowers it, from 2000 to next year. A year put in the box, typed
// or set by the window, moves the spinner with it; one outside the range
// stays in the box and the spinner steps from the nearest end.
QSpinBox *yearSpinner(QWidget *parent, const char *name, QRect where, QLineEdit *year);

// Gives a line edit an input mask (QLineEdit's syntax) whose empty field,
// entered by a click anywhere or by Tab, takes the cursor at its first
// position, so that what is typed fills it from the start.
void setEditMask(QLineEdit *edit, const QString &mask);

// Widens a date picker, if need be, so that the longest date of its display
// format shows whole in its font.
void fitDateText(QDateEdit *picker);

// An input shown as one that cannot be changed, and left out of the way of
// Tab; with false, an ordinary input again. A line edit keeps its text
// selectable with the mouse and takes the read-only palette; any other input
// is disabled.
void setReadOnlyInput(QWidget *input, bool readOnly);
// Whether the user can change the input: enabled and, for a line edit, not
// read-only.
bool changeable(const QWidget *input);
// Gives the focus to the first of `inputs` the user can change, else to
// `otherwise`: the first focus never stands on an input that cannot be
// changed.
void focusFirstChangeable(std::initializer_list<QWidget *> inputs, QWidget *otherwise);
// Every input of a form (line and text edits, lists, tick boxes, spin
// boxes) shown read-only, for a user whose changes it would not save or a
// row held on another workstation. With `focus`, the first focus goes
// there, since no input may take it.
void setInputsReadOnly(QWidget *form, QWidget *focus = nullptr);

} // namespace vdz
