#pragma once
#include "record/Dialogs.h"
#include "UTarvelo/TFormPrincipal.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QDateTime>

#include <deque>
#include <functional>
#include <optional>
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
        QString lists; // the list folder (--lists); empty: TARVELO_LISTS, else ~/ListaCalculo
    };

    // Commands and dump names that only one screen class knows ("cell" and "csDados" on the
    // list screen). A command hook returns false for a command it does not know; a dump hook
    // returns the JSON text of a name, or nothing when it does not know the name.
    struct ScreenHooks {
        std::function<bool(Simulator&, Form&, const QString& name, const QJsonValue& arg)> command;
        std::function<std::optional<std::string>(Form&, const QString& name)> dump;
    };
    static void registerScreen(const std::string& formClass, ScreenHooks hooks);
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
    bool takeModal(const QString& formClass, QJsonArray& steps);
    void closeUnfinished(Form& form);

    Options opt_;
    std::ostream& out_;
    ScriptedDialogs dialogs_;
    // Today and now from the real clock or from --now; the milliseconds move only with "wait", so
    // that consecutive commands count as typed within any interval.
    class SimClock : public FixedClock {
    public:
        explicit SimClock(QDateTime fixed) : FixedClock(fixed), real_(!fixed.isValid()) {}
        QDate today() const override { return real_ ? QDate::currentDate() : FixedClock::today(); }
        QDateTime now() const override { return real_ ? QDateTime::currentDateTime() : FixedClock::now(); }

    private:
        bool real_;
    };
    std::unique_ptr<SimClock> clock_;
    std::unique_ptr<TFormPrincipal> screen_;
    struct Modal {
        QString form;
        QJsonArray steps;
    };
    // Queued modal steps, one scope per modal screen running: a modal's own "modal" steps queue
    // for what it opens, and are looked up before those queued outside it.
    std::vector<std::deque<Modal>> modals_{1};
};

std::string jsonString(const std::string& s);
class BatchLine;
// A list line's fields that have a value, as `"Field": value, ...` (the form of a csDados dump).
std::string jsonFields(const BatchLine& l);
// The replay's commands and dumps of the list screen.
void registerListScreenHooks();
// The main screen's price history: {"row": N} and the dump of "Historico".
void registerHistoryHooks();

} // namespace tarvelo
