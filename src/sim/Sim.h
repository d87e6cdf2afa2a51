#pragma once
#include "record/Dialogs.h"
#include "UTarvelo/TFormPrincipal.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QDateTime>

#include <deque>
#include <iosfwd>
#include <memory>
#include <stdexcept>
#include <string>

namespace tarvelo {

// A command the replay cannot run: unknown command or control, or a malformed line.
class SimError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Replays a clerk's steps, one JSON command a line, on the headless main screen.
class Simulator {
public:
    struct Options {
        bool noDb = false;
        QString home;     // dbconfig.ini and ZEBError.log
        QString database; // the host's database
        QString user = "DEMO";
        QString password;
        QDateTime now; // when valid, the screen's clock stands at this moment (replays that repeat)
    };
    Simulator(const Options& o, std::ostream& out);
    ~Simulator();

    // Starts the screen as the host's call would; false when start-up failed.
    bool start();
    // Runs one line; throws SimError.
    void run(const std::string& line);
    // Runs every line of `in`; returns the exit code (0, or 2 after a SimError).
    int runAll(std::istream& in, std::ostream& err);

    TFormPrincipal& screen() { return *screen_; }
    ScriptedDialogs& dialogs() { return dialogs_; }

private:
    void command(Form& form, const QString& name, const QJsonValue& arg);
    Control& control(Form& form, const QString& name);
    void dump(Form& form, const QJsonValue& arg);
    std::string valueOf(Form& form, const QString& pedido);
    bool runModal(Form& form);

    Options opt_;
    std::ostream& out_;
    ScriptedDialogs dialogs_;
    std::unique_ptr<Clock> clock_;
    std::unique_ptr<TFormPrincipal> screen_;
    struct Modal {
        QString form;
        QJsonArray steps;
    };
    std::deque<Modal> modals_;
};

std::string jsonString(const std::string& s);

} // namespace tarvelo
