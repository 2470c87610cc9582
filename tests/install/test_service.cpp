// The package's server under a real systemd: the package installed in a
// Debian 12 container booted by its own systemd (container.h), as an
// administrator installs it on a workstation. The steps build on each other
// in the order below, as an administrator's day does: the installation and
// the database of initTestCase, then restarts, the sandbox, a crash, a copy
// and its restore, the daily copy, a workstation pointed at another server,
// a reboot, and last removal and purge.
#include "commands.h"
#include "container.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtTest>

using tftest::Ran;

namespace {

const QString kUnit = "tabelas-financeiras-servidor";
const QString kProgram = "/usr/lib/tabelas-financeiras/TabelasFinanceiras";
const QString kProbe = "/usr/local/lib/tf-window-probe.so";

// The packages a Debian package depends on, each by its first alternative.
QStringList dependencies(const QString& deb) {
    QStringList names;
    const Ran depends = tftest::run("dpkg-deb", {"-f", deb, "Depends"});
    for (const QString& item : depends.output.split(',', Qt::SkipEmptyParts)) {
        const QString first = item.section('|', 0, 0).trimmed();
        const QString name = first.section(' ', 0, 0).section(':', 0, 0).trimmed();
        if (!name.isEmpty()) names << name;
    }
    return names;
}

bool copyFile(const QString& from, const QString& to) {
    QFile::remove(to);
    return QFile::copy(from, to) && QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner |
                                                                  QFile::ReadGroup | QFile::ReadOther);
}

} // namespace

class TestService : public QObject {
    Q_OBJECT

    // The package and the container's root: one folder per build folder, a
    // run's leftovers (a run killed by its time-out) removed by the next.
    const QString dir_ = TF_BUILD_DIR "/tests/servico";
    tftest::Container box_;
    QElapsedTimer clock_;
    // The row of the copy and the restore, as the console shows it, byte for byte.
    const QString select_ = "printf 'select * from FORMASPG where CODIGOFP = 7;\\n' | "
                            "tabelas-financeiras-admin console 2>/dev/null\n";
    QByteArray row_;

    // Runs a script in the container, stopping at its first failing command.
    Ran inside(const QString& script, int boundMs = 300000) { return box_.run("set -e\n" + script, boundMs); }

    // The server's state and journal, for a failure's message.
    QString serverReport() {
        return inside("systemctl status " + kUnit + " --no-pager || true; journalctl -u " + kUnit +
                      " --no-pager | tail -n 40")
            .output;
    }

    // Starts the installed program as the operator maria until its window
    // shows or it says `awaited`; returns its standard error.
    QString programUntil(const QString& awaited);

  private slots:
    void initTestCase() {
        const QString why = tftest::Container::cannotRun();
        if (!why.isEmpty())
            QSKIP(qPrintable(
                "the server is tested under systemd in a container, which this machine cannot run: " + why));
        clock_.start();
        QVERIFY(tftest::run("rm", {"-rf", "--one-file-system", dir_}).exitCode == 0);
        const QString out = dir_ + "/pacote";
        const Ran made =
            tftest::run(TF_CPACK, {"-G", "DEB", "--config", TF_BUILD_DIR "/CPackConfig.cmake", "-B", out});
        QVERIFY2(made.exitCode == 0, qPrintable(made.output));
        const QStringList debs = QDir(out).entryList({"*.deb"}, QDir::Files);
        QCOMPARE(debs.size(), 1);
        const QString deb = out + "/" + debs.first();

        QString log;
        QVERIFY2(box_.make(dir_ + "/conteiner", dependencies(deb), log), qPrintable(log));
        qInfo("container root ready after %lld s (cache: %s)", clock_.elapsed() / 1000,
              qPrintable(tftest::Container::cacheFolder()));
        QVERIFY(copyFile(deb, box_.root() + "/root/tabelas-financeiras.deb"));
        QVERIFY(copyFile(TF_WINDOW_PROBE, box_.root() + kProbe));
        QVERIFY2(box_.boot(log), qPrintable(log));
        qInfo("container booted after %lld s", clock_.elapsed() / 1000);

        // The installation starts the server; the first command finds it ready, without waiting.
        const Ran installed = inside("dpkg -i /root/tabelas-financeiras.deb\n"
                                     "tabelas-financeiras-admin criar-banco\n"
                                     "TF_SENHA=s3nha tabelas-financeiras-admin usuario GERENTE\n"
                                     "useradd --create-home --groups trivanel maria\n"
                                     "tabelas-financeiras-admin estacao maria");
        QVERIFY2(installed.exitCode == 0, qPrintable(installed.output + serverReport()));
        QVERIFY2(!installed.output.contains("Aguardando"), qPrintable(installed.output));
        qInfo("package installed after %lld s", clock_.elapsed() / 1000);
    }

