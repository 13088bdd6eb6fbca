#pragma once
// Opening the operator form OPERATORI_FORM from any window: the operator
// list and the employee form open it this way. The form works on the
// caller's OPER server: in mode "M" on its current operator, in mode "S" it
// appends to it. The caller keeps and closes the server; after a save the
// server stands on the operator saved, so the caller can read its name.
#include <string_view>

class QWidget;

namespace vdz {
namespace tables {
class OPER;
}

// Shows the form modally over `owner` with `mode` "S" (new operator) or
// "M" (change the current one). TRUE when the form saved.
[[nodiscard]] bool openOperatorForm(QWidget *owner, tables::OPER &server, std::string_view mode);

} // namespace vdz
