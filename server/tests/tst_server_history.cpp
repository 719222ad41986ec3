// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
// Kept versions and deleted files, seen and brought back by the users who may save them.
#include "server/tests/fixture.h"
#include "server/tests/support/postgres.h"

#include <sqlite3.h>

#include <chrono>

using namespace servertest;
using nlohmann::json;

namespace {

// Category and name address a file as it is called now. The helpers below build on this and add
// the id of a kept version.
Params file(const std::string &category, const std::string &name)
{
    return {{"category", category}, {"name", name}};
}

// Names one kept version of a file. The id goes out as decimal text; one that is missing or no
// number makes get() throw, so a wrong answer from an earlier call stops the test here. An empty
// baseHash leaves the parameter out altogether instead of sending an empty one.
Params version(const std::string &category, const std::string &name, const json &id,
               const std::string &baseHash = {})
{
    Params params = file(category, name);
    params.emplace_back("version", std::to_string(id.get<std::int64_t>()));
    if (!baseHash.empty()) {
        params.emplace_back("base_hash", baseHash);
    }
    return params;
}

// A deleted file is addressed like a version, by category, name and id together. There is no base
// hash, because no current file exists to compare with.
Params deletedOne(const std::string &category, const std::string &name, const json &id)
{
    return version(category, name, id);
}

// Keeps the order of the answer, so comparing two results also checks that the versions are sorted
// alike.
json idsOf(const json &versions)
{
    json ids = json::array();
    for (const json &v : versions) {
        ids.push_back(v["id"]);
    }
    return ids;
}

class History : public FreshServer
{
};

// A restore adds to the history and takes nothing out of it: the content being replaced becomes a
// kept version, just as with an upload. That is what makes a restore reversible.
TEST_F(History, restoringTheFirstOfThreeSavesIsItselfAVersion)
{
    ApiClient anna = addUser("anna");
    ApiClient carl = addUser("carl");
    const std::string saves[] = {makeWorkbook("one"), makeWorkbook("two"), makeWorkbook("three")};
    ASSERT_EQ(anna.upload("menu", "menu.xlsx", saves[0]).status, 200);
    ASSERT_EQ(anna.upload("menu", "menu.xlsx", saves[1], sha256(saves[0])).status, 200);
    ASSERT_EQ(carl.upload("menu", "menu.xlsx", saves[2], sha256(saves[1])).status, 200);

    Reply reply = anna.post("versions", file("menu", "menu.xlsx"));
    ASSERT_EQ(reply.status, 200) << reply.body;
    // The answer gives the current file beside the list. The third save is found here and not
    // among the kept versions, so three saves give two entries.
    EXPECT_EQ(reply.json["file"]["hash"], sha256(saves[2]));
    const json kept = reply.json["versions"];
    ASSERT_EQ(kept.size(), 2u);
    // Newest first: each says who saved it and who replaced it.
    EXPECT_EQ(kept[0]["hash"], sha256(saves[1]));
    EXPECT_EQ(kept[0]["updated_by"], "anna");
    // replaced_by names the user whose save pushed this version out, while updated_by names the
    // one who made it: "two" was Anna's and gave way to Carl's "three".
    EXPECT_EQ(kept[0]["replaced_by"], "carl");
    EXPECT_EQ(kept[0]["size"], saves[1].size());
    EXPECT_EQ(kept[1]["hash"], sha256(saves[0]));
    // With a version id, download serves the kept content, and the hash header describes that
    // content and not the current file.
    reply = carl.post("download", version("menu", "menu.xlsx", kept[1]["id"]));
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_TRUE(reply.body == saves[0]);
    EXPECT_EQ(reply.header("X-File-Hash"), sha256(saves[0]));

    // The base hash is that of "three", the current content, and not that of the version being
    // brought back.
    reply = carl.post("restore", version("menu", "menu.xlsx", kept[1]["id"], sha256(saves[2])));
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.json["file"]["hash"], sha256(saves[0]));
    // The restored content was saved by Anna, but Carl brought it back, so he counts as the one
    // who saved it last.
    EXPECT_EQ(reply.json["file"]["updated_by"], "carl");
    EXPECT_TRUE(anna.download("menu", "menu.xlsx").body == saves[0]);

