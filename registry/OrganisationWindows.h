#pragma once
// Makes "&Commesse", "&Reparti" and "&Operatori" live: window classes
// "COMMMAIN", "REPARTI" and "OPERATORI".
namespace vdz {

void registerOrganisationWindows();

} // namespace vdz
