// The stamp files the program leaves in the suite folder for the suite's other
// programs: "ULTATIV.DWX" (last activity) and "LOGON.DWX" (last logon).
#pragma once

#include "platform/system.h"

#include <QDateTime>
#include <QString>

#include <string>

namespace operator_access {

// Each stamp is Windows-1252 text with CR LF after every line, dates as
// dd/mm/yy and times as hh:nn:ss with the workstation's separators. A stamp
// replaces the whole file at once: it is written to a new file in the same
// folder and renamed over the old one, so a reader sees the old stamp or the
// new one, never part of one. Failures (missing folder, file that cannot be
// written) throw std::runtime_error naming the file.

// Two lines: the date and the time of `now`.
void writeActivityStamp(const QString& suiteFolder, const QDateTime& now, platform::Separators separators);

// Four lines: the transformed upper-cased user name and `loginName`, each cut
// to 60 characters, then the date and the time of `now`.
void writeLogonStamp(const QString& suiteFolder, const std::string& transformedName, const QString& loginName,
                     const QDateTime& now, platform::Separators separators);

} // namespace operator_access
