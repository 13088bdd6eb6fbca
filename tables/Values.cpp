#include "tables/Values.h"

#include "platform/xbase.h"

namespace vdz::tables {

std::string padNprot(std::string_view number) { return PadL(AllTrim(number), 10); }

bool isReservedNprot(std::string_view number) { return Left(LTrim(number), 2) == "00"; }

std::string keyOpenJobOrder(std::string_view number) { return "R" + padNprot(number); }

std::string rovuComm(std::string_view number) {
  return AllTrim(number).empty() ? std::string(12, ' ') : PadR(padNprot(number), 12);
}

std::string padCodco(int code) { return PadL(std::to_string(code), 2); }

std::string padCodco(std::string_view code) { return PadL(AllTrim(code), 2); }

std::string padCaas(std::string_view code) { return PadL(AllTrim(code), 4); }

std::string padCodu(long number) { return PadL(std::to_string(number), 4, '0'); }

std::string padOperCod(std::string_view code) { return PadL(RTrim(code), 2); }

std::string padMatr(std::string_view number) { return PadL(AllTrim(number), 9); }

std::string employeeName(std::string_view surname, std::string_view firstName) {
  return Left(AllTrim(surname) + " " + AllTrim(firstName), 35);
}

std::string badgeCode(std::string_view code) { return LTrim(code); }

std::string exactKey(std::string_view value, size_t width) { return PadR(value, width); }

std::string keyPunchCodata(std::string_view badge, const Date &day, std::string_view time) {
  return PadR(badge, 10) + day.dtos() + std::string(time);
}

std::string keyRovuDnome(const Date &day, std::string_view name, std::string_view comm) {
  return day.dtos() + PadR(name, 35) + std::string(comm);
}

} // namespace vdz::tables