    reply = anna.post("versions", file("menu", "menu.xlsx"));
    ASSERT_EQ(reply.json["versions"].size(), 3u) << "the current one and three kept make four";
    // "three" was the current content until Carl's restore, so it now heads the list, above "two"
    // and "one".
    EXPECT_EQ(reply.json["versions"][0]["hash"], sha256(saves[2]));
    EXPECT_EQ(reply.json["versions"][0]["replaced_by"], "carl");

    // The restore is undone like any save.
    reply =
        anna.post("restore", version("menu", "menu.xlsx", reply.json["versions"][0]["id"], sha256(saves[0])));
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_TRUE(anna.download("menu", "menu.xlsx").body == saves[2]);
}

// Brings together the ways a restore can be refused. They are all tried by Carl against two files
// that Anna saved twice, and the stored content is compared once at the end.
TEST_F(History, restoreIsRefusedLikeASave)
{
    ApiClient anna = addUser("anna");
    ApiClient carl = addUser("carl");
    const std::string first = makeWorkbook("first");
    const std::string second = makeWorkbook("second");
    ASSERT_EQ(anna.upload("akt", "A.xlsx", first).status, 200);
    ASSERT_EQ(anna.upload("akt", "A.xlsx", second, sha256(first)).status, 200);
    ASSERT_EQ(anna.upload("akt", "B.xlsx", first).status, 200);
    ASSERT_EQ(anna.upload("akt", "B.xlsx", second, sha256(first)).status, 200);
    // With two saves there is one kept version, so a and b are the ids under which the first
    // content of each file is kept.
    const json a = anna.post("versions", file("akt", "A.xlsx")).json["versions"][0]["id"];
    const json b = anna.post("versions", file("akt", "B.xlsx")).json["versions"][0]["id"];
    // Only B is locked. A stays free, so its cases get past the lock check and reach the reason
    // they are meant to show.
    ASSERT_EQ(anna.post("lock", file("akt", "B.xlsx")).status, 200);

    struct Case
    {
        const char *what;
        Params params;
        int status;
        const char *error;
    };
    // The "changed" case offers the hash of first while A holds second. In the two not_found cases
    // the id does exist, but under another file or category. "1x" must be refused as a whole and
    // not read as version 1.
    const Case cases[] = {
        {"another user holds the file", version("akt", "B.xlsx", b), 409, "locked"},
        {"saved meanwhile", version("akt", "A.xlsx", a, sha256(first)), 409, "changed"},
        {"a version of another file", version("akt", "A.xlsx", b), 404, "not_found"},
        {"a version from another category", version("ostatok", "A.xlsx", a), 404, "not_found"},
        {"no number", {{"category", "akt"}, {"name", "A.xlsx"}, {"version", "1x"}}, 400, "bad_request"},
    };
    for (const Case &c : cases) {
        const Reply reply = carl.post("restore", c.params);
        EXPECT_EQ(reply.status, c.status) << c.what << ": " << reply.body;
        EXPECT_EQ(reply.error, c.error) << c.what;
    }
    // The id belongs to B. A download that looked at the id alone would hand out B's content under
    // A's name.
    EXPECT_EQ(carl.post("download", version("akt", "A.xlsx", b)).error, "not_found")
        << "nor is another file's version read through this one";
    EXPECT_TRUE(carl.download("akt", "A.xlsx").body == second) << "nothing refused changed a file";
    EXPECT_TRUE(carl.download("akt", "B.xlsx").body == second);
    // The window that holds the file may restore it; its next save then meets "changed".
    ASSERT_EQ(anna.post("restore", version("akt", "B.xlsx", b, sha256(second))).status, 200);
    // B now holds first again, so a save based on second is out of date. Holding the lock does not
    // excuse Anna from the comparison.
    EXPECT_EQ(anna.upload("akt", "B.xlsx", makeWorkbook("stale"), sha256(second)).error, "changed");
}

