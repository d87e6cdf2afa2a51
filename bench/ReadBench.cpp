// Reads a 10 000-row .xlsx written by openpyxl the way the import does (the import's cells
// alone, no database) and, in the same run, the same reading with python3-openpyxl in
// read-only mode and with the npm package xlsx; prints the three times and the ratios against
// the targets. Then reads a sheet of a million rows to its end and prints how much the peak
// memory grew.
//
//   bench_read [--dir DIR] [--rows N] [--rounds N] [--no-million] [benchmark flags]
//
// DIR (default: bench-read/ beside the build's bin/) holds the workbook and the npm package;
// bench/read/prepare.sh makes them when missing.
#include "ReadCells.h"
#include "workbook/Workbook.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace tarvelo;

namespace {

// The benchmark function receives no path, so main must set this after preparing the workbook and
// before running the benchmarks.
QString gWorkbook;
// Stays 0 when a benchmark filter leaves our reading out, and main then skips both ratios.
double gOursMs = 0;
ReadResult gOurs;

// The cell list is built outside the timed loop, while opening the workbook is timed, since
// readImportCells opens it anew on each pass. The last pass leaves its row count and checksum in
// gOurs for main to print.
void BM_ReadImportCells(benchmark::State& state) {
    const ImportCells cells = benchmarkImportCells();
    for (auto _ : state) {
        gOurs = readImportCells(gWorkbook, cells);
        benchmark::DoNotOptimize(gOurs.checksum);
    }
}

class Reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            // The library may append suffixes to the registered name, hence the prefix match.
            // Aggregate runs such as mean or median are passed over, so with repetitions the last
            // plain run sets the time.
            if (r.benchmark_name().rfind("BM_ReadImportCells", 0) == 0 && r.run_type == Run::RT_Iteration) {
                // The accumulated time is in seconds over all iterations: 2 s over 100 iterations
                // gives 20 ms a read.
                gOursMs = r.real_accumulated_time / double(r.iterations) * 1000.0;
            }
        }
    }
};

struct Outside {
    bool ok = false;
    double ms = 0;
    int rows = 0;
    double checksum = 0;
    QString error;
};

// Runs a program to its end and parses its one line of output. On failure ok stays false and error
// holds the reason, so callers must check ok before using the numbers.
Outside runOutside(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    Outside o;
    // Waits up to ten minutes. A program that cannot be started also lands here, with nothing on
    // standard error, and then errorString supplies the text.
    if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        o.error = QString::fromUtf8(p.readAllStandardError()).trimmed();
        if (o.error.isEmpty()) o.error = p.errorString();
        return o;
    }
    // The scripts must print exactly three fields parted by single spaces: milliseconds, rows and
    // checksum, for example "812.5 10000 4200.00".
    const QStringList parts = QString::fromUtf8(p.readAllStandardOutput()).trimmed().split(u' ');
    if (parts.size() != 3) {
        o.error = QStringLiteral("unexpected output");
        return o;
    }
    o.ok = true;
    o.ms = parts[0].toDouble();
    o.rows = parts[1].toInt();
    o.checksum = parts[2].toDouble();
    return o;
}

// Takes the kernel's high-water mark of resident memory, in kB, from a line like "VmHWM:    51200
// kB", which gives 51200. Returns -1 when the file or the line is not there.
long peakRssKb() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// A sheet of `rows` rows generated as libzip asks for it, so that writing it keeps no more
// than one chunk in memory.
struct RowSource {
    int rows = 0;
    int next = 0;
    bool headerDone = false, footerDone = false;
    // The chunk being handed out; offset counts its bytes already copied. The two being equal
    // means the next chunk is due, which also holds at the start, when both are empty.
    std::string pending;
    size_t offset = 0;
    zip_error_t error;

