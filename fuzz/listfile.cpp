// The list-file reader under libFuzzer. Any bytes are refused with a ListFileError or read;
// what was read is written, and the written file must read back to the same bytes.
#include "batch/ListFile.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tarvelo;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    ListFileContent read;
    try {
        read = parseListFile(bytes, QStringLiteral("fuzz.xml"));
    } catch (const ListFileError&) { return 0; }
    BatchList list;
    list.replace(read.fields, read.lines);
    const QByteArray once = listFileBytes(list);
    ListFileContent again = parseListFile(once, QStringLiteral("again.xml")); // must not refuse
    BatchList second;
    second.replace(again.fields, again.lines);
    if (listFileBytes(second) != once) abort();
    return 0;
}
