/*
 * Turns an errno value or a std::error_code into an Italian reason for messages. A fixed table
 * gives its own words for the common codes, and any other code falls back to a fixed Italian
 * sentence with the number and the system's text.
 */
#include "platform/reasons.h"

#include <cerrno>
#include <cstring>

namespace vdz {
namespace {

// Returns a static string for the codes it knows and nullptr for every other one, which
// systemReason takes as the sign to fall back; EMFILE and ENFILE share one text.
const char *italianReason(int err) {
  switch (err) {
  case ENOSPC: return "disco pieno";
  case EDQUOT: return "spazio su disco assegnato esaurito";
  case EACCES: return "accesso negato";
  case EPERM: return "operazione non permessa";
  case EROFS: return "disco in sola lettura";
  case ENOENT: return "file o cartella inesistente";
  case ENOTDIR: return "percorso non valido: una parte non è una cartella";
  case EISDIR: return "è una cartella";
  case EEXIST: return "il file esiste già";
  case ENOTEMPTY: return "la cartella non è vuota";
  case EBUSY: return "risorsa occupata";
  case ETXTBSY: return "file in uso";
  case EIO: return "errore di lettura o scrittura sul disco";
  case ENAMETOOLONG: return "nome troppo lungo";
  case EMFILE:
  case ENFILE: return "troppi file aperti";
  case ENOMEM: return "memoria insufficiente";
  case EXDEV: return "spostamento tra dischi diversi non possibile";
  case EFBIG: return "file troppo grande";
  case EINTR: return "operazione interrotta";
  case EAGAIN: return "risorsa temporaneamente non disponibile";
  case ENOLCK: return "blocchi non disponibili";
  case ESTALE: return "file di rete non più valido";
  case ETIMEDOUT: return "tempo scaduto";
  case ECONNREFUSED: return "connessione rifiutata";
  case ECONNRESET: return "connessione interrotta dall'altra parte";
  case EHOSTUNREACH: return "computer non raggiungibile";
  case ENETUNREACH: return "rete non raggiungibile";
  case ENETDOWN: return "rete non attiva";
  case EPIPE: return "connessione chiusa";
  case ENOEXEC: return "il file non è un programma eseguibile";
  default: return nullptr;
  }
}

} // namespace

std::string systemReason(int err) {
  if (const char *mine = italianReason(err))
    return mine;
  // For an unlisted code the result is the fixed sentence, then the number, then the strerror text
  // in parentheses.
  return "errore di sistema n. " + std::to_string(err) + " (" + std::strerror(err) + ")";
}

std::string systemReason(const std::error_code &ec) {
  // On POSIX both of these categories carry errno values, so they go through the table; any other
  // category's value could clash with an errno number, so it keeps its own message().
  if (ec.category() == std::generic_category() || ec.category() == std::system_category())
    return systemReason(ec.value());
  return "errore di sistema n. " + std::to_string(ec.value()) + " (" + ec.message() + ")";
}

} // namespace vdz
