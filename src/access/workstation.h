// The operator's workstation: the ESTACOES row of the operating-system user
// who runs the program.
#pragma once

#include "access/operator_state.h"
#include "data/data_module.h"
#include "platform/messages.h"

#include <QString>

#include <functional>

namespace operator_access {

// Shown by the data module's start-up whenever the allocation answers empty.
inline const QString kInUseMessage =
    "(1) Todas as áreas de trabalho para montagem de pedidos já estão em uso no momento";

// Finds the workstation of `systemUserName` (the logon name as the system
// gives it) through dm.workstations, once per run.
//
// Sets op.logonName (the name cut to 60 characters) before it reads the
// table. When the user's row is found: op.stationCode gets its ESTACAO cut to
// two characters, `setCaption` receives the main window's title naming user
// and station, and the row's DATBASNAM is answered (it may be empty). When no
// row is found: op.stationCode stays empty, the caption is not touched, the
// detailed message goes to `messages` and the answer is empty.
//
// The row is marked in use (EMUSO, ATCAIXA) in the dataset only: Estacoes
// sends nothing, and closing it at the end discards the mark, so the
// database keeps the row as it was.
//
// A table that cannot be read (server unreachable) raises; op.logonName is
// set by then, op.stationCode is empty and the caption untouched.
QString allocateWorkstation(data::DataModule& dm, OperatorState& op, const QString& systemUserName,
                            const std::function<void(const QString&)>& setCaption,
                            platform::Messages& messages);

} // namespace operator_access
