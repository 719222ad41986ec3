// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
// Saving with a base hash, edit locks, names, sessions and login throttling.
#include "server/tests/fixture.h"
#include "server/tests/support/postgres.h"

#include <chrono>
#include <fstream>
#include <iterator>

using namespace servertest;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// The two parameters that name one stored file. Calls that need more, such as rename with
// new_name, write their list out in full.
Params file(const std::string &category, const std::string &name)
{
    return {{"category", category}, {"name", name}};
}

// Asks the server for a fresh listing and picks out one entry, so each call sees the state of that
// moment. A name that is not listed gives JSON null, which tests check with is_null(). Looking up
// a key in that null result yields null again, so a comparison such as open_by against "anna"
// fails cleanly instead of throwing.
json listed(ApiClient &client, const std::string &category, const std::string &name)
{
    const Reply reply = client.post("list", {{"category", category}});
    for (const auto &entry : reply.json["files"]) {
        if (entry["name"] == name) {
            return entry;
        }
    }
    return nullptr;
}

class Saving : public FreshServer
{
};

// Walks one name through the four outcomes of an upload: create, refused without a base hash,
// saved or refused by comparing the base hash, and forced. Each step depends on the version the
// step before left on the server.
TEST_F(Saving, uploadThenExistsThenChangedThenOverwrite)
{
    ApiClient anna = addUser("anna");
    ApiClient carl = addUser("carl");
    const std::string first = makeWorkbook("first");
    const std::string second = makeWorkbook("second");
    const std::string third = makeWorkbook("third");

    // Neither a base hash nor the overwrite flag is given, which means "create": it works because
    // the name is still free.
    Reply reply = anna.upload("akt", "Akt 2026-03.xlsx", first);
    ASSERT_EQ(reply.status, 200) << reply.body;
    const json stored = reply.json["file"];
    EXPECT_EQ(stored["name"], "Akt 2026-03.xlsx");
    EXPECT_EQ(stored["hash"], sha256(first));
    EXPECT_EQ(stored["size"], first.size());
    EXPECT_EQ(stored["updated_by"], "anna");
    EXPECT_EQ(stored["open_by"], "");

    // The same kind of call as Anna's, but the name is taken by now. Carl has shown no knowledge
    // of the stored version, so the answer is "exists" and not "changed".
    reply = carl.upload("akt", "Akt 2026-03.xlsx", second);
    EXPECT_EQ(reply.error, "exists");

    // Carl saves on top of the first version; Anna, still on the first version, is refused.
    reply = carl.upload("akt", "Akt 2026-03.xlsx", second, sha256(first));
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.json["file"]["hash"], sha256(second));
    // Anna's base is the hash of first while the server holds second, so the two differ and her
    // save would wipe out Carl's.
    reply = anna.upload("akt", "Akt 2026-03.xlsx", third, sha256(first));
    EXPECT_EQ(reply.status, 409);
    EXPECT_EQ(reply.error, "changed");
    reply = anna.download("akt", "Akt 2026-03.xlsx");
    EXPECT_EQ(reply.body, second) << "a refused save leaves the stored version alone";

    // Overwrite without a hash replaces whatever is there.
    reply = anna.upload("akt", "Akt 2026-03.xlsx", third, "", true);
    ASSERT_EQ(reply.status, 200);
    reply = carl.download("akt", "Akt 2026-03.xlsx");
    EXPECT_EQ(reply.body, third);
    // The header lets a client learn the base hash for its next save from the download itself.
    EXPECT_EQ(reply.header("X-File-Hash"), sha256(third));
    EXPECT_EQ(listed(carl, "akt", "Akt 2026-03.xlsx")["updated_by"], "anna");

    // Every replaced version is kept.
    const auto versions = runServerCommand({"versions", "--data", data().string(), "--category", "akt"});
    // first was replaced by Carl's save and second by Anna's forced one, so both must be listed.
    // The refused upload of third replaced nothing.
    EXPECT_NE(versions.out.find(sha256(first)), std::string::npos) << versions.out;
    EXPECT_NE(versions.out.find(sha256(second)), std::string::npos) << versions.out;
}

TEST_F(Saving, aWorkbookLabelledAsAFormIsStillAWorkbook)
{
    // HTTP layers label a POST without a content type as a form; the body must stay the workbook.
    const std::string bytes = makeWorkbook("labelled", 2000);
    // Guards the premise of the test: if makeWorkbook ever produced smaller files, the body would
    // no longer exceed 8192 bytes and the upload below would prove less.
    ASSERT_GT(bytes.size(), 8192u);
    const Reply reply =
        admin->post("upload", file("akt", "Form.xlsx"), bytes, "application/x-www-form-urlencoded");
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(admin->download("akt", "Form.xlsx").body, bytes);
    // Nor does a form body add parameters.
    EXPECT_EQ(admin->post("list", {}, "category=akt", "application/x-www-form-urlencoded").error,
              "bad_request");
}

