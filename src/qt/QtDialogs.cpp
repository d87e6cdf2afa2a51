/*
 * Shows the program's messages, questions, text prompts and file choices as Qt boxes, and waits
 * for the answer. Each box is set up in its own method, then goes through one of the run
 * overloads, which pick the matching hook, and on to exec, which keeps the count of running boxes.
 * Modal screens take another path and are handed to modalRunner.
 */
#include "qt/QtDialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>

namespace tarvelo::qt {

namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }
QString caption(Dialogs::Kind k) { return QString::fromUtf8(dialogCaption(k)); }
} // namespace

int QtDialogs::run(QMessageBox& box) {
    // Texts are shown as written; Qt would otherwise guess the format and could take a text with
    // tags for rich text.
    box.setTextFormat(Qt::PlainText);
    return exec(box, [&] {
        if (onShow) onShow(box);
    });
}

int QtDialogs::run(QDialog& dialog) {
    return exec(dialog, [&] {
        if (onShowDialog) onShowDialog(dialog);
    });
}

int QtDialogs::exec(QDialog& dialog, const std::function<void()>& shown) {
    // The destructor takes the box off the count even when the hook or the dialog throws. The
    // count rises before the hook is called, so a hook that reads running() already sees its own
    // box.
    struct Running {
        int& n;
        explicit Running(int& r) : n(r) { ++n; }
        ~Running() { --n; }
    } running(running_);
    shown();
    return dialog.exec();
}

QWidget* QtDialogs::owner() const {
    if (QWidget* m = QApplication::activeModalWidget()) return m;
    return parent_;
}

std::optional<std::string> QtDialogs::input(const std::string& caption, const std::string& prompt,
                                            const std::string& initial) {
    QInputDialog box(owner());
    box.setWindowTitle(q(caption));
    box.setLabelText(q(prompt));
    box.setTextValue(q(initial));
    box.setInputMode(QInputDialog::TextInput);
    // Cancelling gives nullopt, while accepting an empty field gives an empty string, so callers
    // can tell the two apart.
    if (run(box) != QDialog::Accepted) return std::nullopt;
    return box.textValue().toStdString();
}

std::optional<std::string> QtDialogs::openFile(const FileOptions& o) {
    // The folder of the last accepted file wins over the caller's initial folder.
    const QString start = lastFolder_.isEmpty() ? q(o.initialDir) : lastFolder_;
    QFileDialog box(owner(), q(o.caption), start, q(o.filter));
    box.setFileMode(QFileDialog::ExistingFile);
    box.setAcceptMode(QFileDialog::AcceptOpen);
    box.setOption(QFileDialog::DontUseNativeDialog); // the same dialog everywhere, and in the tests
    QString ext = q(o.defaultExt);
    // Takes off one leading dot, so ".txt" and "txt" give the same suffix.
    if (ext.startsWith('.')) ext.remove(0, 1);
    box.setDefaultSuffix(ext);
    // Runs after the start folder is set, so the folder of a preselected file overrides it.
    if (!o.selectedFile.empty()) {
        box.setDirectory(QFileInfo(q(o.selectedFile)).absolutePath());
        box.selectFile(q(o.selectedFile));
    }
    if (run(box) != QDialog::Accepted || box.selectedFiles().isEmpty()) return std::nullopt;
    const QString file = box.selectedFiles().first();
    lastFolder_ = QFileInfo(file).absolutePath();
    return file.toStdString();
}

void QtDialogs::message(const std::string& text) {
    // The host's caption, as the screen shows it; the program's name before there is one.
    QString title = messageTitle_;
    // The parent pointer turns null when its widget is destroyed, hence the test. The title is
    // read from the top-level window, since the parent may be a widget inside it.
    if (title.isEmpty() && parent_) title = parent_->window()->windowTitle();
    if (title.isEmpty()) title = "Tarvelo";
    QMessageBox box(QMessageBox::NoIcon, title, q(text), QMessageBox::Ok, parent_);
    run(box);
}

void QtDialogs::message(const std::string& text, const std::string& caption) {
    QMessageBox box(QMessageBox::NoIcon, q(caption), q(text), QMessageBox::Ok, parent_);
    run(box);
}

void QtDialogs::information(const std::string& text) {
    QMessageBox box(QMessageBox::Information, caption(Kind::Information), q(text), QMessageBox::Ok, parent_);
    run(box);
}

void QtDialogs::error(const std::string& text) {
    QMessageBox box(QMessageBox::Critical, caption(Kind::Error), q(text), QMessageBox::Ok, parent_);
    run(box);
}

bool QtDialogs::confirm(const std::string& text) { return ask(text, QMessageBox::Yes); }

bool QtDialogs::confirmDefaultNo(const std::string& text) { return ask(text, QMessageBox::No); }

bool QtDialogs::ask(const std::string& text, int preselected) {
    QMessageBox box(QMessageBox::Question, caption(Kind::Confirm), q(text), QMessageBox::Yes | QMessageBox::No,
                    parent_);
    box.setDefaultButton(static_cast<QMessageBox::StandardButton>(preselected));
    // Only Yes counts as consent; leaving the box with Esc answers No.
    return run(box) == QMessageBox::Yes;
}

void QtDialogs::beep() { QApplication::beep(); }

// Without a runner the screen counts as cancelled.
bool QtDialogs::runModal(Form& form) { return modalRunner ? modalRunner(form) : false; }

} // namespace tarvelo::qt
