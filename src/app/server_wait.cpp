#include "server_wait.h"

#include <QDialog>
#include <QEventLoop>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace app {

namespace {

int gDepth = 0;

// The modal note: it takes every key and click while it is up.
class WaitingNote : public QDialog {
  public:
    explicit WaitingNote(QWidget* parent) : QDialog(parent) {
        setObjectName(ServerWait::kNoteName);
        setWindowTitle("Aguardando o servidor");
        setModal(true);
        auto* layout = new QVBoxLayout(this);
        auto* text = new QLabel("Aguardando a resposta do servidor do banco de dados...\n\n"
                                "Se você parar de esperar, o que digitou continua na tela, sem ser gravado.",
                                this);
        text->setWordWrap(true);
        layout->addWidget(text);
        auto* stop = new QPushButton("Parar de esperar", this);
        stop->setObjectName("pararDeEsperar");
        layout->addWidget(stop, 0, Qt::AlignRight);
        connect(stop, &QPushButton::clicked, this, &QDialog::reject);
    }
};

} // namespace

ServerWait::ServerWait(QWidget* window) : window_(window) {
    fb::setWaitHook([this](fb::Wait& call) { wait(call); });
}

ServerWait::~ServerWait() {
    fb::setWaitHook({});
}

bool ServerWait::active() {
    return gDepth > 0;
}

void ServerWait::wait(fb::Wait& call) {
    ++gDepth;
    QEventLoop loop;
    // Runs on the connection's thread, with the call's lock held: only a queued quit.
    call.onFinished([&loop] { QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection); });
    QTimer delay;
    delay.setSingleShot(true);
    QObject::connect(&delay, &QTimer::timeout, &loop, &QEventLoop::quit);
    delay.start(kNoteDelayMs);
    if (!call.finished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!call.finished()) {
        WaitingNote note(window_);
        QObject::connect(&note, &QDialog::rejected, [&call] { call.stop(); });
        note.open();
        loop.exec();
    }
    --gDepth;
}

} // namespace app
