// Replays the fuzzer's seed corpus and the committed inputs that once failed
// through the fuzz harness, so that every build checks them, not only the
// fuzzing stage.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz/harness.h"
#include "testhost/fixture.h"

namespace {

class FuzzReplay : public HostTest {
protected:
    void replay(const char *dir) {
        std::filesystem::path path = std::filesystem::path(KORAVEL_FUZZ_DIR) / dir;
        size_t files = 0;
        for (const auto &entry : std::filesystem::directory_iterator(path)) {
            std::string name = entry.path().filename().string();
            if (!entry.is_regular_file() || name[0] == '.' || name == "README.md") continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            SCOPED_TRACE(name);
            EXPECT_EQ("", fuzzRun(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()));
            ++files;
        }
        EXPECT_GT(files, 0u);
    }
};

}  // namespace

TEST_F(FuzzReplay, Seeds) { replay("seeds"); }
TEST_F(FuzzReplay, Regressions) { replay("regressions"); }