    void cleanupTestCase() {
        box_.stop();
        tftest::run("rm", {"-rf", "--one-file-system", dir_});
        if (clock_.isValid()) qInfo("container test took %lld s", clock_.elapsed() / 1000);
    }

    // Enabled and running as the account, with no capability, on 127.0.0.1:3052 alone.
    void installationEnablesAndStartsTheServer() {
        const Ran r = inside("systemctl is-enabled " + kUnit + "\nsystemctl is-active " + kUnit +
                             "\npid=$(systemctl show -p MainPID --value " + kUnit +
                             ")\nstat -c 'dono %U' /proc/$pid\ngrep '^CapEff' /proc/$pid/status\n"
                             "awk '$4 == \"0A\" { print \"escuta\", $2 }' /proc/net/tcp /proc/net/tcp6");
        QVERIFY2(r.exitCode == 0, qPrintable(r.output));
        QVERIFY2(r.output.startsWith("enabled\nactive\ndono trivanel\nCapEff:\t0000000000000000\n"),
                 qPrintable(r.output));
        // Port 3052 is 0BEC, 127.0.0.1 is 0100007F; IPv6 addresses are longer.
        QCOMPARE(r.output.split('\n').filter(":0BEC"), QStringList{"escuta 0100007F:0BEC"});
    }

    // systemd calls the server started only once it accepts connections: the
    // administrator's command and a plain client (which waits for nothing)
    // both connect right after every restart.
    void aClientConnectsRightAfterEachRestart() {
        const Ran r = inside(R"sh(
            senha=$(sed -n 's/^SENHA=//p' /etc/trivanel/banco.conf | head -n 1)
            printf 'select count(*) from ESTACOES;\n' >/root/conta.sql
            admin=0; cliente=0
            # Twenty starts in a row: systemd refuses a sixth start within ten seconds
            # (StartLimitBurst), a guard against a server that dies at once, which this loop is not.
            for i in 1 2 3 4 5 6 7 8 9 10; do
                systemctl reset-failed tabelas-financeiras-servidor
                if systemctl restart tabelas-financeiras-servidor &&
                    tabelas-financeiras-admin estacao "operador$i" >/root/estacao.txt 2>&1 &&
                    ! grep -q Aguardando /root/estacao.txt; then admin=$((admin + 1)); else cat /root/estacao.txt; fi
                systemctl reset-failed tabelas-financeiras-servidor
                if systemctl restart tabelas-financeiras-servidor &&
                    ISC_USER=SYSDBA ISC_PASSWORD=$senha isql-fb -q -b -i /root/conta.sql \
                        '127.0.0.1/3052:C:\trivanel\dados\trivanel.bd' >/dev/null; then cliente=$((cliente + 1)); fi
            done
            echo "admin $admin/10 cliente $cliente/10")sh");
        qInfo("%s", qPrintable(r.output.trimmed().section('\n', -1)));
        QVERIFY2(r.exitCode == 0 && r.output.contains("admin 10/10 cliente 10/10"),
                 qPrintable(r.output + serverReport()));
    }

    // The administrator's command waits for a server that is starting, and
    // says at once that a stopped one is stopped.
    void administratorsCommandWaitsOnlyForAStartingServer() {
        const Ran stopped =
            inside("systemctl stop " + kUnit + "\n! tabelas-financeiras-admin estacao parado");
        QVERIFY2(stopped.exitCode == 0 &&
                     stopped.output.contains("está parado: inicie-o com: sudo systemctl start"),
                 qPrintable(stopped.output));
        const Ran starting =
            inside("systemctl start --no-block " + kUnit + "\ntabelas-financeiras-admin estacao iniciando");
        QVERIFY2(starting.exitCode == 0 && starting.output.contains("Estação "), qPrintable(starting.output));
    }

    void sandboxExposureIsAtMostThree() {
        const Ran r = inside("systemd-analyze security --no-pager " + kUnit + ".service");
        const QRegularExpressionMatch level =
            QRegularExpression("Overall exposure level for \\S+: (\\d+\\.\\d+)").match(r.output);
        QVERIFY2(level.hasMatch(), qPrintable(r.output));
        qInfo("systemd-analyze security: %s", qPrintable(level.captured(0)));
        QVERIFY2(level.captured(1).toDouble() <= 3.0, qPrintable(r.output));
    }