// A base hash claims that a version of this file exists. When the name is gone there is nothing to
// compare with, and the answer must be "changed" rather than a silent create.
TEST_F(Saving, baseHashOfAFileThatIsGoneIsChanged)
{
    ApiClient anna = addUser("anna");
    const std::string first = makeWorkbook("first");
    ASSERT_EQ(anna.upload("menu", "menu.xlsx", first).status, 200);
    ASSERT_EQ(anna.upload("menu", "old-menu.xlsx", first).status, 200);
    ASSERT_EQ(admin->post("delete", file("menu", "menu.xlsx")).status, 200);
    ASSERT_EQ(admin->post("rename", {{"category", "menu"}, {"name", "old-menu.xlsx"}, {"new_name", "x.xlsx"}})
                  .status,
              200);
    // A save based on a version that was deleted or renamed away must not bring it back unasked.
    for (const char *name : {"menu.xlsx", "old-menu.xlsx"}) {
        // Both names once held exactly the content of first, so the hash itself is a true one;
        // only the file behind the name is missing.
        const Reply reply = anna.upload("menu", name, makeWorkbook("edited"), sha256(first));
        EXPECT_EQ(reply.status, 409) << name << ": " << reply.body;
        EXPECT_EQ(reply.error, "changed") << name;
        // The status alone would not show a file created on the way to the refusal, so the listing
        // is checked as well.
        EXPECT_TRUE(listed(anna, "menu", name).is_null()) << name;
    }
}

// Content is stored under its hash, so uploading the same bytes again leads to a blob file that
// already exists. The test demands that the existing file is not taken on trust but ends up with
// the right bytes.
TEST_F(Saving, reuploadRepairsABlobDamagedOnDisk)
{
    const std::string bytes = makeWorkbook("kept");
    ASSERT_EQ(admin->upload("akt", "A.xlsx", bytes).status, 200);
    // A blob's file name is the SHA-256 of the content it should hold, so the path follows from
    // the bytes.
    const auto blob = data() / "blobs" / sha256(bytes);
    std::string damaged = bytes;
    // Flips one bit in the middle byte. The length stays the same, so a check that compares sizes
    // alone would not notice the damage.
    damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x20);
    {
        // The inner scope closes the stream, and so flushes it, before the server reads the blob
        // below.
        std::ofstream out(blob, std::ios::binary | std::ios::trunc);
        out << damaged;
    }
    // Read once damaged, so that a copy in memory could outlive the repair.
    ASSERT_EQ(admin->download("akt", "A.xlsx").status, 200);
    // Same name and same bytes, so the overwrite flag is needed: without it this would be answered
    // with "exists".
    ASSERT_EQ(admin->upload("akt", "A.xlsx", bytes, {}, true).status, 200);
    std::ifstream in(blob, std::ios::binary);
    // Comparing inside EXPECT_TRUE keeps the raw workbook bytes out of the failure message.
    EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == bytes);
    EXPECT_TRUE(admin->download("akt", "A.xlsx").body == bytes) << "no copy of the damaged bytes is served";
}

// The request names no template. Creating in category "ostatok" uses "ostatok.xlsx" from the
// "templates" category, so the template's name follows from the category.
TEST_F(Saving, createFromTemplateCopiesTheTemplate)
{
    ApiClient anna = addUser("anna");
    const std::string blank = makeWorkbook("blank ostatok");
    ASSERT_EQ(admin->upload("templates", "ostatok.xlsx", blank).status, 200);
    Reply reply = anna.post("create_from_template", file("ostatok", "Leftover 2026-03.xlsx"));
    ASSERT_EQ(reply.status, 200) << reply.body;
    // The new file has the template's hash because it has the same bytes, and that hash then
    // serves as the base for the first real save below.
    EXPECT_EQ(reply.json["file"]["hash"], sha256(blank));
    EXPECT_EQ(reply.json["file"]["updated_by"], "anna");
    reply = anna.download("ostatok", "Leftover 2026-03.xlsx");
    EXPECT_EQ(reply.body, blank);
    // Editing the copy leaves the template alone.
    ASSERT_EQ(anna.upload("ostatok", "Leftover 2026-03.xlsx", makeWorkbook("filled"), sha256(blank)).status,
              200);
    EXPECT_EQ(anna.download("templates", "ostatok.xlsx").body, blank);
}

