#include "qt/QtDialogs.h"

#include <QApplication>
#include <QMessageBox>

namespace tarvelo::qt {

namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }
} // namespace

int QtDialogs::run(QMessageBox& box) {
    box.setTextFormat(Qt::PlainText);
    struct Running {
        int& n;
        explicit Running(int& r) : n(r) { ++n; }
        ~Running() { --n; }
    } running(running_);
    if (onShow) onShow(box);
    return box.exec();
}

void QtDialogs::message(const std::string& text) {
    const QString title = messageTitle_.isEmpty() ? QGuiApplication::applicationDisplayName() : messageTitle_;
    QMessageBox box(QMessageBox::NoIcon, title, q(text), QMessageBox::Ok, parent_);
    run(box);
}

void QtDialogs::message(const std::string& text, const std::string& caption) {
    QMessageBox box(QMessageBox::NoIcon, q(caption), q(text), QMessageBox::Ok, parent_);
    run(box);
}

void QtDialogs::information(const std::string& text) {
    QMessageBox box(QMessageBox::Information, "Information", q(text), QMessageBox::Ok, parent_);
    run(box);
}

void QtDialogs::error(const std::string& text) {
    QMessageBox box(QMessageBox::Critical, "Error", q(text), QMessageBox::Ok, parent_);
    run(box);
}

bool QtDialogs::confirm(const std::string& text) {
    QMessageBox box(QMessageBox::Question, QString::fromUtf8("Confirmação"), q(text),
                    QMessageBox::Yes | QMessageBox::No, parent_);
    box.setDefaultButton(QMessageBox::Yes);
    return run(box) == QMessageBox::Yes;
}

void QtDialogs::beep() { QApplication::beep(); }

bool QtDialogs::runModal(Form& form) { return modalRunner ? modalRunner(form) : false; }

} // namespace tarvelo::qt
