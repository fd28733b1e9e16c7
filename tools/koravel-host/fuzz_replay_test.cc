// Replays the seeds of the host's fuzz targets and the committed inputs
// that once failed (fuzz/host-seeds/<target>/, fuzz/regressions/<target>/), so
// that every build checks them, not only the fuzzing stage.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz/host_harness.h"
#include "testhost/fixture.h"

namespace {

class HostFuzzReplay : public HostTest {
protected:
    // Replays every file of dir/<target>/; the number replayed.
    size_t replay(const char *dir, FuzzHostTarget target) {
        std::filesystem::path path = std::filesystem::path(KORAVEL_FUZZ_DIR) / dir / fuzzHostName(target);
        size_t files = 0;
        if (!std::filesystem::is_directory(path)) return 0;
        for (const auto &entry : std::filesystem::directory_iterator(path)) {
            std::string name = entry.path().filename().string();
            if (!entry.is_regular_file() || name[0] == '.' || name == "README.md") continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            SCOPED_TRACE(std::string(fuzzHostName(target)) + "/" + name);
            EXPECT_EQ("", fuzzHostRun(target, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()));
            ++files;
        }
        return files;
    }
};

}  // namespace

TEST_F(HostFuzzReplay, Seeds) {
    fuzzHostCanary();
    for (int target = 0; target < FUZZ_HOST_TARGETS; ++target)
        EXPECT_GT(replay("host-seeds", static_cast<FuzzHostTarget>(target)), 0u) << fuzzHostName(static_cast<FuzzHostTarget>(target));
}

TEST_F(HostFuzzReplay, Regressions) {
    fuzzHostCanary();
    for (int target = 0; target < FUZZ_HOST_TARGETS; ++target) replay("regressions", static_cast<FuzzHostTarget>(target));
}