    // Killed, the server comes back by itself, ready again. (Its main process,
    // Firebird's one process: on the build machines a container's systemd
    // cannot signal a whole control group, which ends in an input/output error.)
    void killedServerComesBack() {
        const Ran r = inside(R"sh(
            antes=$(systemctl show -p NRestarts --value tabelas-financeiras-servidor)
            systemctl kill --kill-who=main -s KILL tabelas-financeiras-servidor
            fim=$(($(date +%s) + 120))
            until [ "$(systemctl show -p NRestarts --value tabelas-financeiras-servidor)" -gt "$antes" ] &&
                [ "$(systemctl is-active tabelas-financeiras-servidor)" = active ]; do
                [ "$(date +%s)" -lt "$fim" ] || { echo "não voltou em 120 s"; exit 1; }
                sleep 0.1
            done
            tabelas-financeiras-admin estacao depois.do.kill)sh");
        QVERIFY2(r.exitCode == 0, qPrintable(r.output + serverReport()));
    }

    // A copy made while the server runs, then a row deleted: the restore
    // brings it back byte for byte, and keeps the database it replaced.
    void copyAndRestoreBringBackADeletedRow() {
        // Windows-1252 bytes, as the suite stores them: "Cartão 30/60 € ç".
        QFile sql(box_.root() + "/root/linha.sql");
        QVERIFY(sql.open(QIODevice::WriteOnly));
        sql.write("insert into FORMASPG (CODIGOFP, TIPO, DESCRICAO, DIAS, QDEPARCELAS, TAXA1, TAXA2) values "
                  "(7, 'Parcelado', 'Cart\xe3o 30/60 \x80 \xe7', '30 60', 2, 1.25, 0.5);\ncommit;\n");
        sql.close();
        QVERIFY(inside("tabelas-financeiras-admin console </root/linha.sql").exitCode == 0);
        const Ran before = inside(select_);
        QVERIFY2(before.exitCode == 0 && before.output.contains("Parcelado"), qPrintable(before.output));
        row_ = before.raw;
        const QByteArray& row = row_;

        const Ran copied = inside("tabelas-financeiras-admin copia");
        qInfo("copia:\n%s", qPrintable(copied.output));
        QVERIFY2(copied.exitCode == 0, qPrintable(copied.output + serverReport()));
        const QString file =
            QRegularExpression("Cópia feita e conferida: (\\S+\\.fbk)").match(copied.output).captured(1);
        QVERIFY2(file.startsWith("/var/backups/tabelas-financeiras/trivanel-"), qPrintable(copied.output));
        const Ran modes = inside("stat -c '%U %a' /var/backups/tabelas-financeiras '" + file + "'");
        QCOMPARE(modes.output, QString("root 700\nroot 600\n"));
        // A copy is never written over a file that is there.
        const Ran again = inside("tabelas-financeiras-admin copia '" + file + "'");
        QVERIFY2(again.exitCode != 0 && again.output.contains("já existe"), qPrintable(again.output));

        const Ran deleted = inside("printf 'delete from FORMASPG where CODIGOFP = 7;\\ncommit;\\n' | "
                                   "tabelas-financeiras-admin console >/dev/null\n" +
                                   select_);
        QVERIFY2(deleted.exitCode == 0 && !deleted.output.contains("Parcelado"), qPrintable(deleted.output));

        const Ran restored = inside("tabelas-financeiras-admin restaura '" + file + "'");
        qInfo("restaura:\n%s", qPrintable(restored.output));
        QVERIFY2(restored.exitCode == 0, qPrintable(restored.output + serverReport()));
        const Ran after = inside(select_ + "ls /var/lib/tabelas-financeiras-servidor");
        QVERIFY2(after.raw.startsWith(row), qPrintable(after.output));
        QVERIFY2(after.output.contains(QRegularExpression("\ntrivanel-antes-de-\\d{8}-\\d{6}\\.bd\n")),
                 qPrintable(after.output));
        QVERIFY2(inside("systemctl is-active " + kUnit).output == "active\n", qPrintable(serverReport()));

        // A file that is no copy is refused, and nothing is swapped.
        const Ran refused = inside("printf 'não é uma cópia' >/root/falsa.fbk\n"
                                   "tabelas-financeiras-admin restaura /root/falsa.fbk");
        QVERIFY2(refused.exitCode != 0 && refused.output.contains("não pôde ser restaurado"),
                 qPrintable(refused.output));
        QVERIFY2(inside(select_).raw == row, "the database changed");
    }

