#pragma once
// The job orders without their windows: the types offered, what the
// job-order form loads, its save and its closing, and the deletion from the
// job-order window. The Qt faces (JobOrdersWindow.h) show these values and
// hand the user's choices over.
#include "platform/outside/messages.h"
#include "tables/TableServer.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vdz {

inline constexpr size_t kCatWidth = 15;   // COMMESSE.CAT
inline constexpr size_t kNoteWidth = 150; // COMMESSE.NOTE

// The job-order types of a "TipoC" value: one item between every two
// commas, blanks kept; an empty value gives none, a comma at the very end
// adds none. A type longer than CAT is cut to fit, with a log line.
std::vector<std::string> splitJobOrderTypes(std::string_view value);
// The same for the shared rovu.ini's "Preferenze"/"TipoC", read whole.
std::vector<std::string> jobOrderTypes();

class JobOrderForm {
public:
  // `mode` "P" a new job order (appended by the save), "M" the server's
  // current one, locked here (Salva and the closing disabled, silently, when
  // another operator holds it). `tabState` is the list's tab, "R" or "V".
  JobOrderForm(outside::Owner owner, tables::COMMESSE &server, std::string mode, std::string tabState);
  ~JobOrderForm();
  JobOrderForm(const JobOrderForm &) = delete;
  JobOrderForm &operator=(const JobOrderForm &) = delete;

  // The items of the three lists, sorted as they show; a stored value no
  // longer listed is among them, so that it shows and is saved unchanged.
  std::vector<std::string> lines, sites, types;

  // Salva: TRUE when saved (the form closes; the server stands on the row
  // saved). A refusal or a failed write is told in an Error over the form,
  // nothing is written and the form stays as typed.
  [[nodiscard]] bool SALVA();
  // Chiusura commessa: state "V", delivery today. TRUE when written.
  [[nodiscard]] bool GESTIONE();
  // Abbandona: releases the lock the form took, and only that one.
  void ABBANDONA();

  std::string caption;
  std::string state; // "R" or "V": the state label's
  std::string number, description, line, type, site;
  std::string start, delivery; // dd/mm/yy, blank for no date
  std::string notes;
  bool saveEnabled = true;
  bool closeEnabled = true;
  bool fixedEnabled = true; // number, description, start: stored only when created

private:
  [[nodiscard]] std::string numberRefusal(std::string &padded);
  [[nodiscard]] std::string write(const std::string &padded, const Date &startDate, const Date &deliveryDate);
  void releaseLock();

  outside::Owner owner_;
  tables::COMMESSE &server_;
  std::string mode_;
  uint32_t record_ = 0;
  bool lockTaken_ = false;
};

// Elimina of the job-order window, on the server's current row: the lock,
// the question chosen by its state, the deletion; the server then stands on
// the row before (the first one when it was first). TRUE when deleted.
[[nodiscard]] bool COMMMAIN_ELIMINA(outside::Owner owner, tables::COMMESSE &server);

} // namespace vdz
