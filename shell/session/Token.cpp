#include "shell/session/Token.h"

#include "platform/fsutil.h"
#include "platform/outside/locks.h"
#include "platform/outside/messages.h"
#include "platform/profile.h"
#include "platform/xbase.h"
#include "shell/services/FileIni.h"
#include "shell/services/Globals.h"
#include "shell/services/Log.h"

#include <algorithm>
#include <functional>
#include <optional>

namespace vdz {
namespace {

// What the holder of a code is doing, as the refusal names it.
std::string_view activityOf(std::string_view code) {
  if (code == totlo::kIndexRebuild)
    return " ha avviato la manutenzione.";
  if (code == totlo::kNewYear)
    return " sta generando un nuovo anno di esercizio.";
  if (code == totlo::kBackup)
    return " sta effettuando la copia di sicurezza dei dati.";
  if (code == totlo::kAcquisition)
    return " sta effettuando l'acquisizione dati.";
  if (code == totlo::kRecalculation)
    return " sta ricalcolando le ore di presenza.";
  return ".";
}

// The token as stored, with its holder's tag when the record beside it is
// about this very value (an earlier version may have changed "TotLo" alone).
struct Held {
  std::string value;
  std::string tag;

  bool empty() const { return value.empty(); }
  std::string code() const { return Left(value, 1); }
  std::string holder() const { return SubStr(value, 2); }
  bool stale() const { return !value.empty() && !tag.empty() && outside::ownerGone(tag); }
};

Held heldFrom(const std::optional<std::string> &token, const std::optional<std::string> &own) {
  Held h{AllTrim(token.value_or(std::string())), {}};
  const std::string record = AllTrim(own.value_or(std::string()));
  const size_t blank = record.find(' ');
  if (!h.value.empty() && blank != std::string::npos && AllTrim(record.substr(blank + 1)) == h.value)
    h.tag = record.substr(0, blank);
  return h;
}

std::string ownRecord(const std::string &tag, const std::string &value) {
  return tag.empty() || value.empty() ? std::string() : tag + " " + value;
}

// What one request does with the token as it finds it. Decided once on a
// plain read and, when something is to be written, again under the file's
// lock on what is there then: only that second answer counts.
struct Decision {
  bool answer = false;
  std::optional<std::string> write;      // the new token, when it changes
  std::string own;                       // and its record
  std::optional<Held> stale;             // a token of a process that is gone, cleared
  std::string refusedBy;                 // the stored value a refusal names
  bool noTag = false;                    // this process cannot be recorded as holder
};

class Request {
public:
  explicit Request(std::string_view code) : code_(code), me_(G().NOMEOPER) {}

  Decision decide(Held held) {
    Decision d;
    if (held.stale()) {
      d.stale = held;
      d.write = std::string();
      held = Held{};
    }
    if (code_ == totlo::kRelease && !held.empty() && mine(held)) {
      d.write = std::string();
      d.answer = true;
      return d;
    }
    if (held.code() == totlo::kNewYear && mine(held)) {
      d.answer = true;
      return d;
    }
    if (held.empty()) {
      d.answer = true;
      if (Val(code_) > 1) {
        const std::optional<std::string> t = tag();
        if (!t) {
          d.noTag = true;
          d.answer = false;
          return d;
        }
        d.write = code_ + me_;
        d.own = ownRecord(*t, *d.write);
      }
      return d;
    }
    d.refusedBy = held.value;
    return d;
  }

private:
  // A recorded holder is a process; an unrecorded one is an operator.
  bool mine(const Held &h) {
    if (h.tag.empty())
      return h.holder() == me_;
    const std::optional<std::string> t = tag();
    return t && *t == h.tag;
  }

  std::optional<std::string> tag() {
    if (!tag_)
      tag_ = outside::ownerTag();
    return *tag_;
  }