// Follows one content through a rename and a delete. The old name stops answering after each step,
// while the record of the file stays readable through the versions command.
TEST_F(Saving, deleteAndRenameKeepEveryVersion)
{
    const std::string bytes = makeWorkbook("keep me");
    ASSERT_EQ(admin->upload("reports", "Report.xlsx", bytes).status, 200);
    ASSERT_EQ(
        admin->post("rename", {{"category", "reports"}, {"name", "Report.xlsx"}, {"new_name", "Old.xlsx"}})
            .status,
        200);
    EXPECT_EQ(admin->download("reports", "Report.xlsx").error, "not_found");
    EXPECT_EQ(admin->download("reports", "Old.xlsx").body, bytes);
    ASSERT_EQ(admin->post("delete", file("reports", "Old.xlsx")).status, 200);
    EXPECT_EQ(admin->download("reports", "Old.xlsx").error, "not_found");
    // Without --category the command is not limited to one category.
    const auto versions = runServerCommand({"versions", "--data", data().string()});
    EXPECT_NE(versions.out.find("Old.xlsx"), std::string::npos) << versions.out;
    EXPECT_NE(versions.out.find("deleted"), std::string::npos);
}

TEST_F(Saving, uploadsCanBeTurnedOff)
{
    // The old process has to go first. In a plain assignment make_unique would start the second
    // server on the same data folder while the first one was still running.
    server.reset();
    // The fixture's admin client talks to the stopped server, so a new client logs in on the new
    // port.
    server = std::make_unique<ServerProcess>(data(), std::vector<std::string>{"--max-upload-mb", "0"});
    ApiClient client(server->port());
    client.login(kAdmin, kAdminPassword);
    const Reply reply = client.upload("akt", "A.xlsx", makeWorkbook("a"));
    EXPECT_EQ(reply.status, 403);
    // A limit of 0 means uploads are off, not that every file is too large: the answer is 403
    // upload_not_allowed and not 413 too_big.
    EXPECT_EQ(reply.error, "upload_not_allowed");
}

// Locks last two minutes past their last renewal, on a clock the test moves.
class Locks : public FreshServer
{
protected:
    // Takes the place of the FreshServer setup, so the helper has to bring up the server and the
    // logged-in admin that the tests below use. Time then moves only by clock.advance, and no test
    // has to wait.
    void SetUp() override { startOnMovedClock({"--lock-seconds", "120"}); }
};

// Takes one lock through its whole life. The times are chosen one second to either side of the 120
// second limit, so they must change together with the option in SetUp.
TEST_F(Locks, lockRefuseRenewLapseTakeOver)
{
    ApiClient anna = addUser("anna");
    ApiClient carl = addUser("carl");
    ASSERT_EQ(admin->upload("akt", "A.xlsx", makeWorkbook("a")).status, 200);

    ASSERT_EQ(anna.post("lock", file("akt", "A.xlsx")).status, 200);
    EXPECT_EQ(listed(carl, "akt", "A.xlsx")["open_by"], "anna");
    Reply reply = carl.post("lock", file("akt", "A.xlsx"));
    EXPECT_EQ(reply.status, 409);
    EXPECT_EQ(reply.error, "locked");
    // The detail of a "locked" refusal names the holder, so a client can say who has the file
    // open.
    EXPECT_EQ(reply.detail, "anna");

    // Renewals keep it past the lock time.
    for (int i = 0; i < 3; ++i) {
        // 100 s stays below the limit of 120 s in each round, but the three rounds add up to 300
        // s. The lock can only still stand if each repeated lock call starts the time anew.
        clock.advance(100s);
        ASSERT_EQ(anna.post("lock", file("akt", "A.xlsx")).status, 200) << "renewal " << i;
    }
    // 119 s after the last renewal, one second short of the limit.
    clock.advance(119s);
    EXPECT_EQ(listed(carl, "akt", "A.xlsx")["open_by"], "anna");
    EXPECT_EQ(carl.post("lock", file("akt", "A.xlsx")).error, "locked");

    // Without renewal it lapses and the other user takes it.
    clock.advance(2s);
    // 121 s have now passed since Anna's last renewal. Carl's refused attempt at 119 s must not
    // have prolonged her lock, and no unlock call was needed to free it.
    EXPECT_EQ(listed(carl, "akt", "A.xlsx")["open_by"], "");
    ASSERT_EQ(carl.post("lock", file("akt", "A.xlsx")).status, 200);
    EXPECT_EQ(listed(anna, "akt", "A.xlsx")["open_by"], "carl");
    // Anna has no claim left from her earlier lock: once Carl holds the file she is refused like
    // anybody else.
    reply = anna.post("lock", file("akt", "A.xlsx"));
    EXPECT_EQ(reply.error, "locked");
    EXPECT_EQ(reply.detail, "carl");
}

