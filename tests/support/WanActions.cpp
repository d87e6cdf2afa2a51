/*
 * Builds a throwaway demo on a database server and runs the clerk's and the batch's actions on it,
 * giving for an action its round trips, connections and milliseconds. The constructor generates
 * the databases straight on the server, puts the latency proxy in front and writes the
 * configuration; run() then picks an action by its key. Queries that only choose products go
 * straight to the server, so they add no round trips to a result. The clerk's actions share one
 * screen, started on demand, and the batch's run in this process on workbooks written here. One
 * serial number feeds both prices and file names, so successive runs write different values. A
 * failed step throws.
 */
#include "support/WanActions.h"

#include "batchcli/Cadeia.h"
#include "batchcli/Lote.h"
#include "data/Database.h"
#include "demo/Demo.h"
#include "promotions/Promocoes.h"
#include "record/Numeric.h"
#include "record/StoreTable.h"
#include "saving/Gravacao.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <xlsxwriter.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <sstream>
#include <stdexcept>

namespace tarvelo::test {

namespace {

using Steady = std::chrono::steady_clock;

// The columns must match what workbook() writes: code in A, store in B, the two prices in C and D,
// under one heading row.
const char* const kConfig = "[LINHA]\nCabecalho=1\n[ABA]\nAba=1\n[COLUNA]\nCodigo=A\nEmpresa=B\n"
                            "[NORMAL]\nPreco1=C\nPreco2=D\nRegraPrecoCalculo=1\n";
const char* const kStore = "KORVANE";
const char* const kOtherStore = "PELÚVA";
// The per-line actions run lists of these two lengths: the difference is the cost of the lines.
constexpr int kShort = 4, kLong = 12;

// Being noreturn, it may end a function that returns a value, as in fileOf() and run(), without a
// return after it.
[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what); }

// Replaces any earlier content. A short write counts as a failure too, so a truncated
// configuration is not left to be read later.
void writeFile(const QString& path, const QByteArray& text) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text) != text.size())
        fail("cannot write " + path.toStdString());
}

// Gives the bare file name for a dbconfig key; callers add the folder and the server, or go
// through location(). An unknown key throws instead of giving an empty name.
QString fileOf(const char* key) {
    for (const demo::StoreFile& f : demo::storeFiles())
        if (f.key == key) return f.file;
    fail(std::string("no demo database for ") + key);
}

// The last summary line of a run printed with --json.
QJsonObject summary(const std::string& out) {
    // Text that is not a JSON object parses to an empty one, where "done" reads as false, so
    // ordinary output between the JSON lines is passed over.
    QJsonObject last;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
        if (o.value("done").toBool()) last = o;
    }
    // Without a summary line the result is an empty object: its numbers read as 0 and its strings
    // as empty, which the callers' checks turn into a failure.
    return last;
}

} // namespace

// The keys must be the ones run() compares against; a new row needs a branch there as well. An
// action without a target has both optionals empty, which differs from a target of 0, as the
// import has.
const std::vector<WanAction>& wanActions() {
    static const std::vector<WanAction> actions = {
        {"start", "start the main screen and choose KORVANE", "", std::nullopt, 700},
        {"load", "load one product (code, Enter)", "", 10, std::nullopt},
        {"save", "F7, a new cash price, Enter, F5", "", 8, std::nullopt},
        {"back", "go back to a store chosen before", "", 3, std::nullopt},
        {"footer", "a footer shown: the store's own, then another's", "", std::nullopt, std::nullopt},
        {"footer-geral", "\"Rodapé Geral\"", "", std::nullopt, std::nullopt},
        {"batch-price", "a batch line in price mode", "line", 2, std::nullopt},
        {"batch-nocalc", "a batch line with \"Não calcular\"", "line", 0.5, std::nullopt},
        {"batch-40", "40 price-mode lines (tarvelo-batch, whole)", "", std::nullopt, 6000},
        {"import", "an imported spreadsheet row", "row", 0, std::nullopt},
        {"undo", "an undo of a run (200 lines)", "", std::nullopt, std::nullopt},
        {"chain", "a chain of stores, side by side", "", std::nullopt, std::nullopt},
    };
    return actions;
}

