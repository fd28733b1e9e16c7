// register_test.cc - self-registration over the in-memory registry.
#include "register/register.h"

#include <cstring>
#include <string>
#include <vector>

#include "koravel.h"
#include "register/registry.h"
#include "testhost/fixture.h"

namespace {

class RegisterTest : public HostTest {
protected:
    void SetUp() override { regMemReset(); }
    void TearDown() override {
        EXPECT_EQ(0u, regMemOpenHandles()) << "registry keys left open";
        HostTest::TearDown();
        regMemReset();
    }
};

std::string dump() {
    std::string text(regMemDump(nullptr, 0), '\0');
    regMemDump(&text[0], static_cast<uint32_t>(text.size() + 1));
    return text;
}

// A value of another component, written before the module registers.
struct Foreign {
    RegRoot root;
    const char *path;
    const char *name;
    const char *data;
};

void writeForeign(const Foreign &entry) {
    RegKey key = nullptr;
    ASSERT_EQ(REG_OK, regCreateKey(entry.root, entry.path, REG_ACCESS_READ_WRITE, &key));
    ASSERT_EQ(REG_OK, regSetString(key, entry.name, entry.data, uint32_t(strlen(entry.data) + 1)));
    ASSERT_EQ(REG_OK, regCloseKey(key));
}

#define CLASS_KEY "CLSID\\" KV_CLASS_ID "\\MiscInfo"

const std::string kLanguageKeys =
    "HKLM\\SOFTWARE\n"
    "HKLM\\SOFTWARE\\MVS\n"
    "HKLM\\SOFTWARE\\MVS\\TTS\n"
    "HKLM\\SOFTWARE\\MVS\\TTS\\V6.0\n"
    "HKLM\\SOFTWARE\\MVS\\TTS\\V6.0\\TPP\n"
    "HKLM\\SOFTWARE\\MVS\\TTS\\V6.0\\TPP\\FRE_F\n";
const std::string kClassIdValue =
    "  \"CTX_TEXT\" = \"" KV_CLASS_ID "\" (type 1, 39 bytes)\n";
const std::string kLanguageValue = "  \"Language\" = \"French\" (type 1, 7 bytes)\n";
const std::string kClassKeys =
    "HKCR\\CLSID\n"
    "HKCR\\CLSID\\" KV_CLASS_ID "\n"
    "HKCR\\" CLASS_KEY "\n";
const std::string kClassValues =
    "  \"Name\" = \"C:\\WINDOWS\\MVAX\\Tpp\\KORAVEL.DLL\" (type 1, 32 bytes)\n"
    "  \"Description\" = \"Normal Text Processing\" (type 1, 23 bytes)\n"
    "  \"Version\" = \"V6.00\" (type 1, 6 bytes)\n"
    "  \"Command\" = \"Text\" (type 1, 5 bytes)\n"
    "  \"Manufacturer\" = \"Morvane\" (type 1, 8 bytes)\n";

TEST_F(RegisterTest, WritesExactlyTheTwoKeysAndSevenValues) {
    EXPECT_EQ(0, DllRegisterServer());
    EXPECT_EQ(kLanguageKeys + kClassIdValue + kLanguageValue + kClassKeys + kClassValues, dump());
}

TEST_F(RegisterTest, RegisteringTwiceOverwritesInPlace) {
    ASSERT_EQ(0, DllRegisterServer());
    std::string once = dump();
    EXPECT_EQ(0, DllRegisterServer());
    EXPECT_EQ(once, dump());
}

// Whatever other components keep in the registry, unregistering (with
// nothing registered, after registering, and a second time) leaves exactly
// their entries: every key of ours and every ancestor that became empty goes.
TEST_F(RegisterTest, UnregisteringLeavesOnlyOtherComponentsEntries) {
    const std::vector<std::vector<Foreign>> setups = {
        {},
        {{REG_ROOT_LOCAL_MACHINE, "SOFTWARE\\MVS\\TTS\\V6.0", "Engine", "other"}},
        {{REG_ROOT_LOCAL_MACHINE, "SOFTWARE\\MVS\\TTS\\V6.0\\TPP\\ENG_U", "Language", "English"}},
        {{REG_ROOT_LOCAL_MACHINE, "SOFTWARE\\MVS\\TTS\\V6.0\\TPP\\FRE_F", "Extra", "kept"}},
        {{REG_ROOT_CLASSES, "CLSID\\{00000000-0000-0000-0000-000000000001}", "", "other"}},
        {{REG_ROOT_CLASSES, CLASS_KEY "\\Other", "Name", "nested"}},
        // Existing ancestors spelt in another case are the same keys.
        {{REG_ROOT_LOCAL_MACHINE, "software\\mvs", "Vendor", "x"},
         {REG_ROOT_CLASSES, "clsid", "Owner", "y"}},
    };
    for (size_t i = 0; i < setups.size(); ++i) {
        SCOPED_TRACE("setup " + std::to_string(i));
        regMemReset();
        for (const Foreign &entry : setups[i]) writeForeign(entry);
        const std::string before = dump();

        EXPECT_EQ(0, DllUnregisterServer());
        EXPECT_EQ(before, dump()) << "nothing registered: nothing changes";

        ASSERT_EQ(0, DllRegisterServer());
        char data[64];
        EXPECT_EQ(REG_OK, regMemGetValue(REG_ROOT_CLASSES, CLASS_KEY, "Version", data,
                                         sizeof data, nullptr));
        EXPECT_EQ(0, DllUnregisterServer());
        EXPECT_EQ(before, dump());
        EXPECT_EQ(0, DllUnregisterServer());
        EXPECT_EQ(before, dump());
    }
}

TEST_F(RegisterTest, MarkerIsExpandedInAnyCaseOnlyAtTheStart) {
    const struct {
        const char *data;
        const char *expected;
    } cases[] = {
        {"<WinDir>\\MVAX", "C:\\WINDOWS\\MVAX"},
        {"<windir>\\MVAX", "C:\\WINDOWS\\MVAX"},
        {"<WINDIR>\\a<WinDir>", "C:\\WINDOWS\\a<WinDir>"},
        {"<wInDiR>", "C:\\WINDOWS"},
        {"x<WinDir>\\MVAX", "x<WinDir>\\MVAX"},
        {" <WinDir>", " <WinDir>"},
        {"<WinDir", "<WinDir"},
        {"<Win Dir>\\a", "<Win Dir>\\a"},
        {"", ""},
    };
    for (const auto &c : cases) {
        char out[REG_WORK_SIZE];
        ASSERT_EQ(0, regExpandData(c.data, out)) << c.data;
        EXPECT_STREQ(c.expected, out) << c.data;
    }
}

// A directory query that fails (0) or answers with the size it would
// need, and a directory that leaves no room for the rest of the data, must
// fail the registration instead of writing past or from an unfilled buffer.
TEST_F(RegisterTest, WindowsDirectoryThatCannotBeUsedFailsRegistration) {
    const std::string rest = "\\MVAX\\Tpp\\KORAVEL.DLL";
    const size_t fits = REG_WORK_SIZE - 1 - rest.size();  // 1002 bytes: exactly fills the buffer
    const struct {
        std::string directory;
        bool ok;
    } cases[] = {
        {"D:\\Win", true},
        {std::string(fits, 'D'), true},
        {"", false},
        {std::string(fits + 1, 'D'), false},
        {std::string(REG_WORK_SIZE - 1, 'D'), false},
        {std::string(REG_WORK_SIZE, 'D'), false},
        {std::string(4000, 'D'), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("directory of " + std::to_string(c.directory.size()) + " bytes");
        regMemReset();
        regMemSetWindowsDirectory(c.directory.c_str());
        char name[REG_WORK_SIZE + 8];
        if (c.ok) {
            EXPECT_EQ(0, DllRegisterServer());
            ASSERT_EQ(REG_OK, regMemGetValue(REG_ROOT_CLASSES, CLASS_KEY, "Name", name,
                                             sizeof name, nullptr));
            EXPECT_EQ(c.directory + rest, name);
        } else {
            EXPECT_EQ(KV_SELFREG_E_CLASS, DllRegisterServer());
            // The language key's values stay; the class key exists without values.
            EXPECT_EQ(kLanguageKeys + kClassIdValue + kLanguageValue + kClassKeys, dump());
        }
        EXPECT_EQ(0, DllUnregisterServer());
        EXPECT_EQ("", dump());
    }
}

// After a failure the keys of later records are still created, but no
// further value is written; a failed close also counts as a failure.
TEST_F(RegisterTest, FailureStopsTheValuesButNotTheKeys) {
    const struct {
        RegMemOp op;
        uint32_t nth;
        std::string expected;
    } cases[] = {
        {REG_OP_CREATE, 1, kClassKeys},
        {REG_OP_CREATE, 2, kLanguageKeys + kClassIdValue + kLanguageValue},
        {REG_OP_SET_VALUE, 2, kLanguageKeys + kClassIdValue + kClassKeys},
        {REG_OP_CLOSE, 1, kLanguageKeys + kClassIdValue + kLanguageValue + kClassKeys},
        {REG_OP_CLOSE, 2, kLanguageKeys + kClassIdValue + kLanguageValue + kClassKeys + kClassValues},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("operation " + std::to_string(c.op) + ", call " + std::to_string(c.nth));
        regMemReset();
        regMemFailCall(c.op, c.nth);
        EXPECT_EQ(KV_SELFREG_E_CLASS, DllRegisterServer());
        EXPECT_EQ(c.expected, dump());
        regMemFailCall(c.op, 0);
        EXPECT_EQ(0, DllUnregisterServer());
        EXPECT_EQ("", dump());
    }
}

// The in-memory registry must refuse what the platform refuses, or the tests
// above would pass for a walk that deletes too much.
TEST_F(RegisterTest, MemoryRegistryRefusesWhatThePlatformRefuses) {
    RegKey key = nullptr;
    ASSERT_EQ(REG_OK, regCreateKey(REG_ROOT_LOCAL_MACHINE, "A\\B", REG_ACCESS_READ, &key));
    EXPECT_EQ(REG_E_ACCESS_DENIED, regSetString(key, "v", "x", 2)) << "no write right";
    EXPECT_EQ(REG_OK, regCloseKey(key));
    EXPECT_EQ(REG_E_INVALID_HANDLE, regCloseKey(key));

    EXPECT_EQ(REG_E_ACCESS_DENIED, regDeleteKey(REG_ROOT_LOCAL_MACHINE, "a")) << "has a subkey";
    EXPECT_EQ(REG_E_ACCESS_DENIED, regDeleteKey(REG_ROOT_LOCAL_MACHINE, "")) << "a root";
    EXPECT_EQ(REG_E_NOT_FOUND, regOpenKey(REG_ROOT_CLASSES, "A", REG_ACCESS_READ, &key));
    EXPECT_EQ(REG_E_INVALID_PARAMETER, regCreateKey(REG_ROOT_LOCAL_MACHINE, "A\\\\C", REG_ACCESS_ALL, &key));
    EXPECT_EQ(REG_E_INVALID_PARAMETER, regCreateKey(REG_ROOT_LOCAL_MACHINE, "A\\", REG_ACCESS_ALL, &key));

    ASSERT_EQ(REG_OK, regOpenKey(REG_ROOT_LOCAL_MACHINE, "a\\b", REG_ACCESS_ALL, &key));
    EXPECT_EQ(REG_OK, regDeleteKey(REG_ROOT_LOCAL_MACHINE, "A\\B"));
    EXPECT_EQ(REG_E_KEY_DELETED, regSetString(key, "v", "x", 2));
    EXPECT_EQ(REG_OK, regCloseKey(key));
    EXPECT_EQ("HKLM\\A\n", dump());
}

}  // namespace
