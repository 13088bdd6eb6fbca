/*
 * Runs the presform command: reads an optional list of scripted answers, checks the mode and the
 * date, opens ROVU and, in M mode, moves to the chosen record. It then builds a PresForm and
 * applies each key=value choice, in command-line order, through the form's own methods, and
 * finally presses SALVA. ScriptedAnswers is installed before the form is built, so questions asked
 * while the form loads also take their answers from the script. It is declared before the form, so
 * the form is destroyed first and the previous message sink is restored afterwards.
 */
#include "tools/vudadoze-tool/attendance_commands.h"

#include "attendance/PresForm.h"
#include "platform/outside/messages.h"
#include "platform/xbase.h"
#include "registry/JobOrders.h"
#include "shell/services/Globals.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <string_view>

namespace vdz::tool {
namespace {

// Answers the questions from a list first, then as the tool's sink does.
class ScriptedAnswers : public outside::MessageSink {
public:
  // The current sink is saved before this one replaces it, and the destructor puts it back, so
  // instances must nest like scopes; copying is deleted because two copies would each restore the
  // sink.
  explicit ScriptedAnswers(std::deque<bool> answers) : next_(outside::messages()), answers_(std::move(answers)) {
    outside::setMessages(this);
  }
  ~ScriptedAnswers() override { outside::setMessages(&next_); }
  ScriptedAnswers(const ScriptedAnswers &) = delete;
  ScriptedAnswers &operator=(const ScriptedAnswers &) = delete;
  void Warning(outside::Owner owner, std::string_view text) override { next_.Warning(owner, text); }
  void Error(outside::Owner owner, std::string_view text) override { next_.Error(owner, text); }
  // Once the list runs out, every later question goes to the saved sink, which answers it as the
  // tool's --yes/--no say.
  bool Conferma(outside::Owner owner, std::string_view text) override {
    if (answers_.empty())
      return next_.Conferma(owner, text);
    // Printed as the tool prints every question; the answer is the script's.
    next_.Warning(owner, text);
    const bool yes = answers_.front();
    answers_.pop_front();
    return yes;
  }

private:
  outside::MessageSink &next_;
  std::deque<bool> answers_;
};

// What the digits-only edits take: digits, at most two.
std::string typedDigits(std::string_view text) {
  std::string out;
  for (char c : text)
    if (std::isdigit(static_cast<unsigned char>(c)) && out.size() < 2)
      out += c;
  return out;
}

// The refusal is shown through the message sink, which prints it and flags an error, and the
// command ends with status 1.
int refuse(const std::string &text) {
  outside::Error(nullptr, text);
  return 1;
}

} // namespace

int presform(const std::vector<std::string> &given) {
  std::vector<std::string> args = given;
  std::deque<bool> answers;
  // --answers counts only as the first two arguments. Letters are upper-cased, and both Y and S
  // mean yes, so "ynS" gives yes, no, yes; any other character is wrong use.
  if (args.size() >= 2 && args[0] == "--answers") {
    for (char c : Upper(args[1])) {
      if (c != 'Y' && c != 'N' && c != 'S')
        return 2;
      answers.push_back(c != 'N');
    }
    // The answer pair is removed so that args[0] is the mode and args[1] is the date.
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.size() < 2 || (args[0] != "P" && args[0] != "M"))
    return 2;
  const Date day = Date::fromText(args[1]);
  if (day.empty())
    return refuse("Data non valida: " + args[1] + " (gg/mm/aaaa)");

  tables::ROVU rovu(tableFolders());
  if (!rovu.isOpen())
    return refuse("Archivio ROVU non disponibile: " + rovu.openError());
  std::string record;
  // record= is read before the form exists because M mode must be positioned on the row first; if
  // it is given twice, the last one counts.
  for (size_t i = 2; i < args.size(); ++i)
    if (args[i].rfind("record=", 0) == 0)
      record = args[i].substr(7);
  if (args[0] == "M") {
    // atol gives 0 for text that is not a number, so "record=abc" or a missing record= is refused
    // as a record that does not exist.
    const long n = std::atol(record.c_str());
    if (n <= 0 || !rovu.goTo(uint32_t(n)) || rovu.eof())
      return refuse("Presenza " + record + " inesistente");
  }

  ScriptedAnswers scripted(std::move(answers));
  PresForm form(nullptr, rovu, args[0], BOXCOMMAP(), day);
  // Both sides are trimmed, so a space-padded name from the list matches the plain name typed on
  // the command line.
  auto same = [](std::string_view a, std::string_view b) { return AllTrim(a) == AllTrim(b); };
  for (size_t i = 2; i < args.size(); ++i) {
    const std::string &a = args[i];
    const size_t eq = a.find('=');
    // An argument without '=' has an empty value, as with "nogiust".
    const std::string key = eq == std::string::npos ? a : a.substr(0, eq);
    const std::string value = eq == std::string::npos ? std::string() : a.substr(eq + 1);
    if (key == "record") {
      continue;
    } else if (key == "nome") {
      const auto &names = form.employeeNames();
      // The name must match a listed employee before the list's enabled state is checked, so an
      // unknown name is reported even when the list is disabled.
      const auto it = std::find_if(names.begin(), names.end(), [&](const std::string &n) { return same(n, value); });
      if (it == names.end())
        return refuse("Addetto non in elenco: " + value);
      if (!form.employeeEnabled)
        return refuse("Elenco addetti disabilitato");
      form.chooseEmployee(*it);
    } else if (key == "comm") {
      const auto &orders = form.jobOrders();
      // A job order is found by its nprot, but the form is given its description.
      const auto it = std::find_if(orders.begin(), orders.end(), [&](const VOCECOMM &v) { return same(v.nprot, value); });
      if (it == orders.end())
        return refuse("Commessa non in elenco: " + value);
      form.chooseJobOrder(it->descriz);
    } else if (key == "sede") {
      form.entries.cant = value;
    } else if (key == "ore") {
      // Hours and minutes are cut to at most two digits, the same way typedDigits cuts them.
      form.entries.hours = typedDigits(value);
    } else if (key == "min") {
      form.entries.minutes = typedDigits(value);
    } else if (key == "giust") {
      // An empty value only ticks the justification box; a non-empty one must also match a listed
      // code.
      if (!form.boxEnabled)
        return refuse("Giustificativo non ammesso su questa presenza");
      form.setJustified(true);
      if (!AllTrim(value).empty()) {
        const auto &items = form.justifications();
        const auto it = std::find_if(items.begin(), items.end(), [&](const GiustItem &g) { return same(g.code, value); });
        if (it == items.end())
          return refuse("Giustificativo non in elenco: " + value);
        form.chooseJustification(*it);
      }
    } else if (key == "nogiust") {
      form.setJustified(false);
    } else if (key == "dal" || key == "al") {
      // The period dates are accepted only after a giust= has set justified, so giust= must come
      // before dal= and al= on the command line.
      if (!form.entries.justified)
        return refuse("Date del periodo disabilitate: indicare giust=");
      (key == "dal" ? form.entries.fromDate : form.entries.toDate) = value;
    } else {
      // An unknown key is wrong use: the command returns 2 before anything is saved.
      return 2;
    }
  }
  // When Save is disabled, SALVA is never called and the result is 1.
  if (!form.saveEnabled)
    return 1;
  return form.SALVA() ? 0 : 1;
}

} // namespace vdz::tool
