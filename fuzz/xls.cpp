// The .xls reader under libFuzzer: the input is the file.
#include "common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tarvelo::fuzz::readWorkbook(tarvelo::fuzz::writeInput(".xls", data, size));
    return 0;
}