// Follows one deleted file out of the list and back, then checks that its id works once only and
// that an ordinary kept version cannot be passed off as a deleted file.
TEST_F(History, deleteThenUndeleteBringsBackTheSameBytes)
{
    ApiClient anna = addUser("anna");
    ApiClient carl = addUser("carl");
    const std::string bytes = makeWorkbook("last month", 50);
    ASSERT_EQ(anna.upload("akt", "Akt 2026-02.xlsx", bytes).status, 200);
    ASSERT_EQ(carl.post("delete", file("akt", "Akt 2026-02.xlsx")).status, 200);

    Reply reply = anna.post("deleted", {{"category", "akt"}});
    ASSERT_EQ(reply.status, 200) << reply.body;
    ASSERT_EQ(reply.json["deleted"].size(), 1u);
    const json gone = reply.json["deleted"][0];
    EXPECT_EQ(gone["name"], "Akt 2026-02.xlsx");
    // For a deleted file replaced_by holds the user who deleted it; the reason field tells the two
    // cases apart.
    EXPECT_EQ(gone["replaced_by"], "carl");
    EXPECT_EQ(gone["reason"], "deleted");
    EXPECT_TRUE(anna.post("deleted", {{"category", "ostatok"}}).json["deleted"].empty());

    reply = anna.post("undelete", deletedOne("akt", "Akt 2026-02.xlsx", gone["id"]));
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.json["file"]["name"], "Akt 2026-02.xlsx");
    EXPECT_EQ(reply.json["file"]["updated_by"], "anna") << "back as it was last saved";
    EXPECT_TRUE(anna.download("akt", "Akt 2026-02.xlsx").body == bytes);
    EXPECT_TRUE(anna.post("deleted", {{"category", "akt"}}).json["deleted"].empty());
    // The name is in use again, yet the answer is not_found and not "exists": the id no longer
    // stands for a deleted file, and that is noticed first.
    EXPECT_EQ(anna.post("undelete", deletedOne("akt", "Akt 2026-02.xlsx", gone["id"])).error, "not_found");
    // A replaced version is no deleted file.
    ASSERT_EQ(anna.upload("akt", "Akt 2026-02.xlsx", makeWorkbook("newer"), sha256(bytes)).status, 200);
    // This id is valid and belongs to the very same file, but it stands for a save that was
    // replaced, which is the business of restore.
    const json replaced = anna.post("versions", file("akt", "Akt 2026-02.xlsx")).json["versions"][0]["id"];
    EXPECT_EQ(anna.post("undelete", deletedOne("akt", "Akt 2026-02.xlsx", replaced)).error, "not_found");
}

// A taken name hides the deleted file from the list without discarding it. An id noted before that
// still leads to it and gets "exists", so the newer file is not overwritten.
TEST_F(History, aDeletedFileWhoseNameIsTakenIsNoLongerListedAndAStaleUndeleteIsExists)
{
    ApiClient anna = addUser("anna");
    const std::string old = makeWorkbook("old");
    const std::string made = makeWorkbook("made since");
    ASSERT_EQ(anna.upload("ostatok", "L.xlsx", old).status, 200);
    ASSERT_EQ(anna.post("delete", file("ostatok", "L.xlsx")).status, 200);
    const json gone = anna.post("deleted", {{"category", "ostatok"}}).json["deleted"][0]["id"];
    ASSERT_EQ(anna.upload("ostatok", "L.xlsx", made).status, 200);
    EXPECT_TRUE(anna.post("deleted", {{"category", "ostatok"}}).json["deleted"].empty());
    const Reply reply = anna.post("undelete", deletedOne("ostatok", "L.xlsx", gone));
    EXPECT_EQ(reply.status, 409);
    EXPECT_EQ(reply.error, "exists");
    EXPECT_TRUE(anna.download("ostatok", "L.xlsx").body == made);
    // Once the name is free again, the old file is offered again.
    ASSERT_EQ(
        anna.post("rename", {{"category", "ostatok"}, {"name", "L.xlsx"}, {"new_name", "M.xlsx"}}).status,
        200);
    // The same id that was refused before works now, which shows that neither the new file nor the
    // failed attempt used it up.
    ASSERT_EQ(anna.post("undelete", deletedOne("ostatok", "L.xlsx", gone)).status, 200);
    EXPECT_TRUE(anna.download("ostatok", "L.xlsx").body == old);
}

