// How a cached dataset's changes go to the server: when they are saved, how a
// new row takes a number another workstation took first, how a second row
// for the same thing is caught, and which rows wait for a row of another
// dataset. Given once, when the dataset is made.
#pragma once

#include <QString>
#include <QStringList>

namespace data {

class Dataset;

// SaveAfterEachChange: every post and every deletion saves at once
// (Dataset::save), and a post or deletion whose save left changes with the
// dataset raises SaveRefused. HoldUntilSaved: the changes wait in the
// dataset until it is saved.
enum class SavePolicy { HoldUntilSaved, SaveAfterEachChange };

struct SaveRules {
    SavePolicy policy = SavePolicy::HoldUntilSaved;

    // After a unique-key refusal of an insert, the new row takes the server's
    // largest number in `column` (read by `largestStatement`) plus one and is
    // sent again. None where `column` is empty.
    struct Renumbering {
        QString column;
        QString largestStatement;
    } renumbering;

    // A new row is first looked for among the server's rows by `columns` (a
    // balance by account and date): one found is put to the operator as a
    // question whose reason is `sentence`, before a second is stored. Before
    // that look, `guardStatement` (a select ... with lock, its one "?" given
    // `guardColumn`'s value) locks a row until the save commits, so that two
    // workstations adding the same row take turns. None where `columns` is empty.
    struct DuplicateLook {
        QStringList columns;
        QString sentence;
        QString guardColumn;
        QString guardStatement;
    } duplicates;

    // A row whose `field` names a row of `dataset` that is not on the server
    // yet (a balance of an account still pending, by the account's
    // `datasetField`) is not sent: it waits, pending with `sentence`, and
    // follows that row's number should it change. None where `dataset` is null.
    struct WaitFor {
        QString field;
        Dataset* dataset = nullptr;
        QString datasetField;
        QString sentence;
    } waitFor;
};

} // namespace data