    // Replaces the spent chunk with the next one and returns false once the footer has gone out.
    // With 2500 rows the chunks are the header, 1000, 1000 and 500 rows, then the footer.
    bool refill() {
        pending.clear();
        offset = 0;
        if (!headerDone) {
            pending = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
            headerDone = true;
            return true;
        }
        if (next < rows) {
            for (int k = 0; k < 1000 && next < rows; ++k) {
                const int r = ++next;
                const std::string n = std::to_string(r);
                // Row 1 holds 1000001 in A, shared string 0 in B and 1.5 in C. The remainder keeps
                // A at seven digits however many rows are asked for.
                pending += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + std::to_string(1000000 + r % 9000000) +
                           "</v></c><c r=\"B" + n + "\" t=\"s\"><v>0</v></c><c r=\"C" + n + "\"><v>" +
                           std::to_string(r % 1000) + ".5</v></c></row>";
            }
            return true;
        }
        if (!footerDone) {
            pending = "</sheetData></worksheet>";
            footerDone = true;
            return true;
        }
        return false;
    }

    // libzip drives this while the archive is being closed. Reading goes strictly forward, as no
    // seek command is offered.
    static zip_int64_t callback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
        auto* s = static_cast<RowSource*>(state);
        switch (cmd) {
        case ZIP_SOURCE_OPEN: return 0;
        case ZIP_SOURCE_READ: {
            // Returning 0 bytes tells libzip that the entry has ended, so it must happen only
            // after the footer.
            if (s->offset == s->pending.size() && !s->refill()) return 0;
            // A read never crosses a chunk boundary; it may return less than was asked for, and
            // libzip calls again for the rest.
            const size_t n = std::min<size_t>(len, s->pending.size() - s->offset);
            std::memcpy(data, s->pending.data() + s->offset, n);
            s->offset += n;
            return zip_int64_t(n);
        }
        case ZIP_SOURCE_CLOSE: return 0;
        case ZIP_SOURCE_STAT: {
            auto* st = static_cast<zip_stat_t*>(data);
            // Initialising marks no field as valid, so libzip is not told a size, which is unknown
            // before the rows are generated.
            zip_stat_init(st);
            return sizeof(*st);
        }
        case ZIP_SOURCE_ERROR: return zip_error_to_data(&s->error, data, len);
        // Nothing to release: the state is a local variable of writeMillionRows.
        case ZIP_SOURCE_FREE: return 0;
        case ZIP_SOURCE_SUPPORTS:
            // The -1 ends the variable argument list and must stay last.
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default: return -1;
        }
    }
};