// Admin's list of deleted files is a while old; meanwhile staff brought one back and deleted
// another on purpose. Whatever admin presses, nothing but the file shown comes back.
TEST_F(History, aStaleDeletedListNeverBringsBackAnotherFile)
{
    // Two files of the same category are needed: one deleted before the admin looks, the other
    // only afterwards.
    ApiClient staff = addUser("staff");
    const std::string november = makeWorkbook("november");
    const std::string december = makeWorkbook("december");
    ASSERT_EQ(staff.upload("ostatok", "Leftover 2026-11.xlsx", november).status, 200);
    ASSERT_EQ(staff.upload("ostatok", "Leftover 2026-12.xlsx", december).status, 200);
    ASSERT_EQ(staff.post("delete", file("ostatok", "Leftover 2026-11.xlsx")).status, 200);
    const json shown = admin->post("deleted", {{"category", "ostatok"}}).json["deleted"];
    ASSERT_EQ(shown.size(), 1u);
    const json novemberId = shown[0]["id"];

    // From here on the admin's novemberId is out of date. November leaves the list and December
    // enters it, so the list still has one entry, but a different one.
    ASSERT_EQ(staff.post("undelete", deletedOne("ostatok", "Leftover 2026-11.xlsx", novemberId)).status, 200);
    ASSERT_EQ(staff.post("delete", file("ostatok", "Leftover 2026-12.xlsx")).status, 200);
    const json now = admin->post("deleted", {{"category", "ostatok"}}).json["deleted"];
    ASSERT_EQ(now.size(), 1u);
    EXPECT_EQ(now[0]["name"], "Leftover 2026-12.xlsx");
    // Should an id be given out again, the stale November id could come to mean December, and
    // pressing undelete would bring back the wrong file.
    EXPECT_GT(now[0]["id"].get<std::int64_t>(), novemberId.get<std::int64_t>())
        << "an id is never given again";

    // The last two cases pair an id with the wrong name. December's id does stand for a deleted
    // file, so only comparing the name as well can refuse it.
    const std::pair<const char *, Params> stale[] = {
        {"the November id, undeleted since", deletedOne("ostatok", "Leftover 2026-11.xlsx", novemberId)},
        {"the November id under December's name", deletedOne("ostatok", "Leftover 2026-12.xlsx", novemberId)},
        {"December's id under November's name", deletedOne("ostatok", "Leftover 2026-11.xlsx", now[0]["id"])},
    };
    for (const auto &[what, params] : stale) {
        const Reply reply = admin->post("undelete", params);
        EXPECT_EQ(reply.error, "not_found") << what << ": " << reply.body;
    }
    // An id without a name is refused as incomplete, since there would be nothing to check the id
    // against.
    EXPECT_EQ(admin
                  ->post("undelete",
                         {{"category", "ostatok"}, {"version", std::to_string(now[0]["id"].get<int>())}})
                  .error,
              "bad_request")
        << "the name is required";
    EXPECT_EQ(staff.download("ostatok", "Leftover 2026-12.xlsx").error, "not_found") << "still deleted";
    EXPECT_TRUE(staff.download("ostatok", "Leftover 2026-11.xlsx").body == november);
}

