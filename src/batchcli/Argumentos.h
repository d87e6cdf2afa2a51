#pragma once
#include <QString>
#include <QStringList>

#include <optional>
#include <string>

namespace tarvelo {

// The command line of tarvelo-batch.
struct ArgumentosLote {
    QString home, db, user, store;
    QString workbook;        // --workbook FILE: import it
    QString list;            // --list FILE: open it
    QString lists;           // --lists DIR: the list folder
    QString out;             // --out FILE: the results list
    QString layout;          // --layout NAME: the named column layout instead of config_columns.ini
    QString undo;            // --undo JOURNAL: put back what the journal's run wrote
    bool undoUnsigned = false; // --undo-unsigned: a journal from before signing is undone too
    bool undoLater = false;    // --undo-later: later journals that wrote the same rows go back first
    QString report;          // --report FILE.xlsx: the results as a workbook
    QString edits;           // --edits FILE: the list screen's edits ("Todas as lojas")
    QString folder;          // --folder DIR: the nightly job, every workbook of DIR once
    bool chain = false;      // --chain: every store whose rows the workbook holds
    QStringList stores;      // --stores A,B,...: only these stores of the chain
    std::optional<int> jobs; // --jobs N: stores run side by side (databases on servers only)
    std::optional<long long> percent;
    bool prices = false, importOnly = false, noCalc = false, keepPrevious = false;
    bool forbidNegative = false, keepHigher = false, json = false;
    bool dryRun = false; // --dry-run: "Simular", nothing written
    bool help = false;   // --help: the help text, nothing else
};

// The most stores --jobs runs side by side.
inline constexpr int kMaxJobs = 64;

// Reads the arguments (without the program's name). Nothing and a message for the user when
// they are not a valid command line, or when an option cannot apply to what was asked (exit
// status 2).
struct LeituraArgumentos {
    std::optional<ArgumentosLote> args;
    std::string erro;
};
LeituraArgumentos leArgumentosLote(const QStringList& argumentos);

extern const char* const kUsoLote;   // the usage, after a bad command line
extern const char* const kAjudaLote; // --help: every option, the exit codes, examples

} // namespace tarvelo
