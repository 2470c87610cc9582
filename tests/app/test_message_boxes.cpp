// Every kind of failure as the operator's box shows it, on the real dialogs:
// the text and the buttons in Portuguese only; the server's, the platform's
// and Qt's English only in the details and on standard error.
#include "app/dialog_messages.h"
#include "data/error_text.h"
#include "data/save_result.h"
#include "fbtest.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <new>

namespace {

// What a box showed before it was closed.
struct Seen {
    // detailsShown is what the box's own text area held once the details were opened, which can
    // differ from the detailed text it was given.
    QString text, details, detailsShown;
    // Button texts with their mnemonic ampersands removed; the details toggle is listed twice,
    // with its text before the click and again after it.
    QStringList buttons;
    QString stderrText;
};

// Shows `message` (or asks it) through the program's messages, reads the box
// on screen, opens its details and closes it.
Seen throughABox(const QString& message, bool question, const QString& screenshot = {}) {
    Seen seen;
    QTimer poll;
    // Each tick runs inside the modal box's own event loop; ticks before the box is up, or while
    // it is hidden, return without doing anything.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        // Stopped first, so a later tick cannot read the same box again while it is closing.
        poll.stop();
        seen.text = box->text();
        seen.details = box->detailedText();
        QAbstractButton* more = nullptr; // Qt's own button that shows the details
        for (QAbstractButton* b : box->buttons()) {
            seen.buttons << b->text().remove('&');
            // If several buttons had the action role, the last one would be taken as the toggle.
            if (box->buttonRole(b) == QMessageBox::ActionRole) more = b;
        }
        if (more) {
            more->click(); // opened: the toggle now offers to hide them
            seen.buttons << more->text().remove('&');
            // Lets the box lay out the opened details before it is grabbed and its text area is
            // looked up.
            QApplication::processEvents();
            if (!screenshot.isEmpty()) box->grab().save(screenshot);
            if (auto* area = box->findChild<QTextEdit*>()) seen.detailsShown = area->toPlainText();
        }
        // Falls back to done(0) if rejecting left the box on screen.
        box->reject();
        if (box->isVisible()) box->done(0);
    });
    // Started before the box exists, so the first tick after it shows finds it within about 10 ms.
    poll.start(10);

    // Standard error is read back from a file while the box is shown.
    QTemporaryFile err;
    err.open();
    // Flushed before the redirection, so output buffered earlier does not land in the file.
    std::fflush(stderr);
    // The original standard error is kept so it can be put back after the box.
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(err.handle(), STDERR_FILENO);
    app::DialogMessages messages;
    if (question)
        messages.ask(message);
    else
        messages.show(message);
    // Flushed again, so everything the message wrote reaches the file before standard error is
    // restored.
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    // The file's position is at its end after the writes; reading starts again from the beginning.
    err.seek(0);
    seen.stderrText = QString::fromUtf8(err.readAll());
    return seen;
}

// Runs f and turns a std::exception into the dataset's failure text. If f does not throw, the
// result is empty, which the test's check on the message then rejects.
QString failureOf(const data::Dataset& ds, const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return data::failureText(ds, e);
    }
    return {};
}

// English words of a text, as a reader tells them from the Portuguese: words
// of three letters or more that are not names in capitals.
QStringList englishWords(const QString& english) {
    QStringList out;
    // For example, "Field 'CODIGOFP' must have a value" gives field, must, have, value: CODIGOFP
    // is all capitals, and "a" is too short.
    static const QRegularExpression word("[A-Za-z]{3,}");
    for (auto it = word.globalMatch(english); it.hasNext();) {
        const QString w = it.next().captured();
        // Words in capitals are skipped, because such names may appear in the Portuguese text too.
        if (w != w.toUpper()) out << w.toLower();
    }
    return out;
}

