/*
 * Decides whether the login panel is skipped by the SaltaTab.db marker; outside the machine-wide
 * folder, and on Windows, the marker's existence alone decides.
 */
#include "skip_marker.h"

#include <QFile>
#include <QFileInfo>

#include <cstdio>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace operator_access {

bool loginSkipped(const QString& suiteFolder, bool machineWide) {
    const QString marker = suiteFolder + "SaltaTab.db";
    if (!machineWide) return QFileInfo::exists(marker);
#ifdef _WIN32
    return QFileInfo::exists(marker);
#else
    struct stat file {};
    // lstat does not follow a link, so a linked marker is judged by the link's own owner; a
    // missing marker answers false without a message.
    if (::lstat(QFile::encodeName(marker).constData(), &file) != 0) return false;
    struct stat folder {};
    const bool rootsAlone = ::stat(QFile::encodeName(suiteFolder).constData(), &folder) == 0 &&
                            folder.st_uid == 0 && (folder.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    if (file.st_uid == 0 && rootsAlone) return true;
    std::fprintf(stderr,
                 "%s: ignorado; o login só é dispensado por um arquivo do root numa pasta que só o root "
                 "pode alterar.\n",
                 QFile::encodeName(marker).constData());
    return false;
#endif
}

} // namespace operator_access
