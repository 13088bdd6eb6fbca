// The system's reasons for a failure said in Italian: the common ones in
// words of their own, any other after an Italian sentence with its number.
#include "platform/reasons.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

using namespace vdz;

TEST(SystemReason, CommonReasonsInItalianOthersAfterAnItalianSentence) {
  struct Case {
    int err;
    const char *said;
  };
  for (const Case &c : {Case{ENOSPC, "disco pieno"}, Case{EACCES, "accesso negato"},
                        Case{ENOENT, "file o cartella inesistente"}, Case{EROFS, "disco in sola lettura"},
                        Case{ECONNREFUSED, "connessione rifiutata"}, Case{EHOSTUNREACH, "computer non raggiungibile"}})
    EXPECT_EQ(systemReason(c.err), c.said) << c.err;
  EXPECT_EQ(systemReason(EPROTO), "errore di sistema n. " + std::to_string(EPROTO) + " (" + std::strerror(EPROTO) + ")");
  EXPECT_EQ(systemReason(std::make_error_code(std::errc::no_space_on_device)), "disco pieno");
  EXPECT_EQ(systemReason(std::error_code(ENOSPC, std::system_category())), "disco pieno");
}
