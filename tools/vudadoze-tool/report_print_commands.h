#pragma once
// vudadoze-tool subcommands of the punch, contract and badge prints. Each
// writes its PDF beside the program, the way the windows do, and prints
// "PDF <path>"; exit 1 when it was not written.
#include <string>
#include <vector>

namespace vdz::tool {

// report ingressi MM/AAAA [NOME]: the monthly punch grid of everybody or of
//   the employees whose name begins with NOME (PrIng.pdf).
int reportIngressi(const std::vector<std::string> &args);
// report presenti: today's punches not yet consumed (PrRovu.pdf).
int reportPresenti(const std::vector<std::string> &args);
// report contratti [CODCO]: every contract, or from CODCO to the end of
//   the list (PrContr.pdf).
int reportContratti(const std::vector<std::string> &args);
// report tessere [--etichetta N] [--senza-foto] NOME...: badges of the
//   named employees from label N (1 to 12) of the first sheet (PrTess.pdf).
int reportTessere(const std::vector<std::string> &args);

} // namespace vdz::tool
