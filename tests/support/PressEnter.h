#pragma once
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

namespace tarvelo::test {

// Presses Enter on a box once it runs, on the widget of the box that has the keyboard, as a
// clerk's stray Enter does.
inline void pressEnterWhenRunning(QMessageBox& box) {
    QTimer::singleShot(0, &box, [&box] {
        QWidget* keys = QApplication::focusWidget();
        QTest::keyClick(keys && box.isAncestorOf(keys) ? keys : &box, Qt::Key_Return);
    });
}

} // namespace tarvelo::test
