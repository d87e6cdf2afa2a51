// The .xlsx reader under libFuzzer. An input that starts like a zip is the file itself;
// any other input is the workbook's XML parts separated by lines "====" (workbook.xml, its
// relationships, the shared strings, the sheets), stored in a zip here, so that mutations
// reach the XML parser instead of breaking the compression.
#include "common.h"

#include <zip.h>

#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tarvelo;
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    if (in.substr(0, 2) == "PK") {
        fuzz::readWorkbook(fuzz::writeInput(".xlsx", data, size));
        return 0;
    }
    std::vector<std::string_view> parts;
    for (size_t from = 0;;) {
        const size_t at = in.find("\n====\n", from);
        parts.push_back(in.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
        if (at == std::string_view::npos || parts.size() == 8) break;
        from = at + 6;
    }
    static const char* const kNames[] = {
        "xl/workbook.xml",          "xl/_rels/workbook.xml.rels", "xl/sharedStrings.xml", "xl/worksheets/sheet1.xml",
        "xl/worksheets/sheet2.xml", "xl/worksheets/sheet3.xml",   "xl/styles.xml",        "_rels/.rels"};
    const QString path = QStringLiteral("/dev/shm/tarvelo-fuzz-%1-parts.xlsx").arg(getpid());
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z) abort();
    for (size_t i = 0; i < parts.size(); ++i) {
        if (parts[i].empty()) continue;
        zip_source_t* src = zip_source_buffer(z, parts[i].data(), parts[i].size(), 0);
        const zip_int64_t index = zip_file_add(z, kNames[i], src, ZIP_FL_OVERWRITE);
        if (index < 0) abort();
        zip_set_file_compression(z, zip_uint64_t(index), ZIP_CM_STORE, 0);
    }
    if (zip_close(z) != 0) {
        zip_discard(z);
        return 0;
    }
    fuzz::readWorkbook(path);
    return 0;
}
