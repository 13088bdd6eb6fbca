#pragma once
// The departments without their windows: what the department form loads,
// its save, and the deletion from the department list. The Qt faces
// (DepartmentsWindow.h) show these values and hand the user's choices over.
#include "platform/outside/messages.h"
#include "tables/TableServer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vdz {

inline constexpr size_t kDepartmentWidth = 25; // REP.REP

class DepartmentForm {
public:
  // Mode "S" a new department (appended by the save), "M" the server's
  // current one, whose record is locked here; when another operator holds
  // it, Salva is disabled and nothing is said.
  DepartmentForm(outside::Owner owner, tables::REP &server, std::string mode);
  ~DepartmentForm();
  DepartmentForm(const DepartmentForm &) = delete;
  DepartmentForm &operator=(const DepartmentForm &) = delete;

  // The heads offered: employees whose operator is a department head,
  // trimmed, sorted as the list shows them.
  const std::vector<std::string> &heads() const { return heads_; }

  // Salva: TRUE when saved (the form then closes); a refusal or a failed
  // write is told in an Error over the form and nothing is written.
  [[nodiscard]] bool SALVA();
  // Abbandona: releases the lock the form took, and only that one.
  void ABBANDONA();

  std::string caption;
  std::string name; // CREP, as typed
  std::string head; // CBCAPO's text
  bool saveEnabled = true;
  bool nameEnabled = true;

private:
  [[nodiscard]] std::string write();
  void releaseLock();

  outside::Owner owner_;
  tables::REP &server_;
  std::string mode_;
  std::vector<std::string> heads_;
  uint32_t record_ = 0;
  bool lockTaken_ = false;
};

// Elimina of the department list: the question (longer when employees
// belong to the department), the lock, the deletion. TRUE when deleted.
[[nodiscard]] bool REPARTI_ELIMINA(outside::Owner list, tables::REP &server);

} // namespace vdz