// History belongs to the file and not to its name. Anna's file takes its versions along to the new
// name, and Boris's file under the old name starts empty, so two files that shared a name at
// different times stay apart.
TEST_F(History, versionsFollowTheFileThroughARenameAndNotItsOldName)
{
    ApiClient anna = addUser("anna");
    ApiClient boris = addUser("boris");
    const std::string first = makeWorkbook("first");
    const std::string second = makeWorkbook("second");
    ASSERT_EQ(anna.upload("akt", "Akt 2026-11.xlsx", first).status, 200);
    ASSERT_EQ(anna.upload("akt", "Akt 2026-11.xlsx", second, sha256(first)).status, 200);
    const json kept = anna.post("versions", file("akt", "Akt 2026-11.xlsx")).json["versions"];
    ASSERT_EQ(kept.size(), 1u);
    ASSERT_EQ(anna.post("rename",
                        {{"category", "akt"}, {"name", "Akt 2026-11.xlsx"}, {"new_name", "Akt 2026-12.xlsx"}})
                  .status,
              200);

    // A new file under the old name has a history of its own: none.
    const std::string fresh = makeWorkbook("boris's new file");
    ASSERT_EQ(boris.upload("akt", "Akt 2026-11.xlsx", fresh).status, 200);
    Reply reply = boris.post("versions", file("akt", "Akt 2026-11.xlsx"));
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.json["file"]["hash"], sha256(fresh));
    EXPECT_TRUE(reply.json["versions"].empty()) << reply.body;
    for (const char *action : {"restore", "download"}) {
        // The kept version was even saved under this name. It is refused because it belongs to the
        // file that has moved on.
        EXPECT_EQ(boris.post(action, version("akt", "Akt 2026-11.xlsx", kept[0]["id"])).error, "not_found")
            << action << " of the renamed file's version through the old name";
    }
    EXPECT_TRUE(boris.download("akt", "Akt 2026-11.xlsx").body == fresh);

    reply = anna.post("versions", file("akt", "Akt 2026-12.xlsx"));
    ASSERT_EQ(reply.status, 200) << reply.body;
    // Equal lists also show that the rename added no version of its own.
    EXPECT_EQ(idsOf(reply.json["versions"]), idsOf(kept)) << "the renamed file keeps its versions";
    EXPECT_EQ(reply.json["versions"][0]["name"], "Akt 2026-11.xlsx") << "each named as it was then";
    reply = anna.post("download", version("akt", "Akt 2026-12.xlsx", kept[0]["id"]));
    EXPECT_TRUE(reply.body == first);
    // The restore goes to the file under its present name although the version carries the old
    // one. The content of second is pushed out by it and becomes another kept version.
    reply = anna.post("restore", version("akt", "Akt 2026-12.xlsx", kept[0]["id"], sha256(second)));
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.json["file"]["name"], "Akt 2026-12.xlsx");
    EXPECT_TRUE(anna.download("akt", "Akt 2026-12.xlsx").body == first);
    EXPECT_TRUE(boris.download("akt", "Akt 2026-11.xlsx").body == fresh);

    // Deleted and brought back, the file has its versions again; the deletion itself is not one.
    ASSERT_EQ(anna.post("delete", file("akt", "Akt 2026-12.xlsx")).status, 200);
    const json gone = anna.post("deleted", {{"category", "akt"}}).json["deleted"][0]["id"];
    ASSERT_EQ(anna.post("undelete", deletedOne("akt", "Akt 2026-12.xlsx", gone)).status, 200);
    reply = anna.post("versions", file("akt", "Akt 2026-12.xlsx"));
    // The two are first, kept from the start, and second, pushed out by the restore. Were the
    // deletion counted as a version, there would be three.
    EXPECT_EQ(reply.json["versions"].size(), 2u) << reply.body;
}

