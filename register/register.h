// register.h - the module's registry entries and the two self-registration
// exports that write and remove them (DllRegisterServer, DllUnregisterServer
// in koravel.h).
#ifndef KORAVEL_REGISTER_REGISTER_H
#define KORAVEL_REGISTER_REGISTER_H

#include <cstdint>

// The component's class identifier in registry string form. Fixed for good:
// hosts find the component by it.
#define KV_CLASS_ID "{96E084DF-D99B-44E2-9F61-891DF6D05F2A}"

// Size of the work buffers a value's name and data are prepared in, and of
// the Windows-directory buffer.
constexpr uint32_t REG_WORK_SIZE = 1024;

// Prepares a value's data for writing: data that begins with "<WinDir>" (in
// any case) has the marker replaced by the Windows directory, anything else
// is copied unchanged. out has REG_WORK_SIZE bytes. 0 with out filled; -1
// when the directory cannot be obtained or the result would not fit.
int32_t regExpandData(const char *data, char *out);

#endif
