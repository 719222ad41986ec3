// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
// serve --config FILE: the settings a file holds, and the command line winning over them.
#include "server/tests/fixture.h"

#include <fstream>

using namespace servertest;
namespace fs = std::filesystem;

namespace {

// Writes small settings files into temporary folders and starts the serve command with them, to
// see which settings take effect and how mistakes are reported. writeConfig supplies the file: its
// unnamed stream closes at the end of the statement, so the text is written out before the path is
// returned. One test then talks to a running server; the others expect the command to end by
// itself with exit code 2 and look for a message in its error output.
fs::path writeConfig(const fs::path &folder, const std::string &text)
{
    const fs::path file = folder / "server.conf";
    std::ofstream(file) << text;
    return file;
}

// The text also covers the forms a file may use: a comment, an empty line, leading spaces, and "="
// with or without spaces around it.
TEST(ConfigFile, settingsApplyAndTheCommandLineWins)
{
    const TempDir dir;
    // Only this folder is prepared with the admin account, so the login below can succeed only if
    // --data won over the file.
    initData(dir.path() / "data");
    // The file names another folder and turns uploads off; the test's --data and --listen win.
    const fs::path file =
        writeConfig(dir.path(), "# shop settings\n\n  data = " + (dir.path() / "other").string() +
                                    "\nmax-upload-mb=0\nlisten = 0.0.0.0:1\n");
    ServerProcess server(dir.path() / "data", {"--config", file.string()});
    ApiClient client(server.port());
    ASSERT_EQ(client.login(kAdmin, kAdminPassword).status, 200) << "the command line's data folder is served";
    // max-upload-mb stands only in the file, so this refusal shows that the file was read and not
    // merely overruled.
    EXPECT_EQ(client.upload("akt", "A.xlsx", makeWorkbook("a")).error, "upload_not_allowed");
    EXPECT_FALSE(fs::exists(dir.path() / "other"));
}

// A switch the file sets is undone on the command line.
TEST(ConfigFile, aSwitchOfTheFileCanBeUndone)
{
    const TempDir dir;
    // The file's switch would allow plain HTTP on 0.0.0.0. The refusal expected below can
    // therefore come only from the false on the command line.
    const fs::path file = writeConfig(dir.path(), "behind-tls-proxy = true\nlisten = 0.0.0.0:0\n");
    const auto result = runServerCommand({"serve", "--data", (dir.path() / "d").string(), "--config",
                                          file.string(), "--behind-tls-proxy=false"});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find("refusing plain HTTP on 0.0.0.0"), std::string::npos) << result.err;
}

TEST(ConfigFile, mistakesNameTheLine)
{
    struct Case
    {
        const char *text;
        const char *message;
    };
    // Several values sit just outside their range, such as 65 for a limit of 64 or 0 for a minimum
    // of 1. In the byte order mark case the hex escape ends at the "t" of threads; a setting
    // starting with a to f would be drawn into it.
    const Case cases[] = {
        {"listen = 127.0.0.1:0\nlisten-on = 127.0.0.1:0\n", "line 2: unknown setting listen-on"},
        {"# comment\nthreads 4\n", "line 2: expected name = value"},
        {"threads = 4\nthreads = 8\n", "line 2: threads is set twice"},
        {"behind-tls-proxy = yes\n", "line 1: behind-tls-proxy must be true or false"},
        {"config = other.conf\n", "line 1: unknown setting config"},
        {"threads = many\n", "--threads must be a whole number"},
        {"threads = 100000\n", "--threads must be from 2 to 256"},
        {"check-threads = 0\n", "--check-threads must be from 1 to 64"},
        {"login-threads = 65\n", "--login-threads must be from 1 to 64"},
        {"lock-seconds = 1e300\n", "--lock-seconds must be at most 86400"},
        {"token-idle-days = 1e300\n", "--token-idle-days must be at most 3650"},
        {"admission-seconds = 0\n", "--admission-seconds must be a positive number"},
        {"check-seconds = 1e300\n", "--check-seconds must be at most 600"},
        {"check-seconds = 0.0001\n", "--check-seconds must be at least 0.001"},
        {"web-root = \"/srv/korvane web\"\n", "line 1: the value of web-root is quoted"},
        {"# settings\nthreads = 4 # more later\n", "line 2: a comment must stand on a line of its own"},
        {"\xEF\xBB\xBFthreads = 4\n", "line 1: starts with a byte order mark"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const TempDir dir;
        const fs::path file = writeConfig(dir.path(), c.text);
        const auto result =
            runServerCommand({"serve", "--data", (dir.path() / "d").string(), "--config", file.string()});
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    }
    // Both paths exist, but one is a folder and the other a device, so a check for existence alone
    // would let them through.
    for (const char *notAFile : {"/tmp", "/dev/null"}) {
        const auto result = runServerCommand({"serve", "--config", notAFile});
        EXPECT_EQ(result.exitCode, 2) << notAFile;
        EXPECT_NE(result.err.find(std::string(notAFile) + " is not a file"), std::string::npos) << result.err;
    }
    // Also covers the joined form --config=FILE, where the other cases pass the path as a separate
    // argument.
    const auto missing = runServerCommand({"serve", "--config=/nonexistent/server.conf"});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_NE(missing.err.find("cannot read the configuration file /nonexistent/server.conf"),
              std::string::npos);
}

} // namespace
