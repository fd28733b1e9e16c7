// host_target.cc - a libFuzzer entry over one input path of koravel-host;
// FUZZ_HOST_TARGET (a FuzzHostTarget) says which.
#include <cstdio>

#include "fuzz/host_harness.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzzHostCanary();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string fault = fuzzHostRun(static_cast<FuzzHostTarget>(FUZZ_HOST_TARGET), data, size);
    if (!fault.empty()) {
        std::fprintf(stderr, "koravel-host fuzz (%s): %s\n", fuzzHostName(static_cast<FuzzHostTarget>(FUZZ_HOST_TARGET)),
                     fault.c_str());
        __builtin_trap();
    }
    return 0;
}
