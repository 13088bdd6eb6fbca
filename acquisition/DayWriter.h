#pragma once
#include "platform/dbf/status.h"
// Writes one computed employee-day into the attendance table: a worked-hours
// row per job order (added to the row the day already has for it) and a row
// per automatic supplement, with the job-order details of an open job order.
#include "acquisition/Pairs.h"
#include "acquisition/Supplements.h"
#include "tables/TableServer.h"

#include <string>
#include <vector>

namespace vdz {

// The employee as the computation run carries it (fields of MACCOP as stored).
struct EmployeeRow {
  std::string cod, nome, codco, ditta, reparto;
};

// The details of an open job order; all empty when the order is closed or
// unknown.
struct JobOrderDetails {
  std::string nprot, descriz, cantiere, linea, cat;
};
JobOrderDetails openJobOrder(tables::COMMESSE &commesse, std::string_view jobOrder);

// `rovu` on order DNOME, `commesse` on order SPROT. A row that another
// operator holds is never changed: the hours go to a row of their own and
// `holder` names who held it (empty when nobody did). A write that fails
// ends the day and is returned.
//
// To be called inside a change of `rovu` that is written later: the rows
// added are nobody else's until then, so they are not locked one by one
// but their numbers are added to `added`, for the caller to look up with
// outside::TestRec before the change is written. A row in `added` is
// changed again without a lock.
[[nodiscard]] dbf::Status WRITEDAY(tables::ROVU &rovu, tables::COMMESSE &commesse, const EmployeeRow &employee,
                                   const Date &day, const PairList &pairs, const std::vector<GIUSTAUTO> &supplements,
                                   std::string &holder, std::vector<std::uint32_t> &added);

} // namespace vdz
