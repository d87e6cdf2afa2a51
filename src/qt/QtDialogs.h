#pragma once
#include "data/QtTexts.h"
#include "record/Dialogs.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QDialog;
class QMessageBox;

namespace tarvelo::qt {

using tarvelo::usePortugueseQtTexts;

// The form's boxes as real message boxes over a parent window.
class QtDialogs : public Dialogs {
public:
    explicit QtDialogs(QWidget* parent = nullptr) : parent_(parent) { usePortugueseQtTexts(); }

    void setParent(QWidget* parent) { parent_ = parent; }
    QWidget* parent() const { return parent_; }
    // Title of the plain message box (default: the parent window's title, the host's caption).
    void setMessageTitle(const QString& title) { messageTitle_ = title; }

    void message(const std::string& text) override;
    void message(const std::string& text, const std::string& caption) override;
    void information(const std::string& text) override;
    void error(const std::string& text) override;
    bool confirm(const std::string& text) override;
    bool confirmDefaultNo(const std::string& text) override;
    void beep() override;
    bool runModal(Form& form) override;
    std::optional<std::string> input(const std::string& caption, const std::string& prompt,
                                     const std::string& initial) override;
    std::optional<std::string> openFile(const FileOptions& options) override;

    // How many boxes are running right now (nested boxes count each).
    int running() const { return running_; }

    // Builds and runs the dialog of a modal screen; returns true when it closed with Ok.
    std::function<bool(Form&)> modalRunner;
    // Called with each box just before it runs (tests answer it from here).
    std::function<void(QMessageBox&)> onShow;
    // Called with each input box and file dialog just before it runs.
    std::function<void(QDialog&)> onShowDialog;

private:
    int run(QMessageBox& box);
    bool ask(const std::string& text, int preselected); // a Yes/No box, the given button preselected
    int run(QDialog& dialog);
    int exec(QDialog& dialog, const std::function<void()>& shown);
    // Boxes go over the modal screen that is showing, else over the window.
    QWidget* owner() const;

    QPointer<QWidget> parent_;
    QString messageTitle_;
    int running_ = 0;
    QString lastFolder_; // a file dialog starts where the last one ended
};

} // namespace tarvelo::qt