// A lock belongs to one login, not to a user name. Anna logs in twice here, and the second login
// counts as a stranger for both lock and unlock.
TEST_F(Locks, unlockReleasesOnlyTheCallersLock)
{
    ApiClient anna = addUser("anna");
    ApiClient carl = addUser("carl");
    ApiClient annaSecondWindow(server->port());
    annaSecondWindow.login("anna", kUserPassword);
    ASSERT_EQ(admin->upload("akt", "A.xlsx", makeWorkbook("a")).status, 200);

    ASSERT_EQ(anna.post("lock", file("akt", "A.xlsx")).status, 200);
    // An unlock by someone who does not hold the lock is answered with 200 although it changes
    // nothing, so the status does not tell whether a lock was released. The listing afterwards
    // does.
    EXPECT_EQ(carl.post("unlock", file("akt", "A.xlsx")).status, 200);
    EXPECT_EQ(annaSecondWindow.post("unlock", file("akt", "A.xlsx")).status, 200);
    EXPECT_EQ(listed(carl, "akt", "A.xlsx")["open_by"], "anna") << "only the holder's window releases it";
    // The same user's other window is told apart.
    EXPECT_EQ(annaSecondWindow.post("lock", file("akt", "A.xlsx")).error, "locked");

    ASSERT_EQ(anna.post("unlock", file("akt", "A.xlsx")).status, 200);
    EXPECT_EQ(listed(carl, "akt", "A.xlsx")["open_by"], "");
    EXPECT_EQ(carl.post("lock", file("akt", "A.xlsx")).status, 200);
}

// A lock guards the name and the existence of a file as well as its content. The refused calls
// come first, while the file is still there; then the holder does the same things with success.
TEST_F(Locks, deleteAndRenameOfALockedFile)
{
    ApiClient anna = addUser("anna");
    ApiClient carl = addUser("carl");
    ASSERT_EQ(admin->upload("akt", "A.xlsx", makeWorkbook("a")).status, 200);
    ASSERT_EQ(anna.post("lock", file("akt", "A.xlsx")).status, 200);

    Reply reply = carl.post("delete", file("akt", "A.xlsx"));
    EXPECT_EQ(reply.error, "locked");
    EXPECT_EQ(reply.detail, "anna");
    // The admin role gives no way past a lock; even an administrator has to wait until it is
    // released or lapses.
    EXPECT_EQ(admin->post("delete", file("akt", "A.xlsx")).error, "locked") << "administrators too";
    reply = carl.post("rename", {{"category", "akt"}, {"name", "A.xlsx"}, {"new_name", "B.xlsx"}});
    EXPECT_EQ(reply.error, "locked");
    // Shows that none of the refused calls removed or renamed the file.
    EXPECT_EQ(carl.download("akt", "A.xlsx").status, 200);

    // The holder may rename; the lock follows the file.
    ASSERT_EQ(anna.post("rename", {{"category", "akt"}, {"name", "A.xlsx"}, {"new_name", "B.xlsx"}}).status,
              200);
    EXPECT_EQ(listed(carl, "akt", "B.xlsx")["open_by"], "anna");
    EXPECT_EQ(carl.post("lock", file("akt", "B.xlsx")).error, "locked");
    // And delete; nothing of the lock stays behind for a new file of that name.
    ASSERT_EQ(anna.post("delete", file("akt", "B.xlsx")).status, 200);
    // Carl can create the name again right after the delete, and the listing shows no holder.
    ASSERT_EQ(carl.upload("akt", "B.xlsx", makeWorkbook("new b")).status, 200);
    EXPECT_EQ(listed(carl, "akt", "B.xlsx")["open_by"], "");

    // A lapsed lock does not stand in the way.
    ASSERT_EQ(anna.post("lock", file("akt", "B.xlsx")).status, 200);
    clock.advance(121s);
    // 121 s is one second past the limit. Carl does not have to lock the file himself before he
    // deletes it.
    EXPECT_EQ(carl.post("delete", file("akt", "B.xlsx")).status, 200);
}

// Anna can list the templates and see who holds one, but she may not lock them. The refused
// attempt must leave no holder behind, or it would block the administrator's own lock.
TEST_F(Locks, templatesAreLockedByAdministratorsOnly)
{
    ApiClient anna = addUser("anna");
    ASSERT_EQ(admin->upload("templates", "akt.xlsx", makeWorkbook("blank")).status, 200);
    const Reply reply = anna.post("lock", file("templates", "akt.xlsx"));
    EXPECT_EQ(reply.status, 403);
    EXPECT_EQ(reply.error, "admin_only");
    EXPECT_EQ(listed(anna, "templates", "akt.xlsx")["open_by"], "");
    EXPECT_EQ(admin->post("lock", file("templates", "akt.xlsx")).status, 200);
    EXPECT_EQ(listed(anna, "templates", "akt.xlsx")["open_by"], kAdmin);
}