// Seeing old versions follows the right to save: Anna may not write templates, so their history is
// closed to her. The admin first makes one replaced version and one deleted file, so that the
// calls have real ids to ask for.
TEST_F(History, onlyThoseWhoMaySaveIntoACategorySeeOrBringBackItsVersions)
{
    ApiClient anna = addUser("anna");
    const std::string blank = makeWorkbook("blank");
    ASSERT_EQ(admin->upload("templates", "akt.xlsx", blank).status, 200);
    ASSERT_EQ(admin->upload("templates", "akt.xlsx", makeWorkbook("blank 2"), sha256(blank)).status, 200);
    const json kept = admin->post("versions", file("templates", "akt.xlsx")).json["versions"][0]["id"];
    ASSERT_EQ(admin->post("delete", file("templates", "akt.xlsx")).status, 200);
    const json gone = admin->post("deleted", {{"category", "templates"}}).json["deleted"][0]["id"];

    // The template is deleted by now, so a server that looked up the file first would answer
    // not_found. Expecting admin_only fixes the order: the right is checked before the file.
    const std::pair<const char *, Params> calls[] = {
        {"versions", file("templates", "akt.xlsx")},
        {"restore", version("templates", "akt.xlsx", kept)},
        {"download", version("templates", "akt.xlsx", kept)},
        {"deleted", {{"category", "templates"}}},
        {"undelete", deletedOne("templates", "akt.xlsx", gone)},
    };
    for (const auto &[action, params] : calls) {
        const Reply reply = anna.post(action, params);
        EXPECT_EQ(reply.status, 403) << action;
        EXPECT_EQ(reply.error, "admin_only") << action;
        // A new client that has not logged in makes the same call, and the missing login is
        // reported before the missing right.
        EXPECT_EQ(ApiClient(server->port()).post(action, params).error, "not_logged_in") << action;
    }
    // An unknown category is reported as such, not as one that needs an administrator.
    EXPECT_EQ(anna.post("versions", file("bogus", "akt.xlsx")).error, "bad_category");
    // The same parameters work for the admin, so the refusals above were about the caller and not
    // about a bad id.
    ASSERT_EQ(admin->post("undelete", deletedOne("templates", "akt.xlsx", gone)).status, 200);
}

} // namespace

