/*
 * Tests redact_sensitive_log and append_log, which writes "[LEVEL] message" lines to
 * logs/launcher.log. Redaction masks secret options, secret key=value words and words holding
 * session tokens, and collapses every whitespace run, Unicode spaces included, to one space.
 * append_log redacts first, then cuts an over-long line with an ellipsis. It moves the file aside
 * once it has reached kLogRotateBytes, keeping four numbered older copies. It drops the line
 * rather than follow a link, wait on a FIFO or write where logs is not a directory. cache_dir_path
 * creates and returns logs/cache.
 */
#include "core/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/sandbox.h"

namespace varnis {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// One input and the exact text that redaction must give back for it.
struct RedactionCase {
    std::string input;
    std::string expected;
};

class RedactionTest : public ::testing::TestWithParam<RedactionCase> {};

TEST_P(RedactionTest, MasksSecretsWordByWord) {
    EXPECT_EQ(redact_sensitive_log(GetParam().input), GetParam().expected);
}

// Keys match case-sensitively and only as whole words, so Password=, TOKEN=, --password= and
// my_token= stay. After token= everything up to the word's end is masked, so "a=b=c" goes whole.
// Any word holding lower-case varnis-jwt- becomes [REDACTED_JWT], even a JSON fragment or a bare
// prefix.
INSTANTIATE_TEST_SUITE_P(
    Rules, RedactionTest,
    ::testing::Values(RedactionCase{"start --launcher-token=abc123 --lang=ru",
                                    "start --launcher-token=[REDACTED] --lang=ru"},
                      RedactionCase{"--launcher-token=", "--launcher-token=[REDACTED]"},
                      RedactionCase{"password=hunter2", "password=[REDACTED]"},
                      RedactionCase{"token=a=b=c", "token=[REDACTED]"},
                      // Rule 2 wins over rule 3 even when the value is a session token.
                      RedactionCase{"token=varnis-jwt-0123", "token=[REDACTED]"},
                      // Rule 1 wins over rule 3.
                      RedactionCase{"--launcher-token=varnis-jwt-1", "--launcher-token=[REDACTED]"},
                      RedactionCase{"Password=x TOKEN=y --password=z my_token=w",
                                    "Password=x TOKEN=y --password=z my_token=w"},
                      RedactionCase{"--token=varnis-jwt-abc", "[REDACTED_JWT]"},
                      RedactionCase{"{\"t\":\"varnis-jwt-0011\"}", "[REDACTED_JWT]"},
                      RedactionCase{"prefix varnis-jwt- suffix", "prefix [REDACTED_JWT] suffix"},
                      RedactionCase{"VARNIS-JWT-abc", "VARNIS-JWT-abc"},
                      RedactionCase{"  a\t\tb\nc\r\n  ", "a b c"},
                      RedactionCase{"a\u00a0b\u2003c\u3000d", "a b c d"}, RedactionCase{"", ""},
                      RedactionCase{" \n\t ", ""}));

class LogTest : public test::SandboxTest {};

TEST_F(LogTest, WritesLevelAndRedactedMessage) {
    append_log("INFO", "launch --launcher-token=secret");
    append_log("debug", "Any level");
    // A blank message still writes its level, leaving "[WARN] " with a trailing space; the level
    // is copied as given, lower case included.
    append_log("WARN", "  ");
    EXPECT_EQ(read_file("logs/launcher.log"),
              "[INFO] launch --launcher-token=[REDACTED]\n[debug] Any level\n[WARN] \n");
}

TEST_F(LogTest, MultiLineMessageBecomesOneLine) {
    append_log("ERROR", "first\nsecond   third");
    EXPECT_EQ(read_file("logs/launcher.log"), "[ERROR] first second third\n");
}

TEST_F(LogTest, AHugeMessageBecomesOneLineCutAt64KiB) {
    const std::string prefix = "[INFO] ";
    // Room is what a message may use: the limit minus "[INFO] " (7 bytes) and the newline. A cut
    // message keeps room - 3 bytes plus "…", which is three bytes in UTF-8, so a cut line is
    // exactly kMaxLogLineBytes long.
    const std::size_t room = kMaxLogLineBytes - prefix.size() - 1;
    struct Case {
        const char* name;
        std::string message;
        std::string expected_line;
    };
    const std::string two_mib(2 * 1024 * 1024, 'x');
    const std::string fits(room, 'y');
    // A three-byte letter would straddle the cut: it goes whole.
    const std::string cyrillic_straddle = std::string(room - 4, 'z') + "жжж";
    const Case cases[] = {
        {"2 MiB", two_mib, prefix + std::string(room - 3, 'x') + "…\n"},
        {"exactly full", fits, prefix + fits + "\n"},
        {"one byte over", fits + "y", prefix + std::string(room - 3, 'y') + "…\n"},
        {"letter at the cut", cyrillic_straddle, prefix + std::string(room - 4, 'z') + "…\n"},
        {"token at the cut", std::string(room - 5, 'a') + " varnis-jwt-0123456789abcdef01234567",
         prefix + std::string(room - 5, 'a') + " [" + "…\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from no file, so no earlier line or rotation counts toward the length
        // checked.
        fs::remove("logs/launcher.log");
        append_log("INFO", c.message);
        const std::string log = read_file("logs/launcher.log");
        EXPECT_LE(log.size(), kMaxLogLineBytes);
        EXPECT_EQ(log, c.expected_line);
    }
}

TEST_F(LogTest, FileJustBelowLimitIsNotRotated) {
    write_file("logs/launcher.log", std::string(kLogRotateBytes - 1, 'x'));
    append_log("INFO", "next");
    EXPECT_FALSE(fs::exists("logs/launcher.1.log"));
    // The added 12 is "[INFO] next\n"; the size is checked before writing, so a file below the
    // limit takes the line even though it then passes the limit.
    EXPECT_EQ(fs::file_size("logs/launcher.log"), kLogRotateBytes - 1 + 12);
}

// At exactly the limit the whole old file becomes launcher.1.log, and the line starts a new
// launcher.log.
TEST_F(LogTest, FileAtLimitRotatesBeforeTheLine) {
    write_file("logs/launcher.log", std::string(kLogRotateBytes, 'x'));
    append_log("INFO", "next");
    EXPECT_EQ(fs::file_size("logs/launcher.1.log"), kLogRotateBytes);
    EXPECT_EQ(read_file("logs/launcher.log"), "[INFO] next\n");
    EXPECT_FALSE(fs::exists("logs/launcher.2.log"));
}

// Each generation fills the log with its own digit, and the append rotates it, pushing older
// copies up one number. After six, launcher.i holds generation 7 - i, so .1 holds 6 and .4 holds
// 3.
TEST_F(LogTest, SixRotationsKeepTheFourNewest) {
    for (int generation = 1; generation <= 6; ++generation) {
        write_file("logs/launcher.log",
                   std::string(kLogRotateBytes, static_cast<char>('0' + generation)));
        append_log("INFO", "rotated");
    }
    // Generation 6 is the newest rotated file; 1 and 2 are gone.
    for (int index = 1; index <= 4; ++index) {
        const auto content = read_file("logs/launcher." + std::to_string(index) + ".log");
        ASSERT_EQ(content.size(), kLogRotateBytes);
        EXPECT_EQ(content.front(), static_cast<char>('0' + 7 - index)) << "launcher." << index;
    }
    EXPECT_FALSE(fs::exists("logs/launcher.5.log"));
    EXPECT_EQ(read_file("logs/launcher.log"), "[INFO] rotated\n");
}

// When logs is a plain file the directory cannot be made; append_log neither throws nor changes
// that file.
TEST_F(LogTest, LogsAsPlainFileDropsTheLine) {
    write_file("logs", "not a directory");
    append_log("INFO", "dropped");
    EXPECT_EQ(read_file("logs"), "not a directory");
    // The cache path is still handed out; using it fails at the caller.
    EXPECT_EQ(cache_dir_path(), fs::path("logs/cache"));
}

// What stands at the log's name and is no regular file never holds a line
// up nor leads it elsewhere: a link is not followed, a FIFO without a reader
// is not waited for, and a FIFO with one gets nothing either.
TEST_F(LogTest, ALinkOrAFifoAtTheLogDropsTheLine) {
    write_file("outside.txt", "mine\n");
    fs::create_directories("logs");
    fs::create_symlink(fs::absolute("outside.txt"), "logs/launcher.log");
    append_log("INFO", "not through the link");
    EXPECT_EQ(read_file("outside.txt"), "mine\n");

    fs::remove("logs/launcher.log");
    ASSERT_EQ(::mkfifo("logs/launcher.log", 0666), 0);
    // append_log must return here rather than block in open waiting for a reader.
    append_log("INFO", "no reader");
    // O_NONBLOCK lets this reader open at once, without waiting for a writer.
    const int reader = ::open("logs/launcher.log", O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    append_log("INFO", "a reader");
    char byte = 0;
    // Either 0 or -1 with EAGAIN shows that no byte reached the FIFO.
    EXPECT_LE(::read(reader, &byte, 1), 0);
    ::close(reader);
}

// A log that is also a file elsewhere (a hard link) is not appended to: its
// name goes, and the line starts a fresh log.
TEST_F(LogTest, AHardLinkAtTheLogStartsAFreshLog) {
    write_file("outside.txt", "mine\n");
    fs::create_directories("logs");
    fs::create_hard_link("outside.txt", "logs/launcher.log");
    append_log("INFO", "not through the link");
    EXPECT_EQ(read_file("outside.txt"), "mine\n");
    // The count falling back to 1 shows the log's name was unlinked, not that the shared file was
    // truncated.
    EXPECT_EQ(fs::hard_link_count("outside.txt"), 1u);
    EXPECT_EQ(read_file("logs/launcher.log"), "[INFO] not through the link\n");
}

TEST_F(LogTest, CacheDirIsCreatedOnDemand) {
    // The first call creates the directory as well as naming it.
    EXPECT_EQ(cache_dir_path(), fs::path("logs/cache"));
    EXPECT_TRUE(fs::is_directory("logs/cache"));
}

} // namespace
} // namespace varnis