// Removing an account must also end what it left running: the token stops working and the lock
// goes, without waiting for the 120 s to pass. The clock is not moved in this test.
TEST_F(Locks, deletingAUserEndsTokensAndLocks)
{
    ApiClient anna = addUser("anna");
    ApiClient carl = addUser("carl");
    ASSERT_EQ(admin->upload("akt", "A.xlsx", makeWorkbook("a")).status, 200);
    ASSERT_EQ(anna.post("lock", file("akt", "A.xlsx")).status, 200);
    ASSERT_EQ(admin->postJson("user_delete", {{"username", "anna"}}).status, 200);
    EXPECT_EQ(anna.post("list", {{"category", "akt"}}).status, 401);
    EXPECT_EQ(listed(carl, "akt", "A.xlsx")["open_by"], "");
    EXPECT_EQ(carl.post("lock", file("akt", "A.xlsx")).status, 200);
}

// Names that try to leave the data folder, hide, or smuggle separators and control characters.
struct NameCase
{
    // Becomes part of the test's name through the generator at the end of the table, so it must be
    // unique and consist of letters, digits and underscores, as GoogleTest demands.
    const char *label;
    // A std::string and not a char pointer, because one case holds a NUL byte in the middle, where
    // a C string would end.
    std::string name;
    bool accepted;
};

// GoogleTest calls this for the parameter in its messages. Without it the struct would be printed
// as raw bytes, since it has no output operator.
void PrintTo(const NameCase &c, std::ostream *out)
{
    *out << c.label;
}

// FreshServer is already a test fixture, so only the parameter interface is added. TestWithParam
// would bring in a second testing::Test base.
class Names : public FreshServer, public ::testing::WithParamInterface<NameCase>
{
};

// Sends the same name through the three calls that can put a name into storage, so that none of
// them has a looser rule than the others.
TEST_P(Names, uploadRenameAndCreateFollowTheNameRule)
{
    const NameCase &c = GetParam();
    ASSERT_EQ(admin->upload("templates", "akt.xlsx", makeWorkbook("blank")).status, 200);
    // Gives the rename a source that exists, so a refusal can only be about the new name.
    ASSERT_EQ(admin->upload("akt", "Start.xlsx", makeWorkbook("start")).status, 200);
    const std::string bytes = makeWorkbook("named");

    const Reply upload = admin->upload("akt", c.name, bytes);
    // The order matters for accepted names: the upload has already taken the name, so the rename
    // gets past the name rule and stops at "exists". That still proves the rule let it through.
    const Reply rename =
        admin->post("rename", {{"category", "akt"}, {"name", "Start.xlsx"}, {"new_name", c.name}});
    const Reply created = admin->post("create_from_template", file("akt", c.name));
    if (c.accepted) {
        EXPECT_EQ(upload.status, 200) << upload.body;
        EXPECT_EQ(upload.json["file"]["name"], c.name);
        EXPECT_EQ(admin->download("akt", c.name).body, bytes);
        EXPECT_EQ(rename.error, "exists");
    } else {
        EXPECT_EQ(upload.error, "bad_name") << upload.body;
        EXPECT_EQ(rename.error, "bad_name") << rename.body;
        EXPECT_EQ(created.error, "bad_name") << created.body;
        // A refused name is looked up as well, and must simply not be found.
        EXPECT_EQ(admin->download("akt", c.name).error, "not_found");
    }
    // Whatever the name, nothing lands outside the blob folder and the database.
    for (const auto &entry : std::filesystem::recursive_directory_iterator(dir.path())) {
        // Paths are taken relative to the data folder, so something written beside it would start
        // with ".." and match none of the known names. The data folder itself comes out as ".".
        const auto relative = std::filesystem::relative(entry.path(), data()).generic_string();
        const bool known = relative == "blobs" || relative.starts_with("blobs/") ||
                           relative.starts_with("korvane.db") || relative == "korvane.lock" ||
                           relative == ".";
        EXPECT_TRUE(known) << "unexpected " << entry.path();
        if (relative.starts_with("blobs/")) {
            // A blob is named by its hash in hexadecimal, 64 characters, so no part of a name
            // chosen by a user reaches the disk as a file name.
            EXPECT_EQ(entry.path().filename().string().size(), 64u) << entry.path();
        }
    }
}