// Writes the smallest set of parts this workbook needs: the workbook, its relationships, one
// shared string and the sheet. Returns false if the archive cannot be opened or closed.
bool writeMillionRows(const QString& path, int rows) {
    static const char* workbook =
        "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
        "<sheet name=\"S\" sheetId=\"1\" r:id=\"r1\"/></sheets></workbook>";
    static const char* rels =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"r1\" "
        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
        "Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"r2\" "
        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" "
        "Target=\"sharedStrings.xml\"/></Relationships>";
    static const char* strings =
        "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><si><t>KORVANE</t></si></sst>";
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z) return false;
    // The final 0 of zip_source_buffer leaves ownership here, so libzip reads the texts in place;
    // being static literals, they outlive the close.
    zip_file_add(z, "xl/workbook.xml", zip_source_buffer(z, workbook, std::strlen(workbook), 0), 0);
    zip_file_add(z, "xl/_rels/workbook.xml.rels", zip_source_buffer(z, rels, std::strlen(rels), 0), 0);
    zip_file_add(z, "xl/sharedStrings.xml", zip_source_buffer(z, strings, std::strlen(strings), 0), 0);
    RowSource source;
    source.rows = rows;
    zip_error_init(&source.error);
    zip_file_add(z, "xl/worksheets/sheet1.xml", zip_source_function(z, &RowSource::callback, &source), 0);
    // The entries are read and compressed here, not when added, so source must still be in scope
    // at this call.
    return zip_close(z) == 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QString dir = QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/../bench-read")).absolutePath();
    int rows = 10000, rounds = 5;
    bool million = true;
    // Arguments not taken below go on to the benchmark library, which expects the program name
    // first. One of our options lacking its value also ends up here.
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--dir" && i + 1 < argc) dir = QString::fromLocal8Bit(argv[++i]);
        else if (a == "--rows" && i + 1 < argc) rows = std::atoi(argv[++i]);
        else if (a == "--rounds" && i + 1 < argc) rounds = std::atoi(argv[++i]);
        else if (a == "--no-million") million = false;
        else rest.push_back(argv[i]);
    }
    const QString source = QStringLiteral(TARVELO_SOURCE_DIR);
    QProcess prepare;
    prepare.setProcessChannelMode(QProcess::ForwardedChannels);
    prepare.start(QStringLiteral("bash"),
                  {source + QStringLiteral("/bench/read/prepare.sh"), dir, QString::number(rows)});
    // Allows half an hour. The script's output is forwarded to this terminal, so its own messages
    // explain a failure.
    if (!prepare.waitForFinished(1800000) || prepare.exitCode() != 0) {
        std::fprintf(stderr, "bench_read: bench/read/prepare.sh failed\n");
        return 1;
    }
    // The row count is part of the name, as in lista-10000.xlsx, so it must match what the script
    // was given.
    gWorkbook = dir + QStringLiteral("/lista-%1.xlsx").arg(rows);

    int restc = int(rest.size());
    benchmark::Initialize(&restc, rest.data());
    benchmark::RegisterBenchmark("BM_ReadImportCells", BM_ReadImportCells)->Unit(benchmark::kMillisecond);
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const Outside py = runOutside(QStringLiteral("/usr/bin/python3"),
                                  {source + QStringLiteral("/bench/read/read_openpyxl.py"), gWorkbook,
                                   QString::number(rounds)});
    const Outside js = runOutside(QStringLiteral("node"),
                                  {source + QStringLiteral("/bench/read/read_xlsx.js"), gWorkbook,
                                   QString::number(rounds), dir + QStringLiteral("/node/node_modules")});
    std::printf("\nReading the import's cells (17 a row) of %d rows written by openpyxl (%s):\n", rows,
                qPrintable(gWorkbook));
    std::printf("  ours:                        %9.2f ms  (%d rows, checksum %.2f)\n", gOursMs, gOurs.rows,
                gOurs.checksum);
    // A failed outside reader is reported in place of its time and does not change the exit code.
    auto line = [](const char* name, const Outside& o) {
        if (!o.ok) {
            std::printf("  %-28s failed: %s\n", name, qPrintable(o.error));
            return;
        }
        std::printf("  %-28s %9.2f ms  (%d rows, checksum %.2f; median of the runs, in its own process)\n", name, o.ms,
                    o.rows, o.checksum);
    };
    line("openpyxl, read-only:", py);
    line("xlsx (npm):", js);
    // Times of 600 ms against our 100 ms give 6.0x, met; 450 ms gives 4.5x, not met. The verdict
    // is only printed.
    if (py.ok && gOursMs > 0) {
        std::printf("  openpyxl / ours: %.1fx (target at least 5x): %s\n", py.ms / gOursMs,
                    py.ms / gOursMs >= 5 ? "met" : "NOT met");
    }
    if (js.ok && gOursMs > 0) {
        std::printf("  xlsx / ours:     %.1fx (target above 1x): %s\n", js.ms / gOursMs,
                    js.ms > gOursMs ? "met" : "NOT met");
    }

    if (million) {
        QTemporaryDir tmp;
        const QString path = tmp.path() + QStringLiteral("/milhao.xlsx");
        const int n = 1000000;
        if (!writeMillionRows(path, n)) {
            std::printf("\ncould not write the million-row sheet\n");
            return 1;
        }
        // The mark never falls, so this figure already covers the benchmark and the writing of the
        // sheet; the growth printed is what reading adds above that peak.
        const long before = peakRssKb();
        auto book = Workbook::open(path);
        Sheet& sheet = book->sheet(1);
        double sum = 0;
        for (int r = 1; r <= n; ++r) {
            // Row 1 should add 1000001, the 7 letters of the shared string and 1.5. Rows are asked
            // for in ascending order, starting at 1 because this sheet has no header.
            sum += sheet.cell(r, 1).number + double(sheet.cell(r, 2).text.size()) + sheet.cell(r, 3).number;
        }
        const long after = peakRssKb();
        std::printf("\nA sheet of %d rows (%.1f MB zipped) read to its end: peak memory %.1f MB before, %.1f MB after "
                    "(grew %.1f MB; checksum %.1f)\n",
                    n, double(QFileInfo(path).size()) / 1e6, before / 1024.0, after / 1024.0, (after - before) / 1024.0,
                    sum);
    }
    benchmark::Shutdown();
    return 0;
}
