// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
// The server killed at random moments while it stores files: nothing acknowledged is lost or torn.
#include "server/tests/fixture.h"

#include <atomic>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <random>
#include <thread>

using namespace servertest;

namespace {

// Kills the server again and again while two threads upload, and checks after each kill that
// whatever was answered with 200 is still there, whole. Each round uploads, kills, joins the
// threads, checks the data folder with no server running, restarts on the same folder and
// downloads the acknowledged files. The hashes of acknowledged uploads are carried from round to
// round under one mutex, so a later kill is also tested against earlier files.
constexpr int kKills = 24;
// Thread 0 saves the rolling file and any other thread adds new files. Only one may do the rolling
// saves, since a single hash is kept for the save in flight.
constexpr int kUploaders = 2;

// Reads the whole file in binary mode, so the bytes can be hashed unchanged. A file that cannot be
// opened gives an empty string.
std::string readFile(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class CrashSafety : public FreshServer
{
};

TEST_F(CrashSafety, killedWhileUploadingLosesNothingAcknowledged)
{
    std::mt19937 random(std::random_device{}());
    std::map<std::string, std::string> acknowledged; // name -> hash
    std::mutex acknowledgedMutex;
    // The one file saved again and again with its base hash: after a kill it holds the last
    // acknowledged version or the one in flight at that moment.
    std::string rollingHash;
    std::string rollingInFlight;
    // Used again after each restart without a new login, so the login too has to survive the
    // kills.
    const std::string token = admin->token;
    int counter = 0;

    ASSERT_EQ(admin->upload("akt", "Rolling.xlsx", makeWorkbook("rolling start")).status, 200);
    // Hashes a second workbook made from the same text, which relies on makeWorkbook giving the
    // same bytes each time.
    rollingHash = sha256(makeWorkbook("rolling start"));

    for (int round = 0; round < kKills; ++round) {
        ApiClient client(server->port());
        client.token = token;
        // Set by whichever uploader first gets an answer other than 200, normally because of the
        // kill. It stops the other one and ends the wait below.
        std::atomic<bool> dead{false};
        std::vector<std::thread> uploaders;
        for (int u = 0; u < kUploaders; ++u) {
            uploaders.emplace_back([&, u] {
                ApiClient mine = client;
                while (!dead) {
                    int n = 0;
                    {
                        std::lock_guard lock(acknowledgedMutex);
                        n = ++counter;
                    }
                    if (u == 0) {
                        const std::string bytes = makeWorkbook("rolling " + std::to_string(n));
                        std::string base;
                        {
                            // The new hash is noted before the request leaves, because a killed
                            // server may have stored the save without answering. The lock ends
                            // with this block, so it is not held during the upload.
                            std::lock_guard lock(acknowledgedMutex);
                            base = rollingHash;
                            rollingInFlight = sha256(bytes);
                        }
                        const Reply reply = mine.upload("akt", "Rolling.xlsx", bytes, base);
                        if (reply.status != 200) {
                            dead = true;
                            return;
                        }
                        std::lock_guard lock(acknowledgedMutex);
                        rollingHash = reply.json["file"]["hash"];
                    } else {
                        const std::string name = "File " + std::to_string(n) + ".xlsx";
                        // The second argument runs through 0, 300 and so on up to 1800, so the
                        // files differ in more than their names: n = 10 gives 3 * 300 = 900.
                        const std::string bytes = makeWorkbook(name, static_cast<std::size_t>(n % 7) * 300);
                        const Reply reply = mine.upload("reports", name, bytes);
                        if (reply.status != 200) {
                            dead = true;
                            return;
                        }
                        EXPECT_EQ(reply.json["file"]["hash"], sha256(bytes));
                        std::lock_guard lock(acknowledgedMutex);
                        // Recorded only after the 200, so the map holds nothing the server did not
                        // promise. The shared counter makes each name unique across rounds.
                        acknowledged[name] = sha256(bytes);
                    }
                }
            });
        }
        // Kill only once this round has stored something, so a slow machine (a sanitizer build, a
        // busy CI host) still tests kills between acknowledged uploads, not only during start-up.
        const std::size_t before = [&] {
            std::lock_guard lock(acknowledgedMutex);
            return acknowledged.size();
        }();
        // Waits at most ten seconds and then kills anyway. Only new files in "reports" end the
        // wait, as rolling saves are not in the map.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!dead && std::chrono::steady_clock::now() < giveUp) {
            {
                std::lock_guard lock(acknowledgedMutex);
                if (acknowledged.size() > before) {
                    break;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // A random pause of 10 to 120 ms lets the kill fall at a different point of an upload each
        // time.
        std::this_thread::sleep_for(
            std::chrono::milliseconds(std::uniform_int_distribution<int>(10, 120)(random)));
        // The kill has to come before the joins: the uploaders loop until a request fails. Once
        // they are joined, the hashes no longer change.
        server->kill();
        for (auto &thread : uploaders) {
            thread.join();
        }

        // Runs before the restart, so it judges the folder as the kill left it and not as a
        // starting server may have tidied it.
        const auto check = runServerCommand({"check", "--data", data().string()});
        ASSERT_EQ(check.exitCode, 0) << "round " << round << ": " << check.out << check.err;
        for (const auto &entry : std::filesystem::directory_iterator(data() / "blobs")) {
            const std::string name = entry.path().filename().string();
            // A SHA-256 in hex has 64 characters. Such files are named after the hash of their
            // content, so a half-written one would not match its name; other names are skipped.
            if (name.size() == 64) {
                ASSERT_EQ(sha256(readFile(entry.path())), name) << "torn blob after round " << round;
            }
        }

        server = std::make_unique<ServerProcess>(data());
        ApiClient reader(server->port());
        reader.token = token;
        std::lock_guard lock(acknowledgedMutex);
        // Goes through the files of all rounds so far, and compares both the hash the server
        // reports and the hash of the bytes it sends.
        for (const auto &[name, hash] : acknowledged) {
            const Reply reply = reader.download("reports", name);
            ASSERT_EQ(reply.status, 200) << "round " << round << ": lost " << name;
            ASSERT_EQ(reply.header("X-File-Hash"), hash);
            ASSERT_EQ(sha256(reply.body), hash) << "round " << round << ": " << name;
        }
        const Reply rolling = reader.download("akt", "Rolling.xlsx");
        ASSERT_EQ(rolling.status, 200);
        const std::string now = rolling.header("X-File-Hash");
        ASSERT_TRUE(now == rollingHash || now == rollingInFlight) << "round " << round;
        ASSERT_EQ(sha256(rolling.body), now);
        // If the save in flight was stored, its hash is the base for the next round. Keeping the
        // old one would make the next rolling upload fail as a conflict and stop both uploaders
        // early.
        rollingHash = now;
    }
    // Asks for more than one acknowledged file per kill on average, so that a run in which hardly
    // anything was stored does not pass.
    EXPECT_GT(acknowledged.size(), static_cast<std::size_t>(kKills))
        << "the kills came too early to test much";
    std::printf("%zu uploads acknowledged across %d kills\n", acknowledged.size(), kKills);
}

} // namespace