  std::string code_;
  std::string me_;
  std::optional<std::optional<std::string>> tag_;
};

// The token and its record, read without waiting for the lock. nullopt when
// the file cannot be read: a token that cannot be read is not a free one.
std::optional<Held> readHeld() {
  const profile::Lookup token = profile::lookup(G().INIDATI, ini::kTotLo.section, ini::kTotLo.key);
  if (token.result == profile::Lookup::Result::Unreadable)
    return std::nullopt;
  const profile::Lookup own = profile::lookup(G().INIDATI, ini::kTotLoOwn.section, ini::kTotLoOwn.key);
  if (own.result == profile::Lookup::Result::Unreadable)
    return std::nullopt;
  const auto valueOf = [](const profile::Lookup &l) {
    return l.result == profile::Lookup::Result::Found ? std::optional(l.value) : std::nullopt;
  };
  return heldFrom(valueOf(token), valueOf(own));
}

// Decides again under the INI file's lock on what is stored now, and writes
// the change that decision makes. nullopt when the file could not be locked,
// read or written: it is then as it was.
std::optional<Decision> decideAndWrite(const std::function<Decision(const Held &)> &decide) {
  Decision d;
  const bool done = profile::update(G().INIDATI, [&](profile::Values &v) {
    d = decide(heldFrom(v.get(ini::kTotLo.section, ini::kTotLo.key),
                        v.get(ini::kTotLoOwn.section, ini::kTotLoOwn.key)));
    if (!d.write)
      return false;
    // Names of the system's own keys: never refused. No empty record is
    // added to a file that never had one.
    return v.set(ini::kTotLo.section, ini::kTotLo.key, *d.write) &&
           ((d.own.empty() && !v.get(ini::kTotLoOwn.section, ini::kTotLoOwn.key)) ||
            v.set(ini::kTotLoOwn.section, ini::kTotLoOwn.key, d.own));
  });
  if (!done)
    return std::nullopt;
  return d;
}

void logStale(const Held &h) {
  LOGG("e", "Operazione esclusiva " + h.value + " lasciata da un processo terminato: annullata");
}

// Something other than a file at the INI file's name, as a line of its
// own; empty when it is a file.
std::string notAFileLine() {
  const std::string why = profile::problem(G().INIDATI);
  return why.empty() ? why : "\r" + why + ".";
}

// A full disk is named: waiting for a colleague would not help.
void cannotRecord() {
  const std::string &ini = G().INIDATI;
  const std::string disk = fsutil::diskProblem(ini.substr(0, ini.rfind('/') + 1));
  const std::string why = fsutil::tellsOfFullDisk(disk) ? ": " + disk : std::string();
  outside::Warning(nullptr, "Impossibile registrare l'operazione esclusiva in " + ini + why + "." + notAFileLine() +
                                "\rRiprendere il lavoro più tardi.");
}

} // namespace

std::string TOTLOREFUSAL(std::string_view holder) {
  const std::string code = Left(holder, 1);
  return "L' operatore " + Upper(SubStr(holder, 2)) + std::string(activityOf(code)) + "\r" +
         "Tale operazione richiede l' utilizzo esclusivo degli archivi." + "\r" +
         "Riprendere il lavoro più tardi.";
}

bool TOTLO(std::string_view cCode) {
  if (G().INAVVIO)
    return false;

  Request request(cCode);
  const std::optional<Held> seen = readHeld();
  if (!seen) {
    LOGG("e", "Lettura non riuscita di Srv/TotLo in " + G().INIDATI);
    outside::Warning(nullptr, "Impossibile leggere l'operazione esclusiva in " + G().INIDATI + "." +
                                  notAFileLine() + "\rRiprendere il lavoro più tardi.");
    return false;
  }
  std::optional<Decision> d = request.decide(*seen);
  if (d->write) {
    d = decideAndWrite([&](const Held &h) { return request.decide(h); });
    if (!d) {
      LOGG("e", "Scrittura non riuscita di Srv/TotLo in " + G().INIDATI);
      if (cCode != totlo::kRelease)
        cannotRecord();
      return false;
    }
  }
  if (d->stale)
    logStale(*d->stale);
  if (d->noTag) {
    LOGG("e", "Operazione esclusiva non registrata: il processo non può essere riconosciuto");
    cannotRecord();
    return false;
  }
  if (!d->refusedBy.empty()) {
    outside::Warning(nullptr, TOTLOREFUSAL(d->refusedBy));
    return false;
  }
  // A token taken is read back: a write that did not stick (a share that
  // answered without storing) must not leave this process believing it holds
  // it. A freed token may already be someone else's: nothing to read back.
  if (d->write && !d->write->empty()) {
    const std::optional<Held> now = readHeld();
    if (!now || now->value != AllTrim(*d->write)) {
      LOGG("e", "Scrittura non riuscita di Srv/TotLo in " + G().INIDATI);
      cannotRecord();
      return false;
    }
  }
  return d->answer;
}

bool CLEARTOKENOF(const std::vector<std::string> &operators) {
  const auto clear = [&](const Held &h) {
    Decision d;
    d.answer = true;
    const bool theirs =
        std::find(operators.begin(), operators.end(), AllTrim(h.holder())) != operators.end();
    // A holder that is recorded and still runs keeps its token.
    if (!h.empty() && theirs && (h.tag.empty() || outside::ownerGone(h.tag)))
      d.write = std::string();
    return d;
  };
  const std::optional<Held> seen = readHeld();
  if (seen && !clear(*seen).write)
    return true;
  if (!decideAndWrite(clear)) {
    LOGG("e", "Scrittura non riuscita di Srv/TotLo in " + G().INIDATI);
    return false;
  }
  return true;
}

} // namespace vdz
