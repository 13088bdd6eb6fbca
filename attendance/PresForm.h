#pragma once
// The attendance record form without its window: what PRESFORM loads, how
// each of its controls reacts to a choice, and its save. The Qt dialog
// (PresFormDialog.h) shows these values and hands the user's choices over;
// vudadoze-tool drives the same object without a window.
//
// The form works on its caller's ROVU server. In modify mode it edits the
// row the server stood on when it opened, locked then and found again by
// record number when it saves, whatever the caller's list has moved to.
#include "platform/date.h"
#include "platform/outside/messages.h"
#include "registry/JobOrders.h"
#include "shell/lookups/Lookups.h"
#include "tables/TableServer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vdz {

// What the form's Salva reads: the form's arguments and every control.
struct PresFormEntries {
  std::string mode;      // "P" insert, "M" modify
  Date day;              // DGIORNO, the form's day
  uint32_t record = 0;   // modify: the row the form opened on
  EmployeeInfo employee; // AADDETTO
  bool lauto = false;    // the justification's hours come from the contract
  std::string nome;      // employee list's text
  std::string descom;    // job-order list's text
  std::string comm, cant, linea, cat;
  std::string hours, minutes; // paid time as typed (COREC, CMINC)
  bool justified = false;     // "Giustificativo" ticked
  std::string gass, desas;    // justification code and the list's text
  std::string fromDate, toDate; // the period as typed, dd/mm/yy
};

// Salva: checks the entries in their order, asks what it must, writes.
// TRUE when the form closes (saved, or a change of period declined); FALSE
// when it stays open (a check failed, a row of the period is held, or the
// write failed; nothing was written then). Messages go through `owner`.
[[nodiscard]] bool PRESFORM_SALVA(outside::Owner owner, tables::ROVU &rovu, const PresFormEntries &entries);

// One item of the justification list: its description and code.
struct GiustItem {
  std::string desas; // DESAS, trimmed
  std::string code;  // CAAS as stored
};

class PresForm {
public:
  // Loads the form as it opens: `mode` "P" or "M", the open job orders, the
  // day, an employee to preselect (insert mode). Modify mode locks the
  // server's current row; when another operator holds it, the Warning is
  // shown and Salva is disabled.
  PresForm(outside::Owner owner, tables::ROVU &rovu, std::string mode, std::vector<VOCECOMM> jobOrders,
           const Date &day, std::string preset = {});
  ~PresForm();
  PresForm(const PresForm &) = delete;
  PresForm &operator=(const PresForm &) = delete;

  // The lists, sorted as the controls show them (names trimmed).
  const std::vector<std::string> &employeeNames() const { return names_; }
  const std::vector<VOCECOMM> &jobOrders() const { return jobOrders_; } // descriptions trimmed
  const std::vector<GiustItem> &justifications() const { return giust_; }

  // Choices, as the controls report them.
  void chooseEmployee(const std::string &name);
  void chooseJobOrder(const std::string &description);
  void chooseJustification(const GiustItem &item);
  void setJustified(bool ticked);
  // Salva; TRUE when the form closes (the lock it took is then released).
  [[nodiscard]] bool SALVA();
  // Abbandona: releases the lock the form took, and only that one.
  void ABBANDONA();

  // Values the controls show; the free ones the user types into directly.
  PresFormEntries entries;
  std::string code;      // CCOD
  std::string ore, min;  // worked time, read only
  std::string caption;
  bool saveEnabled = true;
  bool employeeEnabled = true;
  bool boxEnabled = true;
  bool justificationEnabled() const { return entries.justified; }

private:
  void loadRecord();
  void releaseLock();

  outside::Owner owner_;
  tables::ROVU &rovu_;
  std::vector<std::string> names_;
  std::vector<VOCECOMM> jobOrders_;
  std::vector<GiustItem> giust_;
  bool lockTaken_ = false;
};

} // namespace vdz