// The clerk's main screen, as the host opens it.
struct WanDemo::Screen {
    // The form is built on these dialogs and this clock, so they are declared before it: members
    // are destroyed in reverse order, and both outlive the form.
    ScriptedDialogs dialogs;
    // The same day as the demo's own "today" in the constructor; change the two together.
    FixedClock clock{QDateTime(QDate(2026, 3, 2), QTime(10, 30, 0))};
    std::unique_ptr<TFormPrincipal> s;
    // Throws when the screen showed a dialog (a beep is no dialog).
    void check(const std::string& step) {
        // Only the latest dialog is reported. The list is emptied before throwing, so a later
        // check does not report an old dialog again.
        if (dialogs.shown.empty()) return;
        const std::string text = dialogs.shown.back().text;
        dialogs.shown.clear();
        fail(step + " showed a dialog: " + text);
    }
    ~Screen() {
        // The form is still null when its construction threw in openScreen().
        if (s) s->close();
    }
};

WanDemo::WanDemo(Options o) : o_(std::move(o)), dir_(QDir::tempPath() + "/tarvelo-wan-XXXXXX") {
    if (!dir_.isValid()) fail("cannot create a folder for the demo");
    // A server running as another user must be able to create files here.
    QFile::setPermissions(dir_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                           QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
    home_ = QDir(dir_.path()).filePath("demo");
    lists_ = QDir(dir_.path()).filePath("listas");
    if (o_.progress)
        o_.progress("generating a demo of " + std::to_string(o_.products) + " products through " +
                    o_.server.toStdString());
    // These are set for the whole process and before the demo is generated. The Firebird client
    // takes the first two as its default login; batch() and chain() fill in a user but no
    // password.
    qputenv("ISC_USER", o_.user.toUtf8());
    qputenv("ISC_PASSWORD", o_.password.toUtf8());
    qputenv("TARVELO_PASSWORD", o_.password.toUtf8());
    demo::Options d;
    d.outDir = home_;
    d.products = o_.products;
    d.server = o_.server;
    d.today = QDate(2026, 3, 2);
    demo::generate(d);
    // "HOST/3050" splits at index 4 into "HOST" and 3050; without a slash the whole text is the
    // host and the port is 3050, Firebird's default.
    const qsizetype slash = o_.server.indexOf('/');
    const QString host = slash < 0 ? o_.server : o_.server.left(slash);
    const int port = slash < 0 ? 3050 : o_.server.mid(slash + 1).toInt();
    // Created after the generation, whose traffic is thus neither delayed nor counted, and before
    // the ini, because location() needs the proxy's address.
    proxy_ = std::make_unique<LatencyProxy>(host.toStdString(), port);
    // Every database through the proxy; the server's user may do what the demo's user may.
    QString ini = "[DB]\n";
    for (const demo::StoreFile& f : demo::storeFiles()) ini += f.key + "=" + location(f.file) + "\n";
    writeFile(QDir(home_).filePath("dbconfig.ini"), ini.toUtf8());
    writeFile(QDir(home_).filePath("config_columns.ini"), kConfig);
    Connection c("wan-setup");
    c.setParams({"user_name=" + o_.user, "password=" + o_.password});
    c.setDatabaseName(o_.server + ":" + QDir(home_).filePath(fileOf("SUPORTE")));
    c.connect();
    // Appends the user to the list each permission holds: "A;B" becomes "A;B;USER". The users
    // already there keep their permission.
    QueryPair(c, "q").exec("update Propriedade set VALOR = VALOR || :usuario where NOME starting with 'PERMISSAO_'",
                           {{":usuario", ";" + o_.user}});
    c.disconnectAll();
    instalaPromocoes();
    instalaGravacao();
}

// Defaulted here and not in the header, since destroying the unique_ptr to Screen needs the
// complete type, which only this file has.
WanDemo::~WanDemo() = default;

// Joins the proxy's HOST/PORT and the full path with a colon. The path is opened by the server,
// not by this process, so the server must see the same folder.
QString WanDemo::location(const QString& file) const {
    return QString::fromStdString(proxy_->location()) + ":" + QDir(home_).filePath(file);
}

// Anything to be left out of the cost must happen before the call, as the counters restart here.
// `per` divides all three figures: 36 round trips over 4 loads give 9 each. When the action
// throws, there is no result.
WanCount WanDemo::measure(const std::function<void()>& action, double per) {
    proxy_->reset();
    const Steady::time_point t0 = Steady::now();
    action();
    const double ms = std::chrono::duration<double, std::milli>(Steady::now() - t0).count();
    const LatencyProxy::Counts c = proxy_->counts();
    return {static_cast<double>(c.roundTrips) / per, static_cast<double>(c.connections) / per, ms / per};
}

std::unique_ptr<WanDemo::Screen> WanDemo::openScreen() {
    auto sc = std::make_unique<Screen>();
    sc->s = std::make_unique<TFormPrincipal>(sc->dialogs, sc->clock, Folders{home_, lists_});
    return sc;
}

WanCount WanDemo::run(const std::string& key) {
    if (key == "start") return startAndChoose();
    if (key == "load") return load();
    if (key == "save") return priceAndSave();
    if (key == "back") return backToStore();
    if (key == "footer") return footer();
    if (key == "footer-geral") return footerGeral();
    if (key == "batch-price") return batchPerLine(false);
    if (key == "batch-nocalc") return batchPerLine(true);
    if (key == "batch-40") return batchRun(40);
    if (key == "import") return importPerRow();
    if (key == "undo") return undo();
    if (key == "chain") return chain();
    fail("no action " + key);
}

WanCount WanDemo::startAndChoose() {
    // A new screen each time, as a clerk opening the plug-in finds it; the last one stays for the
    // clerk's other actions.
    screen_.reset();
    // The form is constructed before the measure begins: the cost is that of starting, activating
    // and choosing the store.
    std::unique_ptr<Screen> sc = openScreen();
    TFormPrincipal& s = *sc->s;
    const std::string veldra = location(fileOf("VELDRA")).toStdString();
    const WanCount c = measure([&] {
        if (!s.start("Tarvelo", 1, veldra, o_.user.toStdString(), o_.password.toStdString()))
            fail("start-up failed: " + sc->dialogs.shown.back().text);
        s.activate();
        s.chooseStore(kStore);
    });
    sc->check("start-up");
    if (!s.PodeCalcular) fail("the user may not calculate");
    // Kept only once the checks have passed. After a failed start screen_ stays null, and the next
    // action of the clerk starts a screen again.
    screen_ = std::move(sc);
    return c;
}

// A normal family is a product that is its own reference, with a code below 5000000. The order by
// code gives the same products on each call, and fewer than `count` is an error, so callers may
// index up to count - 1.
std::vector<std::pair<long long, double>> WanDemo::families(const QString& store, int count) {
    Connection c("wan-families");
    c.setParams({"user_name=" + o_.user, "password=" + o_.password});
    // Uses o_.server and not location(), which keeps this query out of the round trips even when
    // batch() runs inside a measure; its time still falls within the milliseconds.
    c.setDatabaseName(o_.server + ":" + QDir(home_).filePath(fileOf(findStore(store.toStdString())->iniKey)));
    c.connect();
    const Rows r = QueryPair(c, "q").open("Select first " + QString::number(count) +
                                          " Codigo, Veldra1 From Produtos Where Codigo = Codigo_Referencia and "
                                          "Codigo < 5000000 and Tabela = 'NR' and Veldra1 > 0 Order By Codigo");
    c.disconnectAll();
    std::vector<std::pair<long long, double>> v;
    for (int i = 0; i < r.size(); ++i) v.push_back({r.integer(i, 0), r.number(i, 1)});
    if (static_cast<int>(v.size()) < count) fail("the demo has too few families at " + store.toStdString());
    return v;
}

namespace {

// The normal products of KORVANE with the most promotional variants, most first.
std::vector<long long> comVariantes(const QString& location, const QString& user, const QString& password, int n) {
    // `location` is a whole connection string, and the callers pass the direct one. Variants are
    // the rows from 5000000 up, counted by the product they refer to; equal counts are settled by
    // the lower code, so the choice is repeatable.
    Connection c("wan-variants");
    c.setParams({"user_name=" + user, "password=" + password});
    c.setDatabaseName(location);
    c.connect();
    const Rows r = QueryPair(c, "q").open(
        "Select first " + QString::number(n) +
        " Codigo_Referencia, count(*) From Produtos Where Codigo >= 5000000 and Codigo_Referencia in "
        "(Select Codigo From Produtos Where Codigo < 5000000 and Origem_Produto <> 1) "
        "Group By Codigo_Referencia Order By 2 Desc, 1");
    c.disconnectAll();
    std::vector<long long> v;
    for (int i = 0; i < r.size(); ++i) v.push_back(r.integer(i, 0));
    if (static_cast<int>(v.size()) < n) fail("the demo has too few families with variants");
    return v;
}

// Types the code as the clerk does and reports nothing itself: a refusal appears as a dialog, so
// callers follow it with Screen::check().
void loadProduct(TFormPrincipal& s, long long codigo) {
    s.userFocus(s.eCodigo);
    // Leaving the purchase panel of "Rodapé Geral" puts the focus on the entry date first.
    if (s.focused() != &s.eCodigo) s.userFocus(s.eCodigo);
    s.eCodigo.setText(std::to_string(codigo));
    s.userKey(Key::Enter);
}

} // namespace

WanCount WanDemo::load() {
    // Lets the action run alone, without "start" before it; the cost of that start is dropped.
    if (!screen_) startAndChoose();
    TFormPrincipal& s = *screen_->s;
    const std::vector<long long> codigos = comVariantes(o_.server + ":" + QDir(home_).filePath(fileOf("KORVANE")),
                                                        o_.user, o_.password, 3);
    // The first load at the store prepares its statements; the loads after it are the clerk's.
    loadProduct(s, codigos[0]);
    screen_->check("the first load");
    constexpr int kLoads = 4;
    const WanCount c = measure(
        [&] {
            for (int i = 0; i < kLoads; ++i) {
                // After codigos[0] above, the indexes go 1, 2, 0, 1, so no load asks for the
                // product already on the screen.
                loadProduct(s, codigos[(i + 1) % codigos.size()]);
                screen_->check("a load");
                if (s.lblCodigo.caption().empty()) fail("the product was not shown");
            }
        },
        kLoads);
    return c;
}

WanCount WanDemo::priceAndSave() {
    if (!screen_) startAndChoose();
    TFormPrincipal& s = *screen_->s;
    const std::vector<long long> codigos = comVariantes(o_.server + ":" + QDir(home_).filePath(fileOf("KORVANE")),
                                                        o_.user, o_.password, 2);
    constexpr int kSaves = 3;
    WanCount total;
    // Four saves are made and three counted, alternating between two products.
    for (int i = 0; i <= kSaves; ++i) {
        loadProduct(s, codigos[i % 2]);
        screen_->check("the load before a save");
        // Prices run from 150 to 442.50 in steps of 7.50 and repeat after 40. The same product
        // comes back two saves later, so its price has moved and there is something to write.
        const double preco = 150 + 7.5 * (++serial_ % 40);
        const WanCount c = measure([&] {
            s.userKey(Key::F7);
            s.VlCalculado1.setText(formatFixed(preco, 2, true));
            s.userKey(Key::Enter);
            s.userKey(Key::F5);
        });
        screen_->check("a save");
        // Catches a save that ended without a dialog and without writing, whose low count would
        // look like a good result.
        if (!gravacao(s).gravou()) fail("the save wrote nothing");
        // Each add() already divides by kSaves, so the sum is the average: 8, 7 and 9 round trips
        // give 8.
        if (i > 0) total.add(c, kSaves); // the first save at the store prepares its statements
    }
    return total;
}

WanCount WanDemo::backToStore() {
    if (!screen_) startAndChoose();
    TFormPrincipal& s = *screen_->s;
    constexpr int kTimes = 3;
    WanCount total;
    for (int i = 0; i < kTimes; ++i) {
        // Leaving the store is set-up and stays outside the measure; only the return is counted.
        s.chooseStore(kOtherStore);
        screen_->check("choosing another store");
        const WanCount c = measure([&] { s.chooseStore(kStore); });
        screen_->check("going back to a store");
        // Compares with the address through the proxy, so it also proves that the counted
        // connection is the one in use.
        if (s.connectedStore() != location(fileOf("KORVANE"))) fail("the screen is not on KORVANE");
        total.add(c, kTimes);
    }
    return total;
}

WanCount WanDemo::footer() {
    if (!screen_) startAndChoose();
    TFormPrincipal& s = *screen_->s;
    const std::vector<long long> codigos = comVariantes(o_.server + ":" + QDir(home_).filePath(fileOf("KORVANE")),
                                                        o_.user, o_.password, 1);
    loadProduct(s, codigos[0]);
    screen_->check("the load before the footer");
    RadioButton& outra = *s.footerStores[storeIndex(kOtherStore)];
    RadioButton& propria = *s.footerStores[storeIndex(kStore)];
    // The first footer of the other store opens its attachment; the clerk's clicks after it.
    s.userClick(outra);
    s.userClick(propria);
    screen_->check("the first footer");
    constexpr int kTimes = 2;
    const WanCount c = measure(
        [&] {
            // One turn is two clicks, the own store's footer and the other's, and the result is
            // the cost of the pair: 12 round trips in two turns give 6.
            for (int i = 0; i < kTimes; ++i) {
                s.userClick(propria);
                s.userClick(outra);
            }
        },
        kTimes);
    screen_->check("a footer");
    return c;
}

WanCount WanDemo::footerGeral() {
    if (!screen_) startAndChoose();
    TFormPrincipal& s = *screen_->s;
    const std::vector<long long> codigos = comVariantes(o_.server + ":" + QDir(home_).filePath(fileOf("KORVANE")),
                                                        o_.user, o_.password, 1);
    loadProduct(s, codigos[0]);
    screen_->check("the load before Rodapé Geral");
    // The first one opens the stores' attachments; the second is the clerk's.
    s.userClick(s.Button7);
    screen_->check("the first Rodapé Geral");
    // Loading the product again leaves the purchase panel, so the measured click starts from the
    // same state as the first one did.
    loadProduct(s, codigos[0]);
    const WanCount c = measure([&] { s.userClick(s.Button7); });
    screen_->check("Rodapé Geral");
    // A click that opened nothing would cost almost nothing and pass for a fast one.
    if (!s.panCompras.visible()) fail("Rodapé Geral showed no purchase panel");
    return c;
}

QString WanDemo::workbook(const std::vector<QString>& stores, int lines) {
    // The serial number gives each workbook its own name and also shifts the prices below.
    const QString path = QDir(dir_.path()).filePath(QString("lista-%1.xlsx").arg(++serial_));
    lxw_workbook* wb = workbook_new(QFile::encodeName(path).constData());
    lxw_worksheet* ws = workbook_add_worksheet(wb, "Lista");
    const char* const titles[] = {"Código", "Empresa", "Preço 1", "Preço 2"};
    for (lxw_col_t c = 0; c < 4; ++c) worksheet_write_string(ws, 0, c, titles[c], nullptr);
    lxw_row_t r = 1;
    // The row counter runs on from store to store: two stores of 10 lines fill rows 1 to 10 and 11
    // to 20, below the headings in row 0.
    for (const QString& store : stores) {
        const std::vector<std::pair<long long, double>> codigos = families(store, lines);
        for (int i = 0; i < lines; ++i, ++r) {
            // A new price every run, a little above the stored one (so above any minimum price).
            const double preco = std::round(codigos[i].second * (101 + (i + serial_) % 5)) / 100;
            worksheet_write_number(ws, r, 0, static_cast<double>(codigos[i].first), nullptr);
            worksheet_write_string(ws, r, 1, findStore(store.toStdString())->sheetName, nullptr);
            worksheet_write_number(ws, r, 2, preco, nullptr);
            worksheet_write_number(ws, r, 3, preco * 0.95, nullptr);
        }
    }
    // libxlsxwriter writes the file only on closing, so the path is of use to a reader from here
    // on.
    if (workbook_close(wb) != LXW_NO_ERROR) fail("cannot write the workbook");
    return path;
}

std::string WanDemo::batch(const QString& store, int lines, const QStringList& extra) {
    ArgumentosLote a;
    a.home = home_;
    a.db = location(fileOf("VELDRA"));
    a.user = o_.user;
    a.store = store;
    a.lists = lists_;
    a.json = true;
    // With 0 lines no workbook is made; undo() relies on this, as it works from a journal.
    if (lines > 0) a.workbook = workbook({store}, lines);
    // Only these three options are understood and others are ignored, so a new one needs its own
    // branch. mid(7) drops the 7 characters of "--undo=".
    for (const QString& e : extra) {
        if (e == "--no-calc") a.noCalc = true;
        else if (e == "--import-only") a.importOnly = true;
        else if (e.startsWith("--undo=")) a.undo = e.mid(7);
    }
    std::ostringstream out, err;
    const int status = rodaLote(a, out, err);
    if (status != 0)
        fail("tarvelo-batch " + extra.join(' ').toStdString() + " ended with " + std::to_string(status) + ": " +
             err.str());
    return out.str();
}

WanCount WanDemo::batchPerLine(bool naoCalcular) {
    // The lines go to the database by blocks: a line's cost is the long run's beyond a short one's,
    // spread over the lines it has more.
    const QStringList extra = naoCalcular ? QStringList{"--no-calc"} : QStringList{};
    constexpr int kCurta = 10;
    // At least one line more than the short run, so the division at the end is never by zero:
    // batchLines of 5 gives 11 and a divisor of 1.
    const int longa = std::max(o_.batchLines, kCurta + 1);
    // A first run describes the statements of a block once for the process: not measured.
    batch(kStore, kCurta, extra);
    const WanCount c = measure([&] { batch(kStore, kCurta, extra); });
    const WanCount l = measure([&] {
        if (summary(batch(kStore, longa, extra)).value("sim").toInt() != longa)
            fail("the run did not write every line");
    });
    // What both runs share, such as connecting, cancels out: 50 round trips for 10 lines and 430
    // for 200 give 380 / 190 = 2 a line.
    return l.per(c, longa - kCurta);
}

WanCount WanDemo::batchRun(int lines) {
    // Nothing is subtracted or divided here: the figure is that of the whole run, including the
    // writing of its workbook.
    return measure([&] {
        if (summary(batch(kStore, lines, {})).value("sim").toInt() != lines) fail("the run did not write every line");
    });
}

WanCount WanDemo::importPerRow() {
    constexpr int kRows = 60;
    const WanCount curta = measure([&] { batch(kStore, kShort, {"--import-only"}); });
    const WanCount longa = measure([&] { batch(kStore, kRows, {"--import-only"}); });
    // The 56 rows more carry the difference; an import whose round trips do not grow with the rows
    // gives 0.
    return longa.per(curta, kRows - kShort);
}

WanCount WanDemo::undo() {
    // The run that is undone goes without delay; only the undo is measured.
    const int delay = proxy_->delay();
    proxy_->setDelay(0);
    const QJsonObject s = summary(batch(kStore, o_.undoLines, {}));
    // Put back before the measure, so that the undo runs with the delay the caller chose.
    proxy_->setDelay(delay);
    const QString journal = s.value("journal").toString();
    if (journal.isEmpty()) fail("the run left no journal");
    WanCount c = measure([&] {
        const QJsonObject u = summary(batch(kStore, 0, {"--undo=" + journal}));
        // A missing count also reads as 0, so an undo that printed no summary fails here too.
        if (u.value("restored").toInt() == 0) fail("the undo restored nothing");
    });
    return c;
}

WanCount WanDemo::chain() {
    if (o_.batchProgram.isEmpty()) fail("the chain needs tarvelo-batch");
    std::vector<QString> stores{kStore, kOtherStore, "ZAMBRELO"};
    // Adds the remaining stores after the three fixed ones, skipping those already listed, so no
    // store is in the chain twice.
    for (const StoreInfo& s : tarvelo::stores())
        if (std::find(stores.begin(), stores.end(), QString::fromUtf8(s.name)) == stores.end())
            stores.push_back(QString::fromUtf8(s.name));
    // Keeps the first chainStores: 3 leaves the fixed ones, 0 or less still gives one, and a
    // number too large gives them all.
    stores.resize(static_cast<size_t>(std::clamp(o_.chainStores, 1, static_cast<int>(stores.size()))));
    ArgumentosLote a;
    a.home = home_;
    a.db = location(fileOf("VELDRA"));
    a.user = o_.user;
    a.lists = lists_;
    a.json = true;
    a.chain = true;
    for (const QString& st : stores) a.stores << st;
    // Built from the same list as a.stores, so each store of the chain has its lines. Unlike in
    // batch(), the workbook is ready before the clock starts.
    a.workbook = workbook(stores, o_.chainLines);
    std::ostringstream out, err;
    int status = -1;
    const WanCount c = measure([&] { status = rodaCadeia(a, o_.batchProgram, out, err); });
    if (status != 0) fail("the chain ended with " + std::to_string(status) + ": " + err.str());
    return c;
}

} // namespace tarvelo::test
