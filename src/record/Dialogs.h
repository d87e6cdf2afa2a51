#pragma once
#include <QDate>
#include <QDateTime>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarvelo {

class Form;

// Every box the screens show goes through here: real boxes in the Qt build, scripted answers
// in the tests and in the replay tool.
class Dialogs {
public:
    enum class Kind { Message, Information, Error, Confirm, Input, File };
    // An open-file dialog: its title, the folder it starts in the first time, the filter
    // ("Listas (*.xml)"; several separated by ";;") and the extension a bare name gets.
    struct FileOptions {
        std::string caption;
        std::string initialDir;
        std::string filter;
        std::string defaultExt;
        std::string selectedFile; // preselected when set (its folder is where the dialog starts)
    };
    virtual ~Dialogs() = default;
    virtual void message(const std::string& text) = 0;
    // A plain message box with a caption of its own.
    virtual void message(const std::string& text, const std::string& caption) {
        (void)caption;
        message(text);
    }
    virtual void information(const std::string& text) = 0;
    virtual void error(const std::string& text) = 0;
    virtual bool confirm(const std::string& text) = 0; // titled "Confirmação", Yes/No
    // The same box with No as the preselected answer.
    virtual bool confirmDefaultNo(const std::string& text) { return confirm(text); }
    virtual void beep() = 0;
    // An input box with a prompt and a starting text; nothing when cancelled.
    virtual std::optional<std::string> input(const std::string& caption, const std::string& prompt,
                                             const std::string& initial) = 0;
    // The open-file dialog; the chosen file's path, nothing when cancelled.
    virtual std::optional<std::string> openFile(const FileOptions& options) = 0;
    // Runs a modal screen; the screen's own buttons close it. Returns true when it closed with Ok.
    virtual bool runModal(Form& form) = 0;
};

// The caption of a typed box ("Informação", "Erro", "Confirmação"), the same in the real boxes
// and in the replay; empty for the others.
const char* dialogCaption(Dialogs::Kind k);

// Answers from queues and keeps what was shown. Queues may nest: answers queued after
// pushScope() serve the boxes shown until popScope(), before those queued outside.
class ScriptedDialogs : public Dialogs {
public:
    struct Shown {
        Kind kind;
        std::string caption;
        std::string text;        // the box's text; an input box's prompt; a file dialog's filter
        bool unanswered = false; // an input box or file dialog with nothing queued: cancelled
    };
    void message(const std::string& text) override { show(Kind::Message, "", text); }
    void message(const std::string& text, const std::string& caption) override { show(Kind::Message, caption, text); }
    void information(const std::string& text) override {
        show(Kind::Information, dialogCaption(Kind::Information), text);
    }
    void error(const std::string& text) override { show(Kind::Error, dialogCaption(Kind::Error), text); }
    bool confirm(const std::string& text) override;
    void beep() override { ++beeps; }
    bool runModal(Form& form) override;
    std::optional<std::string> input(const std::string& caption, const std::string& prompt,
                                     const std::string& initial) override;
    std::optional<std::string> openFile(const FileOptions& options) override;

    void queueAnswer(bool yes) { scope().answers.push_back(yes); }
    void queueInput(std::optional<std::string> text) { scope().inputs.push_back(std::move(text)); }
    void queueFile(std::optional<std::string> path) { scope().files.push_back(std::move(path)); }
    void pushScope() { nested_.emplace_back(); }
    void popScope() {
        if (!nested_.empty()) nested_.pop_back();
    }

    struct Queues {
        std::deque<bool> answers;                      // confirmations; none queued answers No
        std::deque<std::optional<std::string>> inputs; // input boxes; none queued cancels
        std::deque<std::optional<std::string>> files;  // file dialogs; none queued cancels
    };
    Queues queued;                        // the outermost queues
    std::vector<FileOptions> fileDialogs; // every file dialog shown, with its options
    std::vector<Shown> shown;
    int beeps = 0;
    std::function<void(const Shown&)> onShown; // called as each box is shown
    std::function<bool(Form&)> onModal;        // runs a modal screen; none: closed as cancelled

private:
    void show(Kind k, std::string caption, const std::string& text, bool unanswered = false);
    Queues& scope() { return nested_.empty() ? queued : nested_.back(); }
    // The first queued item of a kind, innermost scope first.
    template <class T>
    bool take(std::deque<T> Queues::*q, T& out);
    std::vector<Queues> nested_;
};

const char* dialogKindName(Dialogs::Kind k);

// Today and now, injected so that tests can fix them, and the screen's own time in
// milliseconds (intervals such as the list's type-ahead are measured on it).
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDate today() const { return QDate::currentDate(); }
    virtual QDateTime now() const { return QDateTime::currentDateTime(); }
    virtual qint64 msecs() const; // monotonic
};

// A clock standing still: its milliseconds move only when advanced (a replay's "wait").
class FixedClock : public Clock {
public:
    explicit FixedClock(QDateTime t) : t_(std::move(t)) {}
    QDate today() const override { return t_.date(); }
    QDateTime now() const override { return t_; }
    qint64 msecs() const override { return ms_; }
    void set(QDateTime t) { t_ = std::move(t); }
    void advance(qint64 ms) { ms_ += ms; }

private:
    QDateTime t_;
    qint64 ms_ = 0;
};

} // namespace tarvelo
