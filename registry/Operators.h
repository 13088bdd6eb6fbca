#pragma once
// The operators of the program without their windows: what the operator
// form loads, its checks and save, and the deletion from the operator list.
// The Qt faces (OperatorForm.h, OperatorsWindow.h) show these values and
// hand the user's choices over.
//
// Passwords are never kept beyond the save that hashes them, never shown and
// never read back: PSW holds only the salted hash of Password.h.
#include "platform/outside/messages.h"
#include "tables/TableServer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vdz {

// The rights offered by the form and the letters they stand for.
inline constexpr const char *kRightManager = "Manager";
inline constexpr const char *kRightHead = "Caporeparto";
inline constexpr const char *kRepeatLabel = "Ripetere la password :";

// Where the form puts the focus after a refused save.
enum class OperatorField { None, Name, Code, Password };

class OperatorForm {
public:
  // Loads the form on `server`: mode "S" a new operator (appended by the
  // save), "M" the server's current operator, whose record is locked here;
  // when another operator holds it, Salva is disabled and nothing is said.
  OperatorForm(outside::Owner owner, tables::OPER &server, std::string mode);
  // Gives back the lock the form took, when it still holds one.
  ~OperatorForm();
  OperatorForm(const OperatorForm &) = delete;
  OperatorForm &operator=(const OperatorForm &) = delete;

  const std::string &mode() const { return mode_; }
  // The rights in the order the list shows them.
  static const std::vector<std::string> &rights();

  // Salva: the checks in their order, only the last refusal shown (Error
  // over the form); then the row written as one change. TRUE when saved:
  // the server then stands on the operator saved and the lock is released.
  [[nodiscard]] bool SALVA();
  // Abbandona: releases the lock the form took, and only that one.
  void ABBANDONA();

  // What the controls show, and what the user typed.
  std::string caption;
  std::string name;     // COPERATORE
  std::string code;     // CCOD
  std::string password; // CPSW
  std::string repeat;   // C2PSW
  std::string right;    // CBDIRITTI: kRightManager or kRightHead
  std::string repeatLabel;
  bool saveEnabled = true;
  bool nameEnabled = true; // name and code: only for a new operator
  OperatorField focus = OperatorField::None;

private:
  [[nodiscard]] std::string refusal();
  [[nodiscard]] std::string write();
  void releaseLock();

  outside::Owner owner_;
  tables::OPER &server_;
  std::string mode_;
  uint32_t record_ = 0; // mode "M": the operator the form opened on
  bool lockTaken_ = false;
};

// Cancella operatore: asks, locks the operator, unlinks the employee that
// names it (asking again), deletes the operator. Held records are told with
// their holder and change nothing; every lock this takes is given back on
// every road. Questions go over `shell`, the other messages over `list`.
// TRUE when the operator was deleted.
[[nodiscard]] bool OPERATORI_ELIMINA(outside::Owner shell, outside::Owner list, tables::OPER &server);

} // namespace vdz