// clang-format off
const NameCase kNames[] = {
    {"plain", "Akt 2026-03.xlsx", true},
    {"cyrillic_and_parentheses", "Остаток (копия) _2.xlsx", true},
    {"report_with_times", "Отчёт 2026-03-05 14-07-09.xlsx", true},
    {"comma", "a,b.xlsx", true},
    {"letter_outside_bmp", "\xF0\x9D\x90\x80 bold.xlsx", true},
    {"longest", std::string(140, 'x') + ".xlsx", true},
    {"one_too_long", std::string(141, 'x') + ".xlsx", false},
    {"cyrillic_longest", [] { std::string s; for (int i = 0; i < 140; ++i) s += "\xD0\x96"; return s + ".xlsx"; }(), true},
    {"parent_folder", "../x.xlsx", false},
    {"parents_deep", "../../../../etc/passwd.xlsx", false},
    {"slash", "a/b.xlsx", false},
    {"backslash", "a\\b.xlsx", false},
    {"nul", std::string("a\0b.xlsx", 8), false},
    {"newline", "a\nb.xlsx", false},
    {"tab", "a\tb.xlsx", false},
    {"colon", "C:x.xlsx", false},
    {"double_dot_inside", "a..b.xlsx", false},
    {"double_dot_before_ending", "a..xlsx", false},
    {"leading_dot", ".hidden.xlsx", false},
    {"leading_blank", " a.xlsx", false},
    {"trailing_blank", "a .xlsx", false},
    {"only_ending", ".xlsx", false},
    {"no_ending", "report", false},
    {"other_ending", "report.xls", false},
    {"upper_case_ending", "report.XLSX", false},
    {"ending_then_more", "report.xlsx.exe", false},
    {"empty", "", false},
    {"percent", "50%.xlsx", false},
    {"invalid_utf8", "\xFF\xFE.xlsx", false},
    {"overlong_utf8_slash", "a\xC0\xAF" "b.xlsx", false},
    {"combining_mark", "e\xCC\x81.xlsx", false},
    {"right_to_left_override", "a\xE2\x80\xAE" "b.xlsx", false},
    {"no_break_space", "a\xC2\xA0" "b.xlsx", false},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Service, Names, ::testing::ValuesIn(kNames),
                         [](const auto &testCase) { return std::string(testCase.param.label); });

class Sessions : public FreshServer
{
};

TEST_F(Sessions, logoutEndsTheToken)
{
    ApiClient anna = addUser("anna");
    EXPECT_EQ(anna.post("logout").status, 200);
    EXPECT_EQ(anna.post("list", {{"category", "akt"}}).error, "not_logged_in");
}

// A password change ends the user's tokens except the one that made the change. Two logins of the
// same user are needed to tell these apart.
TEST_F(Sessions, changePasswordEndsTheOtherTokens)
{
    ApiClient anna = addUser("anna");
    ApiClient annaElsewhere(server->port());
    annaElsewhere.login("anna", kUserPassword);
    const Reply reply = anna.postJson("change_password",
                                      {{"old_password", kUserPassword}, {"new_password", "brand-new-pass"}});
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(anna.post("list", {{"category", "akt"}}).status, 200) << "the window that changed it stays in";
    EXPECT_EQ(annaElsewhere.post("list", {{"category", "akt"}}).status, 401);
    ApiClient fresh(server->port());
    // The old password must stop working for new logins too, not just for the tokens it once
    // opened.
    EXPECT_EQ(fresh.login("anna", kUserPassword).error, "wrong_login");
    EXPECT_EQ(fresh.login("anna", "brand-new-pass").status, 200);
}

// Unlike a change made by the user, a reset by an administrator spares none of that user's tokens.
// The administrator's own token is untouched.
TEST_F(Sessions, passwordResetEndsTheUsersTokens)
{
    ApiClient anna = addUser("anna");
    ASSERT_EQ(admin->postJson("user_password", {{"username", "anna"}, {"password", "reset-by-boss"}}).status,
              200);
    EXPECT_EQ(anna.post("list", {{"category", "akt"}}).status, 401);
    EXPECT_EQ(admin->post("list", {{"category", "akt"}}).status, 200);
    ApiClient fresh(server->port());
    EXPECT_EQ(fresh.login("anna", "reset-by-boss").status, 200);
}

TEST_F(Sessions, idleTokensExpire)
{
    server.reset();
    // The clock is handed to the new process as well; without it, moving the clock would not reach
    // this server.
    server =
        std::make_unique<ServerProcess>(data(), std::vector<std::string>{"--token-idle-days", "2"}, &clock);
    ApiClient client(server->port());
    ASSERT_EQ(client.login(kAdmin, kAdminPassword).status, 200);
    for (int i = 0; i < 3; ++i) {
        // 47 h is one hour under the two days allowed. Three rounds make 141 h, so the token
        // survives only because each request restarts the idle time.
        clock.advance(47h);
        ASSERT_EQ(client.post("list", {{"category", "akt"}}).status, 200)
            << "use keeps it alive, round " << i;
    }
    // One second past the limit, counted from the last request in the loop.
    clock.advance(48h + 1s);
    EXPECT_EQ(client.post("list", {{"category", "akt"}}).error, "not_logged_in");
    // The refused request just before must not count as use, or the token would come back to life
    // here.
    clock.advance(1s);
    EXPECT_EQ(client.post("list", {{"category", "akt"}}).error, "not_logged_in") << "and it stays ended";
    ApiClient fresh(server->port());
    EXPECT_EQ(fresh.login(kAdmin, kAdminPassword).status, 200);
    EXPECT_EQ(fresh.post("list", {{"category", "akt"}}).status, 200);
}

