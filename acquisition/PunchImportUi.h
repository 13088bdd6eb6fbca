#pragma once
// The menu command "da &File": the operator picks a punch text file, the
// import runs, and what it has to say is shown in a warning box.
#include <functional>
#include <string>

namespace vdz::ui {

// Shows the open-file dialog (no owner, the ".txt" files of the current
// folder) and answers the chosen path, or "" when it was cancelled.
std::string choosePunchFile();

// Replaces the dialog (tests); an empty function restores it.
void setPunchFileChooser(std::function<std::string()> chooser);

// The command: choose, import, show the result when there is one. A
// cancelled choice still runs the import, which journals the missing file.
void importPunchFileCommand();

// Registers the window class "IMPOTIMB" that the main window's "da &File"
// asks for.
void registerImportWindows();

} // namespace vdz::ui
