#pragma once
// vudadoze-tool subcommands of the attendance reports and the payroll export.
#include <string>
#include <vector>

namespace vdz::tool {

// report KIND ...: one attendance report, KIND its first word.
//   report mensile MM/YYYY: the monthly summary per employee into
//     DIRPROG/tmp/PrMens.pdf; prints "PDF <path>".
//   report mensile MM/YYYY --rows: the gathered rows instead, one line per
//     employee ("RIGAMESE" and every element, TAB-separated, texts without
//     trailing blanks, absent as "~"), then one line per justification
//     item ("RIGAGIUST", key, code, description, hours).
// Exit 0 only when every file was written.
int report(const std::vector<std::string> &args);
// export MM/YYYY FOLDER: the monthly summary's copy and the payroll export
//   file into FOLDER; prints "PDF <copy>" and "ZEV <file>". A missing
//   FOLDER is made only with --yes.
int exportMonth(const std::vector<std::string> &args);

} // namespace vdz::tool