TEST_F(Sessions, tokensAreStoredOnlyAsTheirHash)
{
    if (onPostgres()) {
        GTEST_SKIP() << "reads the SQLite database file";
    }
    ApiClient anna = addUser("anna");
    // The files are read after the server has stopped, so nothing is still being written to them.
    server->stop();
    std::string everything;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(data())) {
        // The prefix also takes in companion files such as korvane.db-wal, where SQLite may keep
        // fresh data that is not yet in the main file.
        if (entry.is_regular_file() && entry.path().filename().string().starts_with("korvane.db")) {
            std::ifstream in(entry.path(), std::ios::binary);
            everything.append(std::istreambuf_iterator<char>(in), {});
        }
    }
    EXPECT_EQ(everything.find(anna.token), std::string::npos);
    EXPECT_EQ(everything.find(admin->token), std::string::npos);
    EXPECT_EQ(everything.find(kUserPassword), std::string::npos);
    // The counterpart to the three searches above: finding the hash shows that the right files
    // were read and that the token row is in them. Without it an empty read would pass.
    EXPECT_NE(everything.find(sha256(anna.token)), std::string::npos);
}

class Throttle : public FreshServer
{
};

// Wrong logins are counted for the name and for the address. This test reaches the limit for the
// name "anna" and then shows that a change of address does not help.
TEST_F(Throttle, fiveWrongLoginsForOneNameBlockItEverywhere)
{
    addUser("anna");
    // The second argument is the address the client connects from. Loopback addresses that differ
    // let one machine play several clients.
    ApiClient first(server->port(), "127.0.0.2");
    for (int i = 0; i < 5; ++i) {
        const Reply reply = first.login("anna", "wrong-password");
        ASSERT_EQ(reply.status, 401) << "attempt " << i << ": " << reply.body;
        ASSERT_EQ(reply.error, "wrong_login");
    }
    // The password is right this time, so the refusal comes from the count alone. Nothing in the
    // answer tells the caller that the password would have fitted.
    Reply reply = first.login("anna", kUserPassword);
    EXPECT_EQ(reply.status, 429);
    EXPECT_EQ(reply.error, "too_many_attempts");
    ApiClient second(server->port(), "127.0.0.3");
    // The capital letter is deliberate: "Anna" must share the count of "anna", or each spelling
    // would give five more tries.
    EXPECT_EQ(second.login("Anna", kUserPassword).error, "too_many_attempts") << "from another address too";
    EXPECT_EQ(second.login(kAdmin, kAdminPassword).status, 200) << "other names are not blocked";
}

// Each of the five names fails once, so no name comes near its own limit and only the count for
// the address can block. Just carl has an account; the unknown names get the same wrong_login,
// which does not give away who exists.
TEST_F(Throttle, fiveWrongLoginsFromOneAddressBlockIt)
{
    addUser("carl");
    ApiClient attacker(server->port(), "127.0.0.4");
    for (const char *name : {"anna", "bert", "carl", "dora", "emil"}) {
        ASSERT_EQ(attacker.login(name, "guess-guess").error, "wrong_login");
    }
    EXPECT_EQ(attacker.login("carl", kUserPassword).error, "too_many_attempts");
    EXPECT_EQ(attacker.login(kAdmin, kAdminPassword).error, "too_many_attempts");
    ApiClient elsewhere(server->port(), "127.0.0.5");
    // Only one wrong guess was made for carl's name, so he can still log in from another address.
    EXPECT_EQ(elsewhere.login("carl", kUserPassword).status, 200);
}

// A good login must clear the count for the name. Without that, the three mistakes of the first
// round and the first two of the second would make five, and the third try of the second round
// would be answered with too_many_attempts instead of wrong_login.
TEST_F(Throttle, aGoodLoginForgetsEarlierMistakes)
{
    addUser("anna");
    for (int round = 0; round < 3; ++round) {
        // A new address each round: mistakes from one address add up whoever logs in.
        ApiClient client(server->port(), "127.0.0." + std::to_string(10 + round));
        ASSERT_EQ(client.login("anna", "wrong-password").error, "wrong_login");
        ASSERT_EQ(client.login("anna", "wrong-password").error, "wrong_login");
        ASSERT_EQ(client.login("anna", "wrong-password").error, "wrong_login");
        ApiClient other(server->port(), "127.0.0.7");
        ASSERT_EQ(other.login("anna", kUserPassword).status, 200) << "round " << round;
    }
}

// Someone at an unlocked window could try passwords through change_password instead of login.
// Wrong old passwords are therefore counted here too, and the sixth call is refused even with the
// right one.
TEST_F(Throttle, guessingTheCurrentPasswordCountsToo)
{
    ApiClient anna = addUser("anna", "127.0.0.8");
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(anna.postJson("change_password",
                                {{"old_password", "guess-guess"}, {"new_password", "whatever-1"}})
                      .error,
                  "wrong_password");
    }
    EXPECT_EQ(
        anna.postJson("change_password", {{"old_password", kUserPassword}, {"new_password", "whatever-1"}})
            .error,
        "too_many_attempts");
}

