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
//   report commesse MM/YYYY [--rows]: the monthly summary per job order
//     into DIRPROG/tmp/PrMenB.pdf, or its rows ("RIGACOMM" and every
//     element, as above).
//   report totali commessa|linea|ditta|sede FROM|"" TO [--rows]: the
//     totals of a range (dates DD/MM/YYYY; an empty FROM reaches back to
//     the first record) into DIRPROG/tmp/PrSald.pdf or PrSaldC.pdf, or their
//     rows ("RIGATOT" group, hours; "RIGASEDE" key, site, name, hours).
// Exit 0 only when every file was written.
int report(const std::vector<std::string> &args);
// export MM/YYYY FOLDER: the monthly summary's copy and the payroll export
//   file into FOLDER; prints "PDF <copy>" and "ZEV <file>". A missing
//   FOLDER is made only with --yes. Exit 1 also when a day's payroll codes
//   past the sixth were left out of the file (written whole all the same;
//   the warning naming them is printed).
int exportMonth(const std::vector<std::string> &args);

} // namespace vdz::tool
