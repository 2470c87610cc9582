// The data module's creation: where the client library and the database
// lie, then the operator's workstation.
#pragma once

#include "access/operator_state.h"
#include "data/data_module.h"
#include "platform/messages.h"
#include "settings/shared_settings.h"

#include <functional>

namespace app {

// Connects the data module: the client library and the database it opens, then the operator's
// workstation (its caption through `setCaption`). Errors are raised to the caller's error report; the
// steps after a failing one do not run.
void connectDataModule(data::DataModule& dm, const settings::SharedSettings& settings,
                       operator_access::OperatorState& op, const QString& suiteFolder,
                       const QString& systemUserName, const std::function<void(const QString&)>& setCaption,
                       platform::Messages& messages);

// What the operator is told when the settings name no central server and the
// suite folder holds no database of this computer; empty otherwise. The
// program then has nothing to open: it shows this and ends.
QString missingDatabaseMessage(const settings::SharedSettings& settings, const QString& suiteFolder);

// What the operator is told when the settings name no central server and
// this computer has no database engine of its own: the program for Windows
// ships Firebird's client only. The program then shows this and ends.
QString noLocalEngineMessage(const settings::SharedSettings& settings);

// Whether Firebird's own engine lies beside `libraryFile`, in the folder
// "plugins" as a full Firebird installation has it, so that a database of
// this computer can be opened through that client library.
bool localEngineBeside(const QString& libraryFile);

} // namespace app
