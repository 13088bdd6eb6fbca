#pragma once
// The start-up checks the main window runs once the session is registered:
// missing tables, missing font width files of the PDF writer, and the error
// logs a previous session left behind. None of them stops the start-up.
#include "platform/outside/messages.h"

#include <functional>
#include <string>
#include <vector>

namespace vdz {

// The font width files the PDF writer reads from the program folder.
const std::vector<std::string> &fontFiles();

// Logs every table of the table list whose file, index bag or memo file is
// missing and shows one error box (owner `owner`) listing the missing table
// files.
void TESTDBF(outside::Owner owner);

// Logs every missing font width file and shows one error box listing them.
void TESTFONT(outside::Owner owner);

// When "voerror.log" of the program folder or "*.log" files of the data
// folder's "tmp" exist, offers to send them. `upload` sends the program's log
// and settings files, TRUE when all went; on success the error logs are
// erased, otherwise kept so that the offer comes again. With no upload
// service the operator is told that sending is not available here, and the
// files stay as they are.
void TESTERROR(outside::Owner owner, const std::function<bool()> &upload = {});

// The text of that warning.
inline constexpr std::string_view kUploadNotAvailable =
    "L'invio delle segnalazioni di errore non è disponibile in questa installazione.\r"
    "I file degli errori sono stati conservati.";

} // namespace vdz
