#pragma once
// How values are written into the table fields and how the keys that look
// rows up are built. Every writer and reader uses these, so a code is padded
// the same way wherever it is stored or sought.
#include "platform/date.h"

#include <string>
#include <string_view>

namespace vdz::tables {

// Job-order number (COMMESSE.NPROT, MOPERS.COMM): trimmed, right-aligned in 10.
std::string padNprot(std::string_view number);
// A number whose first two characters after the leading blanks are "00" is
// reserved: punches carry special-exit codes that way.
bool isReservedNprot(std::string_view number);
// Key of an open job order on order SPROT: "R" + the padded number.
std::string keyOpenJobOrder(std::string_view number);
// ROVU.COMM holds the 10-character number followed by two blanks.
std::string rovuComm(std::string_view number);

// Contract code (CONTR.CODCO, RIT.CODCO, MACCOP.CODCO): a number 1..99
// right-aligned in 2.
std::string padCodco(int code);
std::string padCodco(std::string_view code);
// Justification code (CAAS.CAAS): right-aligned in 4.
std::string padCaas(std::string_view code);
// Special-exit code (APART.CODU, MOPERS.TMOV): the number left-padded with "0" to 4.
std::string padCodu(long number);
// Operator code (OPER.COD): trailing blanks removed, right-aligned in 2.
std::string padOperCod(std::string_view code);
// Payroll register number (MACCOP.MATR): trimmed, right-aligned in 9.
std::string padMatr(std::string_view number);

// Employee name (MACCOP.NOME): surname and first name trimmed, joined by one
// blank, cut to 35.
std::string employeeName(std::string_view surname, std::string_view firstName);
// Badge code as stored (MACCOP.COD): leading blanks removed.
std::string badgeCode(std::string_view code);
// A badge code, name or other padded text sought whole: padded to the field
// width, so that a shorter value cannot match another row by prefix.
std::string exactKey(std::string_view value, size_t width);

// Supplement rows of the attendance table carry this justification type.
inline constexpr const char *kTgasSupplement = " 3";

// Keys of the orders that callers build most.
std::string keyPunchCodata(std::string_view badge, const Date &day, std::string_view time);
std::string keyRovuDnome(const Date &day, std::string_view name, std::string_view comm);

} // namespace vdz::tables
