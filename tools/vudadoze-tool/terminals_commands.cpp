#include "tools/vudadoze-tool/terminals_commands.h"

#include "acquisition/TerminalExchange.h"
#include "acquisition/Terminals.h"
#include "platform/outside/messages.h"
#include "platform/xbase.h"

#include <iostream>

namespace vdz::tool {

int terminals(const std::vector<std::string> &args) {
  if (!args.empty())
    return 2;
  const std::vector<DEFTERM> list = GTERM();
  if (const std::string why = termIniProblem(); list.empty() && !why.empty()) {
    outside::Error(nullptr, why);
    return 1;
  }
  for (size_t i = 0; i < list.size(); ++i) {
    const DEFTERM &t = list[i];
    std::cout << i + 1;
    for (size_t f = 0; f < DEFTERM::kFields; ++f) {
      // The login is a secret: shown only as being there.
      const bool masked = f == DEFTERM::kLoginField && !t.fields[f].empty();
      std::cout << '\t' << (masked ? "***" : t.fields[f]);
    }
    std::cout << '\n';
  }
  std::cout << std::flush;
  return 0;
}

int readTerminal(const std::vector<std::string> &args) {
  if (args.size() != 2 || args[0].empty() || args[1].empty() ||
      args[0].find_first_not_of("0123456789") != std::string::npos)
    return 2;
  const std::vector<DEFTERM> list = GTERM();
  const size_t n = args[0].size() > 3 ? 0 : static_cast<size_t>(std::stoul(args[0]));
  if (n == 0 || n > list.size()) {
    outside::Error(nullptr, "Terminale " + args[0] + " non configurato");
    return 1;
  }
  const DEFTERM &term = list[n - 1];
  // FTP and serial-port terminals are not read over a socket: their login
  // (an FTP password) must not be sent to a socket either.
  if (term.kind() == "F" || Val(term.kind()) != 0) {
    outside::Error(nullptr, "Il terminale " + args[0] + " non è un terminale a socket");
    return 1;
  }
  AcquisitionFile file;
  if (!file.open(args[1])) {
    outside::Error(nullptr, "Impossibile aprire il file " + args[1]);
    return 1;
  }
  ExchangeOptions options;
  options.addInfo = [](const std::string &line) { std::cout << line << '\n' << std::flush; };
  bool outcome = true; // as at the start of an acquisition run
  const TerminalReading r = readSocketTerminal(term, file, outcome, options);
  std::cout << "NUMR=" << r.count << '\n' << "NOTA=" << r.note << '\n' << "ESITO=" << (outcome ? 1 : 0) << '\n'
            << std::flush;
  return 0;
}

} // namespace vdz::tool
