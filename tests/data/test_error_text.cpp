// Real failures of Firebird, embedded and on the test server, as the operator
// reads them: a sentence in Portuguese naming what failed, and on the lines
// under it the server's own words.
#include "data/data_module.h"
#include "fbtest.h"
#include "platform/messages.h"
#include "row_tries.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ibase.h>

#include <cerrno>

#include <chrono>
#include <thread>

using data::Dataset;
using tftest::Module;

namespace {

const QString kAlias = "C:\\trivanel\\dados\\trivanel.bd";

// The operator's text of what `f` raises about `ds`, as the grid and the
// navigator show it: a refused send comes with the server's reasons.
QString failureOf(const Dataset& ds, const std::function<void()>& f) {
    // Returns an empty string when `f` throws nothing, and then no expected sentence can match, so
    // a case whose action unexpectedly succeeds fails the checks below. Only `std::exception` and
    // its subclasses are turned into text; anything else thrown passes through.
    try {
        f();
    } catch (const std::exception& e) {
        return data::failureText(ds, e);
    }
    return {};
}

// Another program holding the database file: isql-fb with its own embedded engine.
class Holder {
  public:
    // Starts isql-fb with stdout and stderr merged and asks it for a literal. It then reads until
    // that literal shows up, or until 10 seconds pass with no output. `attached_` is true only if
    // the literal arrived, which proves isql's own engine has the file open.
    explicit Holder(const QString& path) {
        isql_.setProcessChannelMode(QProcess::MergedChannels);
        isql_.start("isql-fb", {"-q", "-user", "sysdba", path});
        isql_.waitForStarted(10000);
        isql_.write("select 'pronto' from rdb$database;\n");
        QByteArray out;
        while (!out.contains("pronto") && isql_.waitForReadyRead(10000))
            out += isql_.readAll();
        attached_ = out.contains("pronto");
    }
    // Closing stdin gives isql end of input so it quits and lets go of the file. It is killed if
    // it has not finished after 10 seconds.
    ~Holder() {
        isql_.closeWriteChannel();
        if (!isql_.waitForFinished(10000)) isql_.kill();
    }
    bool attached() const { return attached_; }

  private:
    QProcess isql_;
    bool attached_ = false;
};

} // namespace