    // The daily copy is off until the administrator turns it on; each run keeps the newest 31.
    void dailyCopyKeepsTheLastThirtyOne() {
        const Ran r = inside(R"sh(
            systemctl is-enabled tabelas-financeiras-copia.timer || true
            for dia in 01 02 03 04 05 06 07 08 09 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31; do
                : >/var/backups/tabelas-financeiras/diaria-trivanel-202001$dia-023000.fbk
            done
            systemctl enable --now tabelas-financeiras-copia.timer 2>/dev/null
            systemctl start tabelas-financeiras-copia.service
            ls /var/backups/tabelas-financeiras | grep -c '^diaria-trivanel-'
            ls /var/backups/tabelas-financeiras | grep -c '^diaria-trivanel-20200101-' || true
            ls /var/backups/tabelas-financeiras | grep -c '^trivanel-')sh");
        QVERIFY2(r.exitCode == 0,
                 qPrintable(r.output + inside("journalctl -u tabelas-financeiras-copia --no-pager").output));
        // Off at first; 31 daily copies, the oldest gone; the administrator's own copy untouched.
        QCOMPARE(r.output, QString("disabled\n31\n0\n1\n"));
    }

    // TRIVANEL.INI names another server (the container's Firebird on
    // localhost:3050, as a pharmacy's central server): the program gets in
    // with the suite's pair while that server has it, with the pair
    // banco.conf writes for that server once it has another, and a pair it
    // refuses is reported naming the file.
    void workstationUsesThePairOfTheServerItNames() {
        const Ran central = inside(R"sh(
            . /etc/firebird/3.0/SYSDBA.password
            export ISC_USER ISC_PASSWORD
            printf '%s\n' 'C:\trivanel\dados\trivanel.bd = /var/lib/firebird/3.0/data/central.fdb' >>/etc/firebird/3.0/databases.conf
            systemctl restart firebird3.0
            # Until port 3050 (0BEA) listens, on 127.0.0.1 or ::1 as localhost resolves.
            fim=$(($(date +%s) + 120))
            until awk '$2 ~ /:0BEA$/ && $4 == "0A" { achou = 1 } END { exit !achou }' /proc/net/tcp /proc/net/tcp6; do
                [ "$(date +%s)" -lt "$fim" ] || { echo "o Firebird do contêiner não respondeu"; exit 1; }
                sleep 0.1
            done
            {
                printf '%s\n' "create database 'localhost/3050:C:\trivanel\dados\trivanel.bd';"
                cat /usr/share/tabelas-financeiras/schema.sql
                printf '%s\n' "insert into ESTACOES (ESTACAO, DATBASNAM, TIPO, EMUSO, USUARIO) values ('07', 'C:\TRIVANEL\DADOS\TRIVANEL.BD', 'BALCAO', 'N', 'maria');"
                printf '%s\n' "commit;" "alter user SYSDBA password 'quartzvel';" "commit;"
            } >/root/central.sql
            isql-fb -q -b -i /root/central.sql
            sed -i 's#127\.0\.0\.1/3052#localhost/3050#' /etc/trivanel/TRIVANEL.INI
            grep -c 'localhost/3050' /etc/trivanel/TRIVANEL.INI)sh");
        QVERIFY2(central.exitCode == 0 && central.output.endsWith("1\n"), qPrintable(central.output));
        const QString title = "tf-window-probe:   TRIVANEL  -  Usuário: \"maria\"   Estação: 07";
        const QString withSuitePair = programUntil(title);
        QVERIFY2(withSuitePair.contains(title), qPrintable(withSuitePair));

        const Ran changed = inside(R"sh(
            printf "alter user SYSDBA password 'Central#1';\ncommit;\n" >/root/senha.sql
            ISC_USER=SYSDBA ISC_PASSWORD=quartzvel isql-fb -q -b -i /root/senha.sql 'localhost/3050:C:\trivanel\dados\trivanel.bd'
            printf 'SERVIDOR=localhost/3050\nUSUARIO=SYSDBA\nSENHA=Central#1\n' >>/etc/trivanel/banco.conf)sh");
        QVERIFY2(changed.exitCode == 0, qPrintable(changed.output));
        const QString withItsPair = programUntil(title);
        QVERIFY2(withItsPair.contains(title), qPrintable(withItsPair));

        QVERIFY(inside("sed -i 's/^SENHA=Central#1$/SENHA=Errada#2/' /etc/trivanel/banco.conf").exitCode ==
                0);
        const QString refusal = "recusou o usuário ou a senha de acesso escritos para ele no arquivo "
                                "/etc/trivanel/banco.conf";
        const QString refused = programUntil(refusal);
        QVERIFY2(refused.contains("O servidor do banco de dados localhost/3050 " + refusal),
                 qPrintable(refused));

        // The workstation's own server again, for what follows.
        QVERIFY(inside("sed -i 's#localhost/3050#127.0.0.1/3052#' /etc/trivanel/TRIVANEL.INI").exitCode == 0);
    }