namespace {

// One row for the older files table. The category "akt" and the user "anna" are filled in by the
// script, the same for all rows.
struct OlderFile
{
    const char *name;
    // Points to a string of the calling test, which must outlive the call; its hash and size are
    // computed from it.
    const std::string *bytes;
    int saved; // seconds after the start of the story
};

// One row for the older versions table. The id is given outright, so the test can leave gaps and
// later check that it survives the migration.
struct OlderVersion
{
    int id;
    const char *name;
    const std::string *bytes;
    int saved;
    // Also in seconds after the start. The story relies on these times: the file made after a
    // deletion is saved later than the moment its predecessor was removed.
    int replaced;
    const char *reason;
};

// Turns a data folder back into the shape of an older program: files and versions by name, version
// ids given by row number, and no record of who replaced a version. The story starts an hour ago,
// well within the retention period.
void makeOlderDataFolder(const std::filesystem::path &data, const std::vector<OlderFile> &files,
                         const std::vector<OlderVersion> &versions)
{
    // Milliseconds since the epoch, one hour back. The seconds in the rows are added to it, so
    // their order is kept and none of them lies in the future.
    const std::int64_t start =
        std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::system_clock::now().time_since_epoch() - std::chrono::hours(1))
            .count();
    // Turns a second of the story into text for the SQL: at(3) gives start plus 3000.
    const auto at = [start](int second) { return std::to_string(start + second * 1000); };
    // Yields two column values at once, the quoted hash and the size. Both tables have these two
    // side by side in that order.
    const auto content = [](const std::string &bytes) {
        return "'" + sha256(bytes) + "', " + std::to_string(bytes.size());
    };
    // Replaces both tables, so any rows the running server had written are gone. Setting the
    // schema value to 1 and user_version to 0 marks the database as the older shape. Its files
    // table has no id, only category and name, so which version belongs to which file has to be
    // worked out when the folder is opened.
    std::string script = R"sql(
DROP TABLE files;
DROP TABLE versions;
CREATE TABLE files(category TEXT NOT NULL, name TEXT NOT NULL, hash TEXT NOT NULL, size INTEGER NOT NULL,
    modified_ms INTEGER NOT NULL, updated_by TEXT NOT NULL DEFAULT '', PRIMARY KEY (category, name))
    WITHOUT ROWID;
CREATE TABLE versions(id INTEGER PRIMARY KEY, category TEXT NOT NULL, name TEXT NOT NULL,
    hash TEXT NOT NULL, size INTEGER NOT NULL, modified_ms INTEGER NOT NULL, updated_by TEXT NOT NULL,
    replaced_ms INTEGER NOT NULL, reason TEXT NOT NULL);
UPDATE meta SET value = '1' WHERE key = 'schema';
PRAGMA user_version = 0;
)sql";
    // The inserts name no columns, so the values must follow the order in CREATE TABLE. Names are
    // put between the quotes as they are and must not contain an apostrophe.
    for (const OlderFile &f : files) {
        script += "INSERT INTO files VALUES ('akt', '" + std::string(f.name) + "', " + content(*f.bytes) +
                  ", " + at(f.saved) + ", 'anna');\n";
    }
    for (const OlderVersion &v : versions) {
        script += "INSERT INTO versions VALUES (" + std::to_string(v.id) + ", 'akt', '" + v.name + "', " +
                  content(*v.bytes) + ", " + at(v.saved) + ", 'anna', " + at(v.replaced) + ", '" + v.reason +
                  "');\n";
    }
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open((data / "korvane.db").c_str(), &db), SQLITE_OK);
    char *error = nullptr;
    // sqlite3_exec runs the statements in turn and stops at the first that fails. The message it
    // may hand back belongs to the caller and is released with sqlite3_free, which accepts null.
    EXPECT_EQ(sqlite3_exec(db, script.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    // The connection is closed before the server opens the same file.
    sqlite3_close(db);
}

} // namespace

