// What the server has not taken when the program closes: the report the exit
// question shows, and the file that keeps those changes when nobody is there
// to answer (a logout, a shutdown). The window collects the failures and asks;
// this unit decides what the question and the file say and where the file goes.
#pragma once

#include "data/dataset.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <exception>

namespace app {

struct KeptFile {
    QString path; // empty when no file could be written
    QString note; // for the operator and standard error: where the changes are, or that they are nowhere
};

// Writes `bytes` into a new file "<stem>.txt" in the suite folder, or, when
// that folder takes no file from this user, in the operator's own data folder
// (`ownFolder`, or platform::ownDataFolder() when empty). A name already
// there, whatever it is, is left alone: the next free "<stem> (n).txt" is taken.
KeptFile keepUnsavedFile(const QString& suiteFolder, const QString& stem, const QByteArray& bytes,
                         const QString& ownFolder = {});

// The sections whose save failed at the close, in the order they were saved.
class UnsavedChanges {
  public:
    // `ds` raised `e` when it was saved, or its save left changes with it
    // (`saved`); `what` names its record for the operator ("a conta"). Read
    // from `ds` now: it may be closed afterwards.
    void add(const data::Dataset& ds, const QString& what, const std::exception& e);
    void add(const data::Dataset& ds, const QString& what, const data::SaveResult& saved);
    bool empty() const { return failures_.isEmpty(); }

    // The exit question: every failure with its reason and what stays unsaved.
    QString question() const;

    // Keeps the report in a new file "ALTERACOES NAO GRAVADAS <when>.txt" of
    // the suite folder (see keepUnsavedFile), in Windows-1252 with CR LF lines,
    // or in UTF-8 when a server's reason has characters that code lacks.
    // Nothing is written when no section holds anything unsaved.
    KeptFile keep(const QString& suiteFolder, const QDateTime& when, const QString& ownFolder = {}) const;
    // The report itself on standard error: the last place left when no file could be written.
    void printToStandardError() const;

  private:
    // `failure`: the text of the failure with the changes' reasons; `reason`: its first words alone.
    void add(const data::Dataset& ds, const QString& what, const QString& failure, const QString& reason);
    QStringList reports() const;

    QStringList failures_; // for the question
    QStringList reports_;  // for the file; empty ones are left out
};

} // namespace app