    // After a reboot the server is running and the restored row is as it was.
    void serverComesBackAfterReboot() {
        QString log;
        QVERIFY2(box_.reboot(log), qPrintable(log));
        const Ran r = inside("systemctl is-active " + kUnit);
        QVERIFY2(r.output == "active\n", qPrintable(r.output + serverReport()));
        QVERIFY2(!row_.isEmpty() && inside(select_).raw == row_, "the restored row is not as it was");
    }

    // Removal stops the server and keeps the data; purge deletes the pair and
    // the server's security database together, so that a later installation
    // makes a new pair its server accepts, on the same database.
    void purgeLeavesNothingThatRefusesALaterInstallation() {
        // Stopped: "inactive", or "failed" when Firebird left the SIGTERM unanswered and was killed.
        const Ran removed = inside("dpkg -r tabelas-financeiras\n"
                                   "if systemctl is-active --quiet " +
                                   kUnit +
                                   "; then echo rodando; else echo parado; fi\n"
                                   "ls /var/lib/tabelas-financeiras-servidor /etc/trivanel");
        QVERIFY2(removed.exitCode == 0, qPrintable(removed.output));
        for (const char* kept : {"\nparado\n", "\ntrivanel.bd\n", "\nsecurity3.fdb\n", "\nbanco.conf\n"})
            QVERIFY2(removed.output.contains(kept), qPrintable(removed.output));
        const QString pairBefore =
            inside("sed -n 's/^SENHA=//p' /etc/trivanel/banco.conf | head -n 1").output;

        const Ran purged = inside("dpkg -P tabelas-financeiras\n"
                                  "ls /var/lib/tabelas-financeiras-servidor\n"
                                  "ls /etc/trivanel | grep -c banco.conf || true");
        QVERIFY2(purged.exitCode == 0, qPrintable(purged.output));
        QVERIFY2(purged.output.contains("\ntrivanel.bd\n") && !purged.output.contains("security3.fdb") &&
                     purged.output.endsWith("\n0\n"),
                 qPrintable(purged.output));

        const Ran again = inside("dpkg -i /root/tabelas-financeiras.deb\n"
                                 "tabelas-financeiras-admin estacao depois.da.reinstalacao\n"
                                 "sed -n 's/^SENHA=//p' /etc/trivanel/banco.conf | head -n 1");
        QVERIFY2(again.exitCode == 0 && again.output.contains("Estação "),
                 qPrintable(again.output + serverReport()));
        QVERIFY2(!again.output.endsWith(pairBefore), "the reinstallation kept the purged pair");
    }
};

QString TestService::programUntil(const QString& awaited) {
    QString preload = kProbe;
    if (!QString(TF_PRELOAD_FIRST).isEmpty())
        preload =
            QFileInfo(TF_PRELOAD_FIRST).canonicalFilePath() + " " + preload; // the sanitizer's runtime first
    const QString script =
        "setpriv --reuid=maria --regid=maria --init-groups -- env -i PATH=/usr/bin:/bin HOME=/home/maria "
        "USER=maria LOGNAME=maria QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 LD_PRELOAD='" +
        preload + "' " + kProgram + " & echo \"tf-pid: $!\"; wait $!";
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start("nsenter", box_.command(script));
    if (!p.waitForStarted(60000)) return "nsenter: " + p.errorString();
    QString output;
    QDeadlineTimer deadline(300000);
    while (!deadline.hasExpired() && !output.contains(awaited) && p.state() == QProcess::Running) {
        p.waitForReadyRead(1000);
        output += QString::fromUtf8(p.readAll());
    }
    const QString pid = QRegularExpression("tf-pid: (\\d+)").match(output).captured(1);
    if (!pid.isEmpty()) inside("kill -TERM " + pid + " || true");
    if (!p.waitForFinished(120000)) {
        if (!pid.isEmpty()) inside("kill -KILL " + pid + " || true");
        p.waitForFinished(60000);
    }
    return output + QString::fromUtf8(p.readAll());
}

QTEST_GUILESS_MAIN(TestService)
#include "test_service.moc"