// Opening the folder has to sort the old rows by file using just their names, times and reasons.
// The ids must stay as they were, and the outcome is checked through the server, the command line
// and a second start.
TEST_F(History, anOlderDataFolderKeepsEveryVersionAndItsIdWhenOpened)
{
    if (onPostgres()) {
        GTEST_SKIP() << "older data folders are SQLite files";
    }
    const std::string one = makeWorkbook("one");
    const std::string two = makeWorkbook("two");
    const std::string three = makeWorkbook("three");
    // The rows written later refer to content by hash, so the three blobs must already be on disk.
    // The names used here do not matter: dropping the files table forgets them, while the blobs
    // stay.
    for (const std::string *bytes : {&one, &two, &three}) {
        ASSERT_EQ(admin->upload("templates", sha256(*bytes) + ".xlsx", *bytes).status, 200) << "its blob";
    }
    // The database is about to be changed from outside, so the server must have let go of it.
    server->stop();
    // A: saved three times. B: saved twice, deleted, then made anew. C: deleted. D: renamed to E,
    // which the older program lost track of.
    makeOlderDataFolder(data(), {{"A.xlsx", &three, 3}, {"B.xlsx", &one, 9}, {"E.xlsx", &two, 10}},
                        {{1, "A.xlsx", &one, 1, 2, "replaced"},
                         {2, "A.xlsx", &two, 2, 3, "replaced"},
                         {3, "B.xlsx", &two, 1, 4, "replaced"},
                         {4, "B.xlsx", &three, 4, 5, "deleted"},
                         {6, "C.xlsx", &one, 1, 6, "deleted"},
                         {7, "D.xlsx", &one, 1, 7, "replaced"}});

    // Starts a server on the folder and logs in again with a new client, as the port may differ.
    // The assignment drops the old ServerProcess only after the new one is running, so stop() has
    // to come before each call.
    const auto open = [this] {
        server = std::make_unique<ServerProcess>(data());
        admin = std::make_unique<ApiClient>(server->port());
        ASSERT_EQ(admin->login(kAdmin, kAdminPassword).status, 200);
    };
    // Compares ids and their order, newest first, as the server lists them.
    const auto expectKept = [this](const char *name, const json &ids) {
        const Reply reply = admin->post("versions", file("akt", name));
        EXPECT_EQ(idsOf(reply.json["versions"]), ids) << name << ": " << reply.body;
    };
    open();
    // A was replaced twice, by versions 1 and 2. Nothing in the old data says that these are the
    // same file except the name they share with the current one.
    expectKept("A.xlsx", {2, 1});
    expectKept("B.xlsx", json::array()); // the B made after the deletion is another file
    // The id still leads to the content it had before the migration, not just to some version of
    // A.
    EXPECT_TRUE(admin->post("download", version("akt", "A.xlsx", 1)).body == one);
    const CommandResult listed =
        runServerCommand({"versions", "--data", data().string(), "--category", "akt"});
    // Versions that no current file claims, such as 3 and 4 of the earlier B, must still be on
    // record. The line break before the id and the tab after it keep 7 from matching inside a
    // longer number. There is no 5 because the rows above skip it.
    for (const char *id : {"1", "2", "3", "4", "6", "7"}) {
        EXPECT_NE(listed.out.find(std::string("\n") + id + "\takt\t"), std::string::npos) << id << listed.out;
    }
    Reply reply = admin->post("deleted", {{"category", "akt"}});
    // Two rows carry the reason "deleted", 4 for B and 6 for C. B's name is in use, so only 6 is
    // offered. D's row 7 counts as replaced and does not appear either.
    EXPECT_EQ(idsOf(reply.json["deleted"]), json({6})) << "B's name is taken: " << reply.body;
    // The older tables have no such column, so the migrated row has an empty name here instead of
    // a guessed one.
    EXPECT_EQ(reply.json["deleted"][0]["replaced_by"], "");

    // C comes back; the next kept version gets an id never given before.
    ASSERT_EQ(admin->post("undelete", version("akt", "C.xlsx", 6)).status, 200);
    EXPECT_TRUE(admin->download("akt", "C.xlsx").body == one);
    // Saving over the restored file pushes its content out and so creates the first version made
    // after the migration.
    ASSERT_EQ(admin->upload("akt", "C.xlsx", two, sha256(one)).status, 200);
    reply = admin->post("versions", file("akt", "C.xlsx"));
    ASSERT_EQ(reply.json["versions"].size(), 1u) << reply.body;
    const json newId = reply.json["versions"][0]["id"];
    // 7 was the highest id in the old data. A lower one, such as the unused 5 or the freed 6,
    // could be mistaken for an entry somebody noted earlier.
    EXPECT_GT(newId.get<int>(), 7);

    // Opened again, nothing is migrated twice.
    server->stop();
    open();
    expectKept("A.xlsx", {2, 1});
    // json::array is spelled out because braces around a single json value may be taken as a copy
    // of it rather than as a list of one.
    expectKept("C.xlsx", json::array({newId}));
    // C was brought back and B's name is still taken, so nothing is left to offer. A second
    // migration could have put C's old row back in the list.
    EXPECT_TRUE(admin->post("deleted", {{"category", "akt"}}).json["deleted"].empty());
    server->stop();
    // The check command gets the folder with no server on it, and exit code 0 means it found the
    // migrated data in order.
    EXPECT_EQ(runServerCommand({"check", "--data", data().string()}).exitCode, 0);
}