// Each case builds its own database inside `dir`, so one case's damage never reaches another's
// file.
class TestErrorText : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

    // Changes the database through a connection of its own that lives only for this call. The
    // case's Module connects afterwards and sees the change.
    static void exec(const QString& path, const QString& sql) {
        fb::Connection con(tftest::client(), tftest::params(path));
        tftest::runScript(con, sql);
    }

  private slots:
    // Each row pairs a failure key, which the test function branches on, with the exact Portuguese
    // sentence that must stand as one line and a fragment of the server's text that may appear
    // only in the details.
    void failuresAreToldInPortuguese_data() {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("sentence"); // %1: the database file of the case
        QTest::addColumn<QString>("words");    // a piece of the server's words, on the lines under it
        QTest::newRow("file in use")
            << "in use"
            << "O banco de dados local \"%1\" está em uso por outro programa do sistema e não pode ser "
               "aberto "
               "por este ao mesmo tempo."
            << "Database already opened with engine instance, incompatible with current";
        QTest::newRow("garbage file") << "garbage"
                                      << "O arquivo \"%1\" não é um banco de dados válido: pode estar "
                                         "danificado ou não ser um banco de "
                                         "dados do Firebird."
                                      << "is not a valid database";
        QTest::newRow("missing file") << "missing"
                                      << "O arquivo do banco de dados \"%1\" não foi encontrado."
                                      << "No such file or directory";
        QTest::newRow("missing column")
            << "no column"
            << "O banco de dados do sistema não tem a coluna TAXA2, que este programa usa."
            << "Column unknown";
        QTest::newRow("missing table")
            << "no table"
            << "O banco de dados do sistema não tem a tabela FORMAPAD, que este programa usa."
            << "Table unknown";
        // The test moves the last row's key to 3, which the first insert already holds, so the
        // post breaks the primary key `PK_FORMASPG`.
        QTest::newRow("duplicate key")
            << "duplicate"
            << "Já existe na tabela FORMASPG uma linha com a mesma chave; a linha não foi gravada."
            << "violation of PRIMARY or UNIQUE KEY constraint \"PK_FORMASPG\"";
        QTest::newRow("foreign key") << "foreign key"
                                     << "A alteração na tabela CONTAPAD desrespeita a ligação "
                                        "FK_CONTAPAD_CONTA com outra tabela: a linha "
                                        "ligada não existe."
                                     << "violation of FOREIGN KEY constraint";
        // Deleting the account that a `CONTAPAD` row points to is told apart from inserting a
        // dangling reference (the row above). Both come from the same constraint.
        QTest::newRow("delete of a referenced account")
            << "referenced"
            << "A linha da tabela CONTAS não pode ser excluída nem ter o seu código mudado: a tabela "
               "CONTAPAD "
               "tem linhas que se referem a ela (ligação FK_CONTAPAD_CONTA)."
            << "violation of FOREIGN KEY constraint \"FK_CONTAPAD_CONTA\" on table \"CONTAPAD\"";
        // QAUT holds a single character and the trigger in the test writes 'SIM', which gives the
        // numbers in the sentence: maximum 1, received 3.
        QTest::newRow("value too long")
            << "too long"
            << "Um texto é longo demais para a sua coluna (tamanho máximo 1, recebido 3)."
            << "string right truncation";
        QTest::newRow("anything else") << "other"
                                       << "O banco de dados não pôde fazer o que foi pedido."
                                       << "Unexpected end of command";
        // The send waits for the lock, then runs again over the committed change and finds its row changed.
        QTest::newRow("lock held by a second connection, then committed")
            << "lock"
            << "A alteração não foi gravada: outra estação alterou ou excluiu esta linha depois que ela foi "
               "lida."
            << "Record not found or changed by another user";
        QTest::newRow("client library missing")
            << "no library"
            << "A biblioteca cliente do banco de dados \"/nenhuma/libfbclient.so.2\" não foi encontrada."
            << "cannot open shared object file";
        QTest::newRow("not a client library")
            << "not a client"
            << "O arquivo \"libz.so.1\" não é uma biblioteca cliente do Firebird."
            << "fb_get_master_interface";
        // %1: the server, as the location names it; the sentence says where a pair of its own is written.
        QTest::newRow("wrong password on the test server")
            << "password"
            << "O servidor do banco de dados %1 recusou o usuário ou a senha de acesso padrão da suíte. Se "
               "ele usa "
               "outros, escreva-os para ele no arquivo /etc/trivanel/banco.conf (linhas SERVIDOR=%1, "
               "USUARIO= e "
               "SENHA=)."
            << "Your user name and password are not defined";
        QTest::newRow("stopped server") << "stopped"
                                        << "Não foi possível comunicar com o servidor do banco de dados."
                                        << "Unable to complete network request to host \"127.0.0.1\"";
    }
    void failuresAreToldInPortuguese() {
        QFETCH(QString, failure);
        QFETCH(QString, sentence);
        QFETCH(QString, words);
        const QString tag = QTest::currentDataTag();
        // The file is named after the row tag with spaces made underscores, e.g. "file in use"
        // becomes `file_in_use.fdb`.
        QString path = tftest::freshDatabase(dir.path(), QString(tag).replace(' ', '_') + ".fdb");
        QString text;
        if (failure == "in use") {
            // `other` lives until the end of this block, so the file stays held by a second engine
            // while Module tries to open it.
            Holder other(path);
            QVERIFY2(other.attached(), "isql-fb did not open the database");
            Module m(path);
            text = failureOf(m.dm.paymentConditions, [&] { m.dm.paymentConditions.open(); });
        } else if (failure == "garbage") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // A fixed seed gives the same 65536 bytes on every run, so the case does not depend on
            // chance.
            QRandomGenerator random(14);
            QByteArray bytes(64 * 1024, '\0');
            for (char& b : bytes)
                b = char(random.bounded(256));
            f.write(bytes);
            f.close();
            Module m(path);
            text = failureOf(m.dm.paymentConditions, [&] { m.dm.paymentConditions.open(); });
        } else if (failure == "missing") {
            // The fresh file is removed so the open reaches a path with nothing in it.
            QFile::remove(path);
            Module m(path);
            text = failureOf(m.dm.paymentConditions, [&] { m.dm.paymentConditions.open(); });
        } else if (failure == "no column") {
            // TAXA2 is the column named in the expected sentence, so the dataset's query must fail
            // on it.
            exec(path, "alter table FORMASPG drop TAXA2");
            Module m(path);
            text = failureOf(m.dm.paymentConditions, [&] { m.dm.paymentConditions.open(); });
        } else if (failure == "no table") {
            exec(path, "drop table FORMAPAD");
            Module m(path);
            text = failureOf(m.dm.paymentDefaults, [&] { m.dm.paymentDefaults.open(); });
        } else if (failure == "duplicate") {
            exec(path, "insert into FORMASPG (CODIGOFP, DESCRICAO) values (3, 'Cheque');"
                       "insert into FORMASPG (CODIGOFP, DESCRICAO) values (7, 'Boleto')");
            Module m(path);
            Dataset& fp = m.dm.paymentConditions;
            fp.open();
            fp.last();
            fp.edit();
            fp.setValue("CODIGOFP", 3);
            text = failureOf(fp, [&] { fp.post(); });
        } else if (failure == "foreign key") {
            // Account 4 exists but CONTAPAD's new row asks for account 9. With the constraint
            // added after the data, the post fails on the missing parent row.
            exec(path, "insert into CONTAS (CODIGOCTA, NUMCONTA) values (4, '4521-0');"
                       "alter table CONTAPAD add constraint FK_CONTAPAD_CONTA foreign key (CODIGOCONTA) "
                       "references CONTAS (CODIGOCTA)");
            Module m(path);
            Dataset& cp = m.dm.boletoData;
            cp.open();
            cp.insert(data::Dataset::Place::AtEnd);
            cp.setValue("CODIGOCONTA", 9);
            text = failureOf(cp, [&] { cp.post(); });
        } else if (failure == "referenced") {
            // The CONTAPAD row refers to account 4, and only then is the constraint added. The
            // removal of the current account row is refused because a row still depends on it.
            exec(path,
                 "insert into CONTAS (CODIGOCTA, NUMCONTA, TITULARCTA) values (4, '4521-0', 'Farmácia Alfa');"
                 "insert into CONTAPAD (CODIGOCONTA, LOCALPAGTO1) values (4, 'Pagável em qualquer banco');"
                 "alter table CONTAPAD add constraint FK_CONTAPAD_CONTA foreign key (CODIGOCONTA) "
                 "references CONTAS (CODIGOCTA)");
            Module m(path);
            Dataset& contas = m.dm.accounts;
            contas.open();
            text = failureOf(contas, [&] { contas.remove(); });
        } else if (failure == "too long") {
            // A rule of the server writes more than the column holds.
            exec(path, "insert into FORMASPG (CODIGOFP, QAUT) values (2, 'S')");
            fb::Connection(tftest::client(), tftest::params(path))
                .execute("create trigger TG_QAUT for FORMASPG before update as begin new.QAUT = 'SIM'; end");
            Module m(path);
            Dataset& fp = m.dm.paymentConditions;
            fp.open();
            fp.edit();
            fp.setValue("DESCRICAO", "30 dias");
            text = failureOf(fp, [&] { fp.post(); });
        } else if (failure == "other") {
            Module m(path);
            // The statement ends right after `where`, so the server reports an unexpected end of
            // command. No specific sentence covers that, so the generic one is expected.
            m.dm.paymentConditions.setSql("select CODIGOFP from FORMASPG where");
            text = failureOf(m.dm.paymentConditions, [&] { m.dm.paymentConditions.open(); });
        } else if (failure == "lock") {
            exec(path, "insert into FORMASPG (CODIGOFP, TIPO) values (2, 'Dia Fixo')");
            tftest::RowTries tries(path, "FORMASPG");
            Module m(path);
            Dataset& fp = m.dm.paymentConditions;
            fp.open();
            fb::Connection other(tftest::client(), tftest::params(path));
            // The transaction is shared so the releasing thread can commit it while the test still
            // holds it. Its update of row 2 keeps a lock that the dataset's post then meets.
            auto held = std::make_shared<fb::Transaction>(other.begin());
            held->execute("update FORMASPG set TIPO = 'Dias Corridos' where CODIGOFP = 2");
            // The send waits for the other workstation's lock, which ends in a commit.
            std::thread release = tftest::commitOnceTried(tries, held);
            fp.edit();
            fp.setValue("DESCRICAO", "30 dias");
            text = failureOf(fp, [&] { fp.post(); });
            // Joined before the block ends, since destroying a still-joinable `std::thread`
            // terminates the program.
            release.join();
        } else if (failure == "no library" || failure == "not a client") {
            Module m(path);
            const QString library = failure == "no library" ? "/nenhuma/libfbclient.so.2" : "libz.so.1";
            // The replacement ignores its argument and always returns the chosen file. The first
            // file does not exist; the second loads but lacks the `fb_get_master_interface` entry
            // point that the words column checks for.
            m.dm.connection.libraryFile = [library](const QString&) { return library; };
            text = failureOf(m.dm.paymentConditions, [&] { m.dm.paymentConditions.open(); });
        } else if (failure == "password") {
            TF_REQUIRE_SERVER();
            // Module connects to the test server database under `kAlias`, and then the password is
            // overridden with a wrong one before any open.
            Module m(path = tftest::serverPrefix() + kAlias);
            m.dm.connection.setParam("Password", "errada");
            text = failureOf(m.dm.paymentConditions, [&] { m.dm.paymentConditions.open(); });
            // E.g. if the prefix were `srv:`, `path` becomes `srv`, which is what the sentence's
            // `%1` must show.
            path = tftest::serverPrefix().chopped(1); // the server, which the sentence names
        } else if (failure == "stopped") {
            const int port = tftest::unusedPort();
            QVERIFY(port > 0);
            // Firebird's `host/port:path` form points at a port with no listener, so the
            // connection attempt fails at the network level.
            Module m(path = QString("127.0.0.1/%1:").arg(port) + kAlias);
            text = failureOf(m.dm.paymentConditions, [&] { m.dm.paymentConditions.open(); });
        }
        // Turns the `\r` line breaks into newlines only for the log; the checks below still split
        // on `\r`.
        qInfo("the operator reads:\n%s", qPrintable(platform::plainMessage(text).replace('\r', '\n')));
        // Only sentences with `%1` are filled, since `QString::arg` warns when the string has no
        // placeholder.
        const QString expected = sentence.contains("%1") ? sentence.arg(path) : sentence;
        // The box shows the sentence alone; the server's words wait in its details.
        const platform::MessageParts box = platform::splitMessage(text);
        // The sentence must equal a whole `\r`-separated line of the box text, not merely appear
        // inside one.
        QVERIFY2(box.text.split('\r').contains(expected), qPrintable(box.text));
        QVERIFY2(!box.text.contains(words), qPrintable(box.text));
        QVERIFY2(box.details.contains(words), qPrintable(box.details));
        text = platform::plainMessage(text);
        // The sentence is a line of its own; the server's words follow it, on the lines under it.
        const int at = text.indexOf(expected);
        QVERIFY2(at == 0 || (at > 0 && text[at - 1] == '\r'), qPrintable(text));
        const QString under = text.mid(at + expected.size());
        QVERIFY2(under.startsWith('\r'), qPrintable(text));
        // `under` begins with `\r`, so section 1 onwards is everything after the sentence's line,
        // where the server's words must be.
        QVERIFY2(under.section('\r', 1).contains(words), qPrintable(text));
        // Nothing but Portuguese comes first.
        QVERIFY2(!text.section('\r', 0, 0).contains(words), qPrintable(text));
    }

    // Windows' error numbers (a server on Windows, the Windows build) and Unix errno values overlap:
    // each is read by the system the status vector says it came from.
    void osErrorsAreReadByTheirSystem_data() {
        // `windows` picks the table the number is read with. E.g. code 5 means access denied as a
        // Windows error but EIO as a Unix errno, so the two rows with 5 expect different
        // sentences.
        QTest::addColumn<bool>("windows");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("sentence"); // %1: the file
        const QString inUse = "O arquivo \"%1\" está em uso por outro programa e não pode ser aberto agora.";
        const QString denied = "Sem permissão de acesso ao arquivo \"%1\".";
        const QString noFolder = "A pasta do arquivo \"%1\" não foi encontrada.";
        const QString full = "Não há espaço livre no disco para o arquivo \"%1\".";
        const QString missing = "O arquivo do banco de dados \"%1\" não foi encontrado.";
        QTest::newRow("Windows: file in use (32)") << true << 32 << inUse;
        QTest::newRow("Windows: access denied (5)") << true << 5 << denied;
        QTest::newRow("Windows: path not found (3)") << true << 3 << noFolder;
        QTest::newRow("Windows: disk full (112)") << true << 112 << full;
        QTest::newRow("Windows: file not found (2)") << true << 2 << missing;
        QTest::newRow("Unix: file in use (EBUSY)") << false << int(EBUSY) << inUse;
        QTest::newRow("Unix: access denied (EACCES)") << false << int(EACCES) << denied;
        QTest::newRow("Unix: path not found (ENOTDIR)") << false << int(ENOTDIR) << noFolder;
        QTest::newRow("Unix: disk full (ENOSPC)") << false << int(ENOSPC) << full;
        QTest::newRow("Unix: file not found (ENOENT)") << false << int(ENOENT) << missing;
        QTest::newRow("Unix: 5 is an input/output error (EIO)")
            << false << int(EIO)
            << "Falha de leitura ou de gravação no arquivo \"%1\" (erro do disco ou do arquivo).";
    }
    void osErrorsAreReadByTheirSystem() {
        QFETCH(bool, windows);
        QFETCH(int, code);
        QFETCH(QString, sentence);
        const std::string file =
            windows ? "C:\\TRIVANEL\\DADOS\\TRIVANEL.BD" : "/var/lib/trivanel/trivanel.fdb";
        // As the status vector gives it: the failed call and the file, then the system's error number.
        fb::StatusItem io{isc_io_error, {windows ? "CreateFile (open)" : "open", file}, {}, 0};
        fb::StatusItem os{isc_io_open_err, {}, {}, code};
        os.osSystem = windows ? fb::OsErrorSystem::Windows : fb::OsErrorSystem::Unix;
        // The raw server message goes in alongside the items; the sentence must come from the
        // items, while the raw text must end up in the details.
        const fb::ClientError e("I/O error during \"open\" operation for file \"" + file +
                                    "\"\nError while trying to open file",
                                fb::failureOf({io, os}, ""), {io, os});
        const platform::MessageParts box = platform::splitMessage(data::errorText(e));
        QCOMPARE(box.text, sentence.arg(QString::fromStdString(file)));
        QVERIFY(box.details.contains("Error while trying to open file"));
    }
};

// Runs the test slots without a GUI application object.
QTEST_GUILESS_MAIN(TestErrorText)
#include "test_error_text.moc"
