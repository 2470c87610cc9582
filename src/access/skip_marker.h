// The marker file SaltaTab.db in the suite folder skips the login: only its
// existence counts. In the machine-wide suite folder every operator of the
// group can write, so there it counts only when root made it and only root
// can write the folder it lies in; a marker an operator planted is ignored.
#pragma once

#include <QString>

namespace operator_access {

// `suiteFolder` ends with its separator; `machineWide`: it is the suite folder
// the package makes for every operator of the group.
bool loginSkipped(const QString& suiteFolder, bool machineWide);

} // namespace operator_access
