#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget w;
    w.setWindowTitle("QOR SISTEMAS - Tabelas Financeiras");
    w.resize(640, 480);
    w.show();
    return app.exec();
}
