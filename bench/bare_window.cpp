// The reference for the program's start-up: a bare Qt window that opens one
// connection to the suite's database through the same client layer, runs the
// selects the program runs before its first window (the operator's
// workstation, the five datasets of the activation and FP) and shows a window.
// It ends right after that window is active and painted, as the program's
// start-up probe (startup_probe.cpp) does.
#include "data/data_module.h"
#include "platform/system.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <memory>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QLabel window;
    std::unique_ptr<fb::Connection> con; // open until the program ends, as the program's is
    try {
        fb::ConnectParams params;
        params.database = (platform::suiteFolder() + "dados/trivanel.bd").toStdString();
        params.user = "sysdba";
        params.password = "quartzvel";
        params.role = "RoleName";
        con = std::make_unique<fb::Connection>(fb::Client::load("libfbclient.so.2"), params);

        const std::string user = platform::networkUserName().toUpper().toStdString();
        std::size_t rows =
            con->query(
                   "Select ESTACAO, DATBASNAM, TIPO, ATCAIXA, ESVAZIAR, EMUSO, CAMINHOREQUISICAO, CAMINHOOM, "
                   "CAMINHOECF, CAMINHOSEQUENCIAL1, CAMINHO2, ROTULO1, ROTULO2, ROTULO3, ROTULO4, ROTULO5, "
                   "ROTULO6, USUARIO, CNPJ  from ESTACOES where upper(USUARIO) = ?",
                   {fb::Value::bytes(user)})
                .rows.size();
        for (const QString& sql : {data::sql::FormasPG, data::sql::Contas, data::sql::Saldos,
                                   data::sql::FormaPad, data::sql::ContaPad, data::sql::FP})
            rows += con->query(sql.toStdString()).rows.size();
        window.setText(QString("%1 rows").arg(rows));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bare_window: %s\n", e.what());
        return 1;
    }
    window.resize(640, 480);
    window.show();
    if (window.windowHandle()) {
        QObject::connect(window.windowHandle(), &QWindow::activeChanged, &window, [&window] {
            QTimer::singleShot(0, &window, [&window] {
                window.repaint();
                QApplication::quit();
            });
        });
    }
    return application.exec();
}