// The old password is right each time and only the new one is too weak. Six rounds go past the
// limit of five, so the final change would be refused if these calls were counted.
TEST_F(Throttle, aWeakNewPasswordIsNoFailedGuess)
{
    ApiClient anna = addUser("anna", "127.0.0.9");
    for (int i = 0; i < 6; ++i) {
        ASSERT_EQ(
            anna.postJson("change_password", {{"old_password", kUserPassword}, {"new_password", "short"}})
                .error,
            "weak_password")
            << "attempt " << i;
    }
    EXPECT_EQ(
        anna.postJson("change_password", {{"old_password", kUserPassword}, {"new_password", "long-enough-1"}})
            .status,
        200);
}

TEST(Proxy, behindATlsProxyTheForwardedAddressIsThrottled)
{
    TempDir dir;
    initData(dir.path());
    ServerProcess server(dir.path(), {"--behind-tls-proxy"});
    ApiClient attacker(server.port());
    attacker.extraHeaders.emplace("X-Forwarded-For", "203.0.113.7, 10.0.0.1");
    for (int i = 0; i < 5; ++i) {
        // A new name in each round keeps every name at one failure, so the block below can only
        // come from the address.
        ASSERT_EQ(attacker.login("user" + std::to_string(i), "guess-guess").error, "wrong_login");
    }
    EXPECT_EQ(attacker.login(kAdmin, kAdminPassword).error, "too_many_attempts");
    // Every request comes from the proxy; another client behind it still logs in.
    ApiClient colleague(server.port());
    colleague.extraHeaders.emplace("X-Forwarded-For", "10.0.0.2");
    EXPECT_EQ(colleague.login(kAdmin, kAdminPassword).status, 200);
}

TEST(Proxy, withoutAProxyTheHeaderIsIgnored)
{
    TempDir dir;
    initData(dir.path());
    ServerProcess server(dir.path());
    ApiClient attacker(server.port(), "127.0.0.9");
    for (int i = 0; i < 5; ++i) {
        // A forged header on each attempt must not spread the attempts over many addresses.
        attacker.extraHeaders = {{"X-Forwarded-For", "198.51.100." + std::to_string(i)}};
        ASSERT_EQ(attacker.login("user" + std::to_string(i), "guess-guess").error, "wrong_login");
    }
    attacker.extraHeaders = {{"X-Forwarded-For", "198.51.100.99"}};
    // If the header were believed, each of the five forged addresses would have one failure and
    // this sixth one none, and the login would succeed. The refusal shows that the real address
    // was counted.
    EXPECT_EQ(attacker.login(kAdmin, kAdminPassword).error, "too_many_attempts");
}

TEST_F(Sessions, theDatabaseIsReadableByTheServiceOnly)
{
    if (onPostgres()) {
        GTEST_SKIP() << "the SQLite database file's mode";
    }
    // A write makes sure the database is in use. The -wal and -shm files exist while SQLite has
    // the database open in WAL mode, so they are checked with the server still running.
    ASSERT_EQ(admin->upload("akt", "A.xlsx", makeWorkbook("a")).status, 200);
    for (const char *name : {"korvane.db", "korvane.db-wal", "korvane.db-shm"}) {
        const auto path = data() / name;
        ASSERT_TRUE(std::filesystem::exists(path)) << name;
        // A mask of the six permission bits for group and others. The owner's bits are left out of
        // the comparison: 0600 passes, while 0640 leaves the group's read bit and fails.
        const auto others = std::filesystem::perms::group_all | std::filesystem::perms::others_all;
        EXPECT_EQ(std::filesystem::status(path).permissions() & others, std::filesystem::perms::none) << name;
    }
}

// The server must start on a folder that has not been set up and say so on each call, instead of
// exiting or answering wrong_login as if the user had mistyped.
TEST(Setup, aFolderWithoutAdministratorAnswersServerSetup)
{
    TempDir dir;
    // The subfolder has not been created by the test at this point; the server is given nothing
    // but its path.
    ServerProcess server(dir.path() / "data");
    ApiClient client(server.port());
    Reply reply = client.login("boss", "whatever-it-is");
    EXPECT_EQ(reply.status, 503);
    EXPECT_EQ(reply.error, "server_setup");
    EXPECT_EQ(client.post("list", {{"category", "akt"}}).error, "server_setup");
    // Setting up while the server runs takes effect at once.
    initData(dir.path() / "data");
    // The same process and the same client are used as before, so the server cannot have kept the
    // missing setup as a fixed answer.
    reply = client.login(kAdmin, kAdminPassword);
    EXPECT_EQ(reply.status, 200) << reply.body;
}

} // namespace
