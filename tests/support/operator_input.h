// The ways an operator puts text into a box besides typing it: an input
// method's commit, a context-menu action, a drop.
#pragma once

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTest>

#include <memory>

namespace tftest {

inline void inputMethodCommit(QWidget* w, const QString& preedit, const QString& commit) {
    // A dead key shows its accent first, then the input method commits the letter.
    QInputMethodEvent pre(preedit, {});
    QApplication::sendEvent(w, &pre);
    QInputMethodEvent done;
    done.setCommitString(commit);
    QApplication::sendEvent(w, &done);
}

// Runs an action of the box's own context menu, as the operator picks it.
inline void triggerContextAction(QLineEdit* box, const QString& text) {
    std::unique_ptr<QMenu> menu(box->createStandardContextMenu());
    QAction* action = nullptr;
    for (QAction* a : menu->actions())
        if (a->text().startsWith(text)) action = a;
    QVERIFY2(action, qPrintable(text));
    QVERIFY(action->isEnabled());
    action->trigger();
}

inline void dropText(QWidget* w, const QString& text) {
    QMimeData mime;
    mime.setText(text);
    const QPointF at(w->width() - 2, w->height() / 2);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &enter);
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &drop);
}

} // namespace tftest
