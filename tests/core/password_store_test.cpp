/*
 * Checks that a password sealed under a per-user key file comes back unchanged, and that a
 * missing, damaged or unsuitable key gives a refusal. The fixture points XDG_CONFIG_HOME at a new
 * temporary folder, so the key made by the first sealing call in a test is the one its later calls
 * read. The tests then vary the password, the stored text, what lies at the key's path, or the
 * environment that locates the folder. SealPassword also reports why a key was refused.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sodium.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "core/password_store.h"

namespace {

// Each test gets its own per-user folder, and the environment is restored.
class PasswordStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the six X's in place, so m_root itself ends up holding the name of the
        // folder made.
        m_root = ::testing::TempDir() + "password_store_XXXXXX";
        ASSERT_NE(::mkdtemp(m_root.data()), nullptr);
        // Both variables are saved before UseConfigHome overwrites one; in the other order
        // TearDown would put back the test's own path.
        SaveEnv("XDG_CONFIG_HOME", m_oldXdg);
        SaveEnv("HOME", m_oldHome);
        UseConfigHome(m_root + "/xdg");
    }

    void TearDown() override
    {
        RestoreEnv("XDG_CONFIG_HOME", m_oldXdg);
        RestoreEnv("HOME", m_oldHome);
        // The error_code overload keeps a failed clean-up from throwing out of TearDown.
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    // Sets the variable without making the folder, which leaves that to the code under test.
    void UseConfigHome(const std::string& path) { ::setenv("XDG_CONFIG_HOME", path.c_str(), 1); }

    static mode_t ModeOf(const std::string& path)
    {
        struct stat info {};
        EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
        // Drops the file type and keeps the permission, set-id and sticky bits: a plain file's
        // 0100600 becomes 0600.
        return info.st_mode & 07777;
    }

    static std::string ReadAll(const std::string& path)
    {
        // The key is raw bytes, hence binary mode; a file that does not open reads as an empty
        // string.
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string m_root;

private:
    // An unset variable leaves the optional empty, which RestoreEnv turns back into unset instead
    // of an empty value.
    static void SaveEnv(const char* name, std::optional<std::string>& into)
    {
        if (const char* value = std::getenv(name))
            into = value;
    }
    static void RestoreEnv(const char* name, const std::optional<std::string>& value)
    {
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }

    std::optional<std::string> m_oldXdg;
    std::optional<std::string> m_oldHome;
};

TEST_F(PasswordStoreTest, RoundTripsAnyPasswordInAPrintableForm)
{
    // Covers no bytes at all, bytes that are not valid UTF-8, markup with line ends, and a long
    // value. The explicit length 9 keeps the embedded zero; without it the string would stop at
    // "zero".
    const std::string passwords[] = {
        "",
        "secret",
        "\xCF\xE0\xF0\xEE\xEB\xFC",
        "a<b>c</pwd>\r\nd",
        std::string("zero\0byte", 9),
        std::string(300, 'p'),
    };
    for (const std::string& password : passwords) {
        const std::optional<std::string> stored = ProtectPassword(password);
        ASSERT_TRUE(stored) << password;
        EXPECT_TRUE(stored->starts_with("cv1:")) << *stored;
        EXPECT_EQ(stored->find_first_of("<>\r\n", 0), std::string::npos) << *stored;
        // A very short password could turn up in the encoded text by chance, and an empty one is
        // found in every string.
        if (password.size() > 3) {
            EXPECT_EQ(stored->find(password), std::string::npos) << *stored;
        }
        EXPECT_EQ(UnprotectPassword(*stored), password);
    }
    // A fresh nonce each time: equal passwords are not seen to be equal.
    EXPECT_NE(*ProtectPassword("secret"), *ProtectPassword("secret"));
}

TEST_F(PasswordStoreTest, MakesTheKeyOnceOwnerOnly)
{
    EXPECT_EQ(PasswordKeyFolder(), m_root + "/xdg/corvinet");
    ASSERT_TRUE(ProtectPassword("x"));
    // SetUp makes only m_root, so both folder levels come from the sealing call above and both
    // must be closed to others.
    EXPECT_EQ(ModeOf(m_root + "/xdg"), 0700u);
    EXPECT_EQ(ModeOf(PasswordKeyFolder()), 0700u);
    EXPECT_EQ(ModeOf(PasswordKeyPath()), 0600u);
    const std::string key = ReadAll(PasswordKeyPath());
    EXPECT_EQ(key.size(), static_cast<std::size_t>(crypto_secretbox_KEYBYTES));

    const std::optional<std::string> stored = ProtectPassword("y");
    ASSERT_TRUE(stored);
    // The second sealing must reuse the key byte for byte, or the first value would no longer
    // open.
    EXPECT_EQ(ReadAll(PasswordKeyPath()), key);
    EXPECT_EQ(UnprotectPassword(*stored), "y");
}

TEST_F(PasswordStoreTest, ASealedValueThatDoesNotOpenGivesNoPasswordAnythingElseIsPlain)
{
    const std::string stored = *ProtectPassword("secret");
    std::string tampered = stored;
    // Index 10 lies past the four-character "cv1:" mark, so the sealed part changes and not the
    // mark; the choice of letter guarantees a real difference.
    tampered[10] = tampered[10] == 'A' ? 'B' : 'A';
    const std::string truncated = stored.substr(0, stored.size() - 4);

    // The mark counts only in lower case and at the very start; substr(4) cuts it off so that
    // "CV1:" can take its place.
    const std::string plain[] = {"hunter2", "CV1:" + stored.substr(4), " " + stored, ""};
    for (const std::string& value : plain) {
        EXPECT_FALSE(IsProtectedPassword(value)) << value;
        EXPECT_EQ(UnprotectPassword(value), value);
    }
    // The mark alone makes a value protected. One that then fails to open gives nullopt, so the
    // sealed text is never handed on as if it were the password.
    const std::string unopened[] = {"cv1:", "cv1:!!!!", "cv1:AAAA", tampered, truncated, stored + "AAAA"};
    for (const std::string& value : unopened) {
        EXPECT_TRUE(IsProtectedPassword(value)) << value;
        EXPECT_EQ(UnprotectPassword(value), std::nullopt) << value;
    }

    // Another user's key does not open it either.
    UseConfigHome(m_root + "/other");
    EXPECT_EQ(UnprotectPassword(stored), std::nullopt);
}

TEST_F(PasswordStoreTest, ReadingNeverMakesAKey)
{
    EXPECT_EQ(UnprotectPassword("cv1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"), std::nullopt);
    struct stat info {};
    // Not even the folder may appear, let alone the key file.
    EXPECT_NE(::stat(PasswordKeyFolder().c_str(), &info), 0);
}

TEST_F(PasswordStoreTest, NoKeyNoProtectedValue)
{
    // A file where a folder should be stops the key folder, even for root.
    std::ofstream(m_root + "/blocker") << "x";
    UseConfigHome(m_root + "/blocker/xdg");
    EXPECT_FALSE(ProtectPassword("secret"));

    // A damaged key is neither used nor replaced: passwords sealed with the
    // old key must not become unreadable behind the user's back.
    UseConfigHome(m_root + "/xdg");
    // Nothing has been sealed under this path yet, so the folders are made by hand for the damaged
    // key to be written into.
    ASSERT_EQ(::mkdir((m_root + "/xdg").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(PasswordKeyFolder().c_str(), 0700), 0);
    std::ofstream(PasswordKeyPath()) << "short";
    EXPECT_FALSE(ProtectPassword("secret"));
    EXPECT_EQ(ReadAll(PasswordKeyPath()), "short");
}

// What another user could put at the key's name in a folder they may write
// (root sealing a service's password): nothing is read from it, made in its
// place or waited on, and the refusal says why.
TEST_F(PasswordStoreTest, AKeyThatIsNoPlainFileWithOneNameIsRefusedAndNeverWaitedOn)
{
    // A valid key is made and then moved aside, so the links below lead to good contents and are
    // refused for their kind alone.
    ASSERT_TRUE(ProtectPassword("x"));
    const std::string elsewhere = m_root + "/elsewhere.key";
    ASSERT_EQ(::rename(PasswordKeyPath().c_str(), elsewhere.c_str()), 0);
    const std::string key = ReadAll(elsewhere);
    const struct {
        const char* name;
        // Puts something at the second path; only the two link cases use the first, the moved key.
        int (*plant)(const char* elsewhere, const char* key);
        CheckedOpenStatus status;
    } cases[] = {
        {"a pipe", [](const char*, const char* at) { return ::mkfifo(at, 0600); }, CheckedOpenStatus::NotRegular},
        {"a hard link", [](const char* from, const char* at) { return ::link(from, at); },
         CheckedOpenStatus::SeveralLinks},
        {"a symbolic link", [](const char* from, const char* at) { return ::symlink(from, at); },
         CheckedOpenStatus::Link},
        {"a folder", [](const char*, const char* at) { return ::mkdir(at, 0700); }, CheckedOpenStatus::Folder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.plant(elsewhere.c_str(), PasswordKeyPath().c_str()), 0);
        // Opening a pipe for reading normally blocks until a writer comes, so a waiting
        // implementation would hang here.
        const SealedPassword sealed = SealPassword("secret");
        EXPECT_FALSE(sealed.stored);
        EXPECT_EQ(sealed.keyStatus, c.status);
        EXPECT_EQ(UnprotectPassword("cv1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"), std::nullopt);
        std::error_code ignored;
        // Removes the entry itself and not a link's target; the name must be free, as the next
        // plant call fails on an existing one.
        std::filesystem::remove(PasswordKeyPath(), ignored);
        EXPECT_EQ(ReadAll(elsewhere), key);
    }
}

TEST_F(PasswordStoreTest, KeyFolderFallsBackToHome)
{
    ::setenv("HOME", (m_root + "/home").c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(PasswordKeyFolder(), m_root + "/home/.config/corvinet");
    // A relative XDG_CONFIG_HOME is ignored, so the folder stays the one under HOME.
    UseConfigHome("relative/xdg");
    EXPECT_EQ(PasswordKeyFolder(), m_root + "/home/.config/corvinet");
}

} // namespace
