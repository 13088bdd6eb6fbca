#pragma once
// The daily list of attendance rows: one day of ROVU in name and job-order
// order, standing on a chosen employee, and the deletion of a row or of the
// justification period it belongs to. Works on the attendance window's own
// ROVU server, which other pages share: every call sets the order and scope
// it needs.
#include "platform/date.h"
#include "platform/outside/messages.h"
#include "tables/TableServer.h"

#include <string>

namespace vdz {

// The text of a lock refusal: the holder in capitals and what to do; for a
// lock table that cannot be used, its damage with the rebuild advice, or
// `advice` when it is only held.
std::string heldRecordText(std::string_view holder, std::string_view advice);
inline constexpr const char *kRetryLater = "Riprovare la modifica più tardi.";
inline constexpr const char *kNoChanges = "NON è possibile effetuare modifiche.";

// Shows the rows of `day` and stands on the first row of `snome` (sought
// padded) or, when it has none or `snome` is blank, on the first row of the
// day, whose name then goes into `snome` (blank for an empty day). TRUE
// when the day has no row.
bool FILTRA(tables::ROVU &rovu, const Date &day, std::string &snome);

// Deletes the current row, or every day of its justification period, after
// asking. Afterwards the list stands on a remaining row of the day (the one
// before the deleted row, or the first). TRUE when the day has no row left.
bool ELIMINA(outside::Owner owner, tables::ROVU &rovu, const Date &day);

} // namespace vdz
