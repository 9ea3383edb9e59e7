/*
 * Both helpers poll every 20 ms for the active modal widget, using timers that keep firing inside
 * the nested event loop that exec() runs. OnNextModal's heap timer deletes itself after its first
 * hit, and InModal's timer lives only while the route runs.
 */
#include "ModalSupport.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>

namespace corvane::test {

void OnNextModal(std::function<void(QWidget* dialog)> work) {
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, work] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) return;
        timer->stop();
        timer->deleteLater();
        work(modal);
    });
    timer->start();
}

bool InModal(const std::function<void()>& route, const std::function<void(QDialog*)>& work) {
    bool opened = false;
    QTimer watcher;
    watcher.setInterval(20);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        watcher.stop();
        opened = true;
        work(dialog);
        // Rejects a dialog the work left open, so that route() can return.
        if (dialog->isVisible()) dialog->done(QDialog::Rejected);
    });
    watcher.start();
    route();
    watcher.stop();
    return opened;
}

}  // namespace corvane::test