QStringList wordsOf(const QString& text) {
    QStringList out;
    // Unicode properties keep accented words such as "não" whole, so they are not split into ASCII
    // fragments.
    static const QRegularExpression word("\\w+", QRegularExpression::UseUnicodePropertiesOption);
    for (auto it = word.globalMatch(text); it.hasNext();)
        out << it.next().captured().toLower();
    return out;
}

} // namespace

class TestMessageBoxes : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

    // Each case gets its own fresh database file in the test's temporary folder; the script runs
    // only when one is given.
    QString database(const QString& name, const QString& sql = {}) {
        const QString path = tftest::freshDatabase(dir.path(), name + ".fdb");
        if (!sql.isEmpty()) {
            // The connection lives only inside this block, so it is closed before the path is
            // returned.
            fb::Connection con(tftest::client(), tftest::params(path));
            tftest::runScript(con, sql);
        }
        return path;
    }

  private slots:
    void initTestCase() {
        // Qt's own texts (the details button among them) come from its Brazilian Portuguese translations.
        QVERIFY2(app::installQtTranslations(), "qtbase_pt_BR.qm not found (package qt6-translations-l10n)");
    }

    void portugueseInTheBoxEnglishInTheDetails_data() {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("english"); // what the box keeps to its details; empty: none
        // The first column picks the branch in the test below; the second is the English that must
        // stay in the details and reach standard error.
        QTest::newRow("delete of a referenced row") << "referenced"
                                                    << "violation of FOREIGN KEY constraint";
        QTest::newRow("duplicate key") << "duplicate"
                                       << "violation of PRIMARY or UNIQUE KEY constraint";
        QTest::newRow("missing table") << "no table"
                                       << "Table unknown";
        QTest::newRow("stopped server") << "stopped"
                                        << "Unable to complete network request to host";
        QTest::newRow("row changed elsewhere") << "record changed"
                                               << "Record not found or changed by another user";
        QTest::newRow("re-read with refused changes") << "must apply"
                                                      << "Must apply updates before refreshing data";
        QTest::newRow("required column") << "required"
                                         << "Field 'CODIGOFP' must have a value";
        QTest::newRow("letters in an integer") << "integer"
                                               << "'três' is not a valid integer value";
        QTest::newRow("delete question") << "question"
                                         << "Delete record?";
        QTest::newRow("unexpected failure") << "unexpected"
                                            << "std::bad_alloc";
        // The one row with no English: its box must have no details and no details button.
        QTest::newRow("amount typed with the point") << "amount"
                                                     << "";
    }
    void portugueseInTheBoxEnglishInTheDetails() {
        QFETCH(QString, failure);
        QFETCH(QString, english);
        QString message;
        bool question = false;
        if (failure == "referenced") {
            // The referencing row goes in before the foreign key is added, so removing account 4
            // violates it.
            tftest::Module m(database("referenced",
                                      "insert into CONTAS (CODIGOCTA, NUMCONTA) values (4, '4521-0');"
                                      "insert into CONTAPAD (CODIGOCONTA) values (4);"
                                      "alter table CONTAPAD add constraint FK_CONTAPAD_CONTA foreign key "
                                      "(CODIGOCONTA) references CONTAS (CODIGOCTA)"));
            m.dm.accounts.open();
            message = failureOf(m.dm.accounts, [&] { m.dm.accounts.remove(); });
        } else if (failure == "duplicate") {
            // Moving to the last row (7) and setting it to 3 makes post hit the existing key.
            tftest::Module m(database("duplicate", "insert into FORMASPG (CODIGOFP) values (3);"
                                                   "insert into FORMASPG (CODIGOFP) values (7)"));
            data::Dataset& fp = m.dm.paymentConditions;
            fp.open();
            fp.last();
            fp.edit();
            fp.setValue("CODIGOFP", 3);
            message = failureOf(fp, [&] { fp.post(); });
        } else if (failure == "no table") {
            // With FORMAPAD dropped, opening the payment defaults fails with an unknown table.
            tftest::Module m(database("no_table", "drop table FORMAPAD"));
            message = failureOf(m.dm.paymentDefaults, [&] { m.dm.paymentDefaults.open(); });
        } else if (failure == "stopped") {
            tftest::Module m(
                QString("127.0.0.1/%1:C:\\trivanel\\dados\\trivanel.bd").arg(tftest::unusedPort()));
            message = failureOf(m.dm.paymentConditions, [&] { m.dm.paymentConditions.open(); });
        } else if (failure == "record changed") {
            // These cases build the message directly from the data layer's texts, with no
            // database.
            message = data::errorText(data::recordChanged());
        } else if (failure == "must apply") {
            message = data::errorText(data::SaveRefused(data::SaveResult{}));
        } else if (failure == "required") {
            message = data::errorText(data::requiredField("CODIGOFP"));
        } else if (failure == "integer") {
            message = data::notAnInteger("três");
        } else if (failure == "question") {
            message = data::deleteRecordQuestion();
            question = true;
        } else if (failure == "unexpected") {
            message = data::errorText(std::bad_alloc());
        } else if (failure == "amount") {
            tftest::Module m(database("amount"));
            m.dm.balances.open();
            m.dm.balances.insert(data::Dataset::Place::AtEnd);
            // The amount typed with a point is meant to fail in Portuguese only, leaving nothing
            // in English.
            message = failureOf(m.dm.balances, [&] { m.dm.balances.setText("SALDOINICIAL", "1.5"); });
        }
        // Guards against a branch whose action did not fail, or a failure key that matched no
        // branch.
        QVERIFY(!message.isEmpty());

        const QString shot = qEnvironmentVariable("TF_SCREENSHOT_DIR");
        const Seen seen = throughABox(
            message, question,
            shot.isEmpty() || failure != "referenced" ? QString() : shot + "/message-details.png");
        qInfo("box: %s | details: %s | buttons: %s", qPrintable(seen.text), qPrintable(seen.details),
              qPrintable(seen.buttons.join(", ")));
        QVERIFY(!seen.text.trimmed().isEmpty());
        // Nothing of the English reaches the box's text or its buttons.
        const QStringList inBox = wordsOf(seen.text) + wordsOf(seen.buttons.join(' '));
        // Words from the details count as English even when the row's English column does not name
        // them.
        QStringList englishInBox = englishWords(english + " " + seen.details);
        // Qt's English texts for its standard buttons and titles, which the translations installed
        // at start-up must replace.
        englishInBox += {"show", "hide", "details", "yes", "cancel", "close", "error"};
        for (const QString& w : englishInBox)
            QVERIFY2(!inBox.contains(w),
                     qPrintable(QString("\"%1\" in: %2 / %3").arg(w, seen.text, seen.buttons.join(", "))));
        if (english.isEmpty()) {
            QCOMPARE(seen.details, QString());
            // With no details, Qt adds no details toggle, so "detalhes" must not appear among the
            // buttons.
            QVERIFY(!seen.buttons.join(' ').contains("detalhes"));
        } else {
            // The details hold it, behind Qt's own button in Portuguese.
            QVERIFY2(seen.details.contains(english), qPrintable(seen.details));
            QVERIFY2(seen.detailsShown.contains(english), qPrintable(seen.detailsShown));
            // The toggle's text as read before the click; it is the translation of Qt's "Show
            // Details...".
            QVERIFY2(seen.buttons.contains("Mostrar detalhes..."), qPrintable(seen.buttons.join(", ")));
        }
        // Standard error keeps the whole message for support, on one line.
        QVERIFY2(seen.stderrText.contains(english), qPrintable(seen.stderrText));
        // Only the box text's first line is checked, since standard error holds the message on one
        // line.
        QVERIFY2(seen.stderrText.contains(seen.text.section('\n', 0, 0)), qPrintable(seen.stderrText));
    }
};

// QTEST_MAIN also creates the QApplication that the real dialogs and the polling timer need.
QTEST_MAIN(TestMessageBoxes)
#include "test_message_boxes.moc"
