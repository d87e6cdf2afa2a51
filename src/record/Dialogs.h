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
    enum class Kind { Message, Information, Error, Confirm };
    virtual ~Dialogs() = default;
    virtual void message(const std::string& text) = 0;
    // A plain message box with a caption of its own.
    virtual void message(const std::string& text, const std::string& caption) { (void)caption; message(text); }
    virtual void information(const std::string& text) = 0;
    virtual void error(const std::string& text) = 0;
    virtual bool confirm(const std::string& text) = 0; // titled "Confirmação", Yes/No
    virtual void beep() = 0;
    // Runs a modal screen; the screen's own buttons close it. Returns true when it closed with Ok.
    virtual bool runModal(Form& form) = 0;
};

// Answers from a queue and keeps what was shown.
class ScriptedDialogs : public Dialogs {
public:
    struct Shown {
        Kind kind;
        std::string caption;
        std::string text;
    };
    void message(const std::string& text) override { show(Kind::Message, "", text); }
    void message(const std::string& text, const std::string& caption) override { show(Kind::Message, caption, text); }
    void information(const std::string& text) override { show(Kind::Information, "Information", text); }
    void error(const std::string& text) override { show(Kind::Error, "Error", text); }
    bool confirm(const std::string& text) override;
    void beep() override { ++beeps; }
    bool runModal(Form& form) override;

    void queueAnswer(bool yes) { answers.push_back(yes); }

    std::deque<bool> answers;            // confirmations; an empty queue answers No
    std::vector<Shown> shown;
    int beeps = 0;
    std::function<void(const Shown&)> onShown; // called as each box is shown
    std::function<bool(Form&)> onModal;        // runs a modal screen; none: closed as cancelled

private:
    void show(Kind k, std::string caption, const std::string& text);
};

const char* dialogKindName(Dialogs::Kind k);

// Today and now, injected so that tests can fix them.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDate today() const { return QDate::currentDate(); }
    virtual QDateTime now() const { return QDateTime::currentDateTime(); }
};

class FixedClock : public Clock {
public:
    explicit FixedClock(QDateTime t) : t_(std::move(t)) {}
    QDate today() const override { return t_.date(); }
    QDateTime now() const override { return t_; }
    void set(QDateTime t) { t_ = std::move(t); }
private:
    QDateTime t_;
};

} // namespace tarvelo
