// fuzz_target.cc - the libFuzzer entry: any broken promise of the module traps.
#include <cstdio>

#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string fault = fuzzRun(data, size);
    if (!fault.empty()) {
        std::fprintf(stderr, "koravel fuzz: %s\n", fault.c_str());
        __builtin_trap();
    }
    return 0;
}
