// The conflict question ("Alteração feita por outra estação") as the operator
// meets it in the real window: each time it is on screen it is looked at, then
// answered with the mouse on one of its buttons, or with Enter where the
// keyboard is.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

namespace tftest {

class ConflictQuestion : public QObject {
  public:
    // `button`: the object name of the button clicked ("KeepMine", "Later"...); empty: Enter.
    explicit ConflictQuestion(QString button, std::function<void(QDialog&)> look = {})
        : button_(std::move(button)), look_(std::move(look)) {
        connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
        timer_.start(20);
    }
    // How many times it was answered.
    int times() const { return times_; }

  private:
    void poll() {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!d || d->objectName() != "ConflictDialog" || !d->isVisible() || answering_) return;
        // The keyboard reaches the dialog once it is the active window; a dialog that never becomes
        // active is answered all the same after a while, its focus then taken as it was.
        if (QApplication::activeWindow() != d && ++waited_ < 100) return;
        waited_ = 0;
        answering_ = true;
        ++times_;
        if (look_) look_(*d);
        QWidget* keyboard = QApplication::focusWidget();
        if (button_.isEmpty())
            QTest::keyClick(keyboard && d->isAncestorOf(keyboard) ? keyboard : d, Qt::Key_Return);
        else
            QTest::mouseClick(d->findChild<QPushButton*>(button_), Qt::LeftButton);
        answering_ = false;
    }
    QString button_;
    std::function<void(QDialog&)> look_;
    QTimer timer_;
    bool answering_ = false;
    int waited_ = 0;
    int times_ = 0;
};

} // namespace tftest
