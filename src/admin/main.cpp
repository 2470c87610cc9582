// tabelas-financeiras-dados: the part of the administrator's command that
// writes rows of the suite's tables on the local database, with the suite's
// password transform and every value as a statement parameter. The command
// (packaging/tabelas-financeiras-admin) runs it on the workstation's server,
// alongside running copies of the program.
//
//   tabelas-financeiras-dados usuario BANCO     name and password on standard input, one a line
//   tabelas-financeiras-dados estacao BANCO LOGIN
#include "access/operator_state.h"
#include "access/password_transform.h"
#include "data/firebird/fb.h"
#include "platform/codec.h"

#include <QCoreApplication>
#include <QSet>
#include <QStringList>
#include <QTextStream>

#include <cstdio>
#include <exception>
#include <string>

namespace {

// The widths of USUARIOS.USUARIO and USUARIOS.SENHA hold two letters per character.
constexpr int kNameCapacity = 15;
constexpr int kPasswordCapacity = 6;

void say(const QString& text) {
    std::fprintf(stderr, "%s\n", text.toUtf8().constData());
}

// The pair the command found in banco.conf, given in the environment (never
// on the command line); the suite's own pair without it.
std::unique_ptr<fb::Connection> open(const QString& database) {
    fb::ConnectParams p;
    p.database = database.toStdString();
    const QByteArray user = qgetenv("ISC_USER");
    const QByteArray password = qgetenv("ISC_PASSWORD");
    p.user = user.isEmpty() || password.isEmpty() ? "SYSDBA" : user.toStdString();
    p.password = user.isEmpty() || password.isEmpty() ? "quartzvel" : password.toStdString();
    p.dialect = 3;
    return std::make_unique<fb::Connection>(fb::Client::load("libfbclient.so.2"), p);
}

QString singleByte(const QString& text, const QString& what) {
    if (!platform::toCp1252(text))
        throw std::runtime_error((what + " tem um caractere que o banco da suíte não guarda").toStdString());
    return text;
}

int addUser(const QString& database) {
    QTextStream in(stdin);
    const QString name = operator_access::upperAscii(in.readLine());
    const QString password = operator_access::upperAscii(in.readLine());
    if (name.isEmpty() || name.size() > kNameCapacity) {
        say(QString("O nome do usuário deve ter de 1 a %1 caracteres.").arg(kNameCapacity));
        return 2;
    }
    if (password.isEmpty() || password.size() > kPasswordCapacity) {
        say(QString("A senha deve ter de 1 a %1 caracteres.").arg(kPasswordCapacity));
        return 2;
    }
    singleByte(name, "O nome");
    singleByte(password, "A senha");
    // The login admits this program when the 7th access mark is the name's first byte plus 8.
    const std::string initial = *platform::toCp1252(name.left(1));
    const std::string access =
        "SSSSSS" + std::string(1, char((static_cast<unsigned char>(initial[0]) + 8) % 256)) + "SSS";
    auto con = open(database);
    con->execute(
        "update or insert into USUARIOS (USUARIO, SENHA, ACESSO, LOGADO, CONSIST_INICIAL, DEFVIDEOQOR) "
        "values (?, ?, ?, 'N', 'N', 0) matching (USUARIO)",
        {fb::Value::bytes(operator_access::passwordTransform(name)),
         fb::Value::bytes(operator_access::passwordTransform(password)), fb::Value::bytes(access)});
    std::printf("%s\n", QString("Usuário %1 gravado: ele pode entrar no programa com a senha informada.")
                            .arg(name)
                            .toUtf8()
                            .constData());
    return 0;
}

int addWorkstation(const QString& database, const QString& login) {
    if (login.isEmpty() || login.size() > 60) {
        say("O nome de login deve ter de 1 a 60 caracteres.");
        return 2;
    }
    const std::string upper =
        *platform::toCp1252(singleByte(operator_access::upperAscii(login), "O nome de login"));
    auto con = open(database);
    const fb::Result found =
        con->query("select ESTACAO from ESTACOES where upper(USUARIO) = ?", {fb::Value::bytes(upper)});
    if (!found.rows.empty()) {
        std::printf("%s\n", QString("O login %1 já tem a estação %2.")
                                .arg(login, QString::fromStdString(found.rows[0][0].text).trimmed())
                                .toUtf8()
                                .constData());
        return 0;
    }
    QSet<QString> used;
    for (const fb::Row& row : con->query("select ESTACAO from ESTACOES").rows)
        used.insert(QString::fromStdString(row[0].text).trimmed());
    QString code;
    for (int n = 1; n <= 99 && code.isEmpty(); ++n)
        if (!used.contains(QString("%1").arg(n, 2, 10, QChar('0'))))
            code = QString("%1").arg(n, 2, 10, QChar('0'));
    if (code.isEmpty()) {
        say("Não há código de estação livre (01 a 99).");
        return 1;
    }
    con->execute(
        "insert into ESTACOES (ESTACAO, DATBASNAM, TIPO, EMUSO, USUARIO) values (?, ?, 'BALCAO', 'N', ?)",
        {fb::Value::bytes(code.toStdString()), fb::Value::bytes("C:\\TRIVANEL\\DADOS\\TRIVANEL.BD"),
         fb::Value::bytes(*platform::toCp1252(login))});
    std::printf("%s\n", QString("Estação %1 gravada para o login %2.").arg(code, login).toUtf8().constData());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    try {
        if (args.size() == 2 && args[0] == "usuario") return addUser(args[1]);
        if (args.size() == 3 && args[0] == "estacao") return addWorkstation(args[1], args[2]);
    } catch (const std::exception& e) {
        say(QString::fromUtf8(e.what()));
        return 1;
    }
    say("Uso: tabelas-financeiras-dados usuario BANCO (nome e senha na entrada, um por linha)\n"
        "     tabelas-financeiras-dados estacao BANCO LOGIN");
    return 2;
}
