#include "server_wait.h"

#include <QDialog>
#include <QEventLoop>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <condition_variable>
#include <memory>
#include <mutex>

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

// What the connection's thread touches when the call finishes: it may finish after the window's
// thread left its loops (they all end at once when the program quits), so the loop is reached only
// while it is still there.
class Wake {
  public:
    void finished() {
        std::lock_guard lock(mutex_);
        done_ = true;
        if (loop_) QMetaObject::invokeMethod(loop_, &QEventLoop::quit, Qt::QueuedConnection);
        doneChanged_.notify_all();
    }
    void watch(QEventLoop* loop) {
        std::lock_guard lock(mutex_);
        loop_ = loop;
    }
    void waitPlainly() {
        std::unique_lock lock(mutex_);
        doneChanged_.wait(lock, [this] { return done_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable doneChanged_;
    bool done_ = false;
    QEventLoop* loop_ = nullptr;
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
    const auto wake = std::make_shared<Wake>();
    wake->watch(&loop);
    // Runs on the connection's thread, with the call's lock held: only a queued quit.
    call.onFinished([wake] { wake->finished(); });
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
    // The loops also end when the program quits; the call's own bound (or the ending's) still
    // holds, and the caller reads its answer only once it is there.
    wake->watch(nullptr);
    if (!call.finished()) wake->waitPlainly();
    --gDepth;
}

} // namespace app
