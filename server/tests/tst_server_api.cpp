// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
// Every action and every refusal of the service, as status and code over real HTTP.
#include "server/tests/support/testserver.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace servertest;
using nlohmann::json;

namespace {

// Password of the users that Shared creates. The change_password rows for anna all expect a
// refusal, so it stays valid for her login rows. The one password change that should succeed is
// made on emil, who logs in nowhere in this file.
constexpr const char *kUserPassword = "user-password-1";

// One server for the whole table. Cases that change something use names of their own.
class Shared
{
public:
    // Starts the server with limits the table relies on: 1 MB for uploads keeps the oversized
    // bodies small, and the minimum build must lie above the "12" that OldBuild sends. Then the
    // users, files and locks named by the scenarios are put in place over HTTP.
    Shared()
        : server(dir.path() / "data",
                 {"--min-build", Korvane::buildNumberText, "--max-upload-mb", "1", "--lock-seconds", "60"}),
          admin(server.port()), anna(server.port()), carl(server.port()), annaOtherWindow(server.port())
    {
        // Nothing below works without an admin session. Throwing here leaves g_shared empty, so
        // the next call of get() tries a fresh start.
        if (admin.login(kAdmin, kAdminPassword).status != 200) {
            throw std::runtime_error("admin login failed");
        }
        // These must exist before the logins below. The user_delete row removes gone and
        // user_password changes emil, so neither should be given a session here or be used by
        // another case.
        for (const char *name : {"anna", "carl", "dora", "emil", "gone", "frank"}) {
            admin.postJson("user_create",
                           {{"username", name}, {"password", kUserPassword}, {"role", "user"}});
        }
        anna.login("anna", kUserPassword);
        // A second login for the same user. The lock on Owned.xlsx is taken through the first one,
        // and the row delete_locked_by_own_other_window expects a refusal here, which means a lock
        // belongs to a session and not just to a user name.
        annaOtherWindow.login("anna", kUserPassword);
        carl.login("carl", kUserPassword);
        workbook = makeWorkbook("shared");
        // The rename and delete rows use up "Rename me.xlsx" and "Delete me.xlsx", while
        // "Taken.xlsx" is the target of refused actions and keeps its name. Uploading as admin is
        // what makes updated_by equal kAdmin in the listing test.
        for (const char *name : {"Akt 2026-03.xlsx", "Locked.xlsx", "Taken.xlsx", "Delete me.xlsx",
                                 "Rename me.xlsx", "Owned.xlsx"}) {
            admin.upload("akt", name, workbook);
        }
        // Gives the category akt a template. None is added for ostatok, because
        // create_from_template_missing expects no_template there.
        admin.upload("templates", "akt.xlsx", makeWorkbook("akt template"));
        // Held by carl so that anna's rename, delete and lock are refused with "carl" as the
        // detail. The files have to be uploaded first, since locking a missing name is expected to
        // give not_found.
        carl.post("lock", {{"category", "akt"}, {"name", "Locked.xlsx"}});
        anna.post("lock", {{"category", "akt"}, {"name", "Owned.xlsx"}});
    }

    static Shared &get();

    // Members are built in the order they are declared and destroyed in reverse. The directory
    // therefore exists before the server and is destroyed after it.
    TempDir dir;
    // The comma expression runs initData and then yields true, so the flag is just a way to fit a
    // call between two members. Declared after server, it would prepare the data only once the
    // server was already started.
    bool initialised = (initData(dir.path() / "data"), true);
    ServerProcess server;
    // The clients take their port from server in the constructor's initialiser list, so they have
    // to stay declared below it.
    ApiClient admin;
    ApiClient anna;
    ApiClient carl;
    ApiClient annaOtherWindow;
    // The exact bytes uploaded for the akt files, kept so that later tests can compare size, hash
    // and downloaded content.
    std::string workbook;
};

std::unique_ptr<Shared> g_shared;

// Builds the server on the first call, so a run whose selected tests don't use it never starts
// one. A call after TearDown would build a second server that TearDown no longer stops.
Shared &Shared::get()
{
    if (!g_shared) {
        g_shared = std::make_unique<Shared>();
    }
    return *g_shared;
}

// Stops the shared server before the test program ends.
class SharedEnvironment : public ::testing::Environment
{
public:
    // Destroys the server while the test program is still running normally, not during the
    // destruction of static objects. If no test called get(), the pointer is empty and this does
    // nothing.
    void TearDown() override { g_shared.reset(); }
};
// Registered during static initialisation, before the tests run. GoogleTest takes ownership of the
// environment and deletes it, so it must not be deleted here. The variable exists for the sake of
// the call.
[[maybe_unused]] ::testing::Environment *const g_environment =
    ::testing::AddGlobalTestEnvironment(new SharedEnvironment);

// The caller a scenario speaks as. The first three are the logged-in clients of Shared; the others
// are copies of anna's client with the token or the build altered, as clientFor shows.
enum class Who
{
    Admin,
    Anna,
    AnnaOtherWindow,
    Nobody,
    BadToken,
    OldBuild,
    NoBuild
};

// An aggregate filled by position in kScenarios, so reordering the fields or adding one in the
// middle shifts the values of the rows.
struct Scenario
{
    // Becomes part of the test name, so it must be unique in the table and consist of ASCII
    // letters, digits and underscores.
    const char *label;
    Who who;
    std::string action;
    Params params;
    // A JSON body, "@xlsx" for a workbook, "@empty" for none, "@junk" for bytes that are no workbook,
    // "@big" for a workbook above the upload limit, "@huge" for a body the server stops reading.
    std::string body;
    int status;
    // Empty means the action should succeed; the test then expects no error code in the reply.
    std::string error;
    // Compared only when a row sets it, as the "locked" rows do with the name of the lock's
    // holder. Rows that leave it out accept whatever detail arrives.
    std::string detail = {};
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// Scenario. It makes a failure show the label in place of a dump of the struct.
void PrintTo(const Scenario &scenario, std::ostream *out)
{
    *out << scenario.label;
}

// Turns the body column of a row into the bytes to send. Text that matches no marker goes out
// unchanged, which covers the JSON bodies and the deliberately wrong "[1,2]".
std::string bodyFor(const std::string &spec, Shared &shared)
{
    if (spec == "@xlsx") {
        return makeWorkbook("scenario");
    }
    if (spec == "@empty") {
        return {};
    }
    if (spec == "@junk") {
        return "this is plain text, not a workbook";
    }
    if (spec == "@big") {
        return makeWorkbook("big", 30000);
    }
    if (spec == "@huge") {
        // 3 << 20 is 3,145,728 bytes, against an upload limit of 1 MB. The content is no workbook
        // either, yet the row expects too_big and not not_excel, so size has to be judged before
        // format.
        return std::string(std::size_t{3} << 20, 'x');
    }
    (void)shared;
    return spec;
}

// Returns a copy, so clearing a token or changing a build here leaves the logged-in clients of
// Shared intact for later cases.
ApiClient clientFor(Who who, Shared &shared)
{
    switch (who) {
    case Who::Admin:
        return shared.admin;
    case Who::Anna:
        return shared.anna;
    case Who::AnnaOtherWindow:
        return shared.annaOtherWindow;
    // Keeps anna's valid build, so the missing token is the one reason left for not_logged_in. The
    // login rows use it too, as they need no session.
    case Who::Nobody: {
        ApiClient client = shared.anna;
        client.token.clear();
        return client;
    }
    // As long as a real token, which loginGivesTokenAndUser expects to have 64 characters, so the
    // refusal can't be put down to its length.
    case Who::BadToken: {
        ApiClient client = shared.anna;
        client.token = std::string(64, 'a');
        return client;
    }
    // The token stays valid, so update_required can come only from the build. The row
    // login_old_build sends a correct password as well and still expects 409.
    case Who::OldBuild: {
        ApiClient client = shared.anna;
        client.build = "12";
        return client;
    }
    case Who::NoBuild: {
        ApiClient client = shared.anna;
        client.build.clear();
        return client;
    }
    }
    // The switch handles all the enumerators, so this is reached only by a value outside them; it
    // gives the function a return on that path too.
    return shared.anna;
}

// Holds no state of its own; the cases work on the one server in Shared. Rows therefore affect
// later ones: release_lock frees Locked.xlsx and must stay below the rows that expect carl to hold
// it.
class Scenarios : public ::testing::TestWithParam<Scenario>
{
};

TEST_P(Scenarios, answersWithStatusAndCode)
{
    Shared &shared = Shared::get();
    const Scenario &s = GetParam();
    ApiClient client = clientFor(s.who, shared);
    // Decided from the row's text, not from the expanded bytes. The markers and "[1,2]" don't
    // begin with a brace, so they are sent with an empty content type.
    const bool jsonBody = !s.body.empty() && s.body.front() == '{';
    const Reply reply = client.post(s.action, s.params, bodyFor(s.body, shared),
                                    jsonBody ? "application/json; charset=utf-8" : "");
    // EXPECT lets the test go on after a wrong status, so the error code is reported as well.
    EXPECT_EQ(reply.status, s.status) << reply.body;
    if (s.error.empty()) {
        // A successful download answers with the workbook itself, so it is excused from being a
        // JSON object.
        EXPECT_TRUE(reply.json.is_object() || s.action == "download") << reply.body;
        EXPECT_EQ(reply.error, "");
    } else {
        // Stops the case here if the body is no object, because the checks below look for keys in
        // it.
        ASSERT_TRUE(reply.json.is_object()) << reply.body;
        EXPECT_EQ(reply.error, s.error) << reply.body;
        EXPECT_TRUE(reply.json.contains("detail")) << "every error carries a detail key";
        if (!s.detail.empty()) {
            EXPECT_EQ(reply.detail, s.detail);
        }
        // Compares the beginning only, which leaves room for a charset after the media type.
        EXPECT_TRUE(reply.header("Content-Type").starts_with("application/json"));
    }
}

// Shorthand for the upload rows. It must be defined above kScenarios, since objects in one source
// file are initialised from top to bottom and the rows copy its value.
const std::string kUp = "@xlsx";

// Builds the body for user_create. The role is passed as given, so a row can send one the service
// should refuse, such as "root".
std::string user(const std::string &name, const std::string &password, const std::string &role = "user")
{
    return json{{"username", name}, {"password", password}, {"role", role}}.dump();
}

// clang-format off
const Scenario kScenarios[] = {
    // login
    {"login", Who::Nobody, "login", {}, json{{"username", "anna"}, {"password", kUserPassword}}.dump(), 200, ""},
    {"login_ignores_case_of_name", Who::Nobody, "login", {}, json{{"username", "ANNA"}, {"password", kUserPassword}}.dump(), 200, ""},
    {"login_wrong_password", Who::Nobody, "login", {}, json{{"username", "dora"}, {"password", "nope-nope"}}.dump(), 401, "wrong_login"},
    {"login_unknown_user", Who::Nobody, "login", {}, json{{"username", "nobody-here"}, {"password", "whatever1"}}.dump(), 401, "wrong_login"},
    {"login_without_password", Who::Nobody, "login", {}, json{{"username", "anna"}}.dump(), 400, "bad_request"},
    {"login_body_not_json", Who::Nobody, "login", {}, "@junk", 400, "bad_request"},
    {"login_body_json_array", Who::Nobody, "login", {}, "[1,2]", 400, "bad_request"},
    {"login_old_build", Who::OldBuild, "login", {}, json{{"username", "anna"}, {"password", kUserPassword}}.dump(), 409, "update_required"},
    // framing
    {"no_token", Who::Nobody, "list", {{"category", "akt"}}, "@empty", 401, "not_logged_in"},
    {"unknown_token", Who::BadToken, "list", {{"category", "akt"}}, "@empty", 401, "not_logged_in"},
    {"old_build", Who::OldBuild, "list", {{"category", "akt"}}, "@empty", 409, "update_required"},
    {"no_build", Who::NoBuild, "list", {{"category", "akt"}}, "@empty", 409, "update_required"},
    {"unknown_action", Who::Anna, "format_disk", {}, "@empty", 400, "unknown_action"},
    {"empty_action", Who::Anna, "", {}, "@empty", 400, "unknown_action"},
    // users
    {"users", Who::Admin, "users", {}, "@empty", 200, ""},
    {"users_as_user", Who::Anna, "users", {}, "@empty", 403, "admin_only"},
    {"user_create", Who::Admin, "user_create", {}, user("new.user_1", "long-enough"), 200, ""},
    {"user_create_admin", Who::Admin, "user_create", {}, user("second-admin", "long-enough", "admin"), 200, ""},
    {"user_create_cyrillic", Who::Admin, "user_create", {}, user("Анна", "long-enough"), 200, ""},
    {"user_create_short_name", Who::Admin, "user_create", {}, user("ab", "long-enough"), 400, "bad_username"},
    {"user_create_long_name", Who::Admin, "user_create", {}, user(std::string(51, 'x'), "long-enough"), 400, "bad_username"},
    {"user_create_blank_in_name", Who::Admin, "user_create", {}, user("a b c", "long-enough"), 400, "bad_username"},
    {"user_create_slash_in_name", Who::Admin, "user_create", {}, user("../root", "long-enough"), 400, "bad_username"},
    {"user_create_weak_password", Who::Admin, "user_create", {}, user("weakling", "1234567"), 400, "weak_password"},
    {"user_create_taken", Who::Admin, "user_create", {}, user("anna", "long-enough"), 409, "user_exists"},
    {"user_create_taken_other_case", Who::Admin, "user_create", {}, user("Anna", "long-enough"), 409, "user_exists"},
    {"user_create_bad_role", Who::Admin, "user_create", {}, user("roleless", "long-enough", "root"), 400, "bad_request"},
    {"user_create_as_user", Who::Anna, "user_create", {}, user("sneaky", "long-enough"), 403, "admin_only"},
    {"user_delete", Who::Admin, "user_delete", {}, json{{"username", "gone"}}.dump(), 200, ""},
    {"user_delete_unknown", Who::Admin, "user_delete", {}, json{{"username", "never-was"}}.dump(), 404, "no_such_user"},
    {"user_delete_self", Who::Admin, "user_delete", {}, json{{"username", kAdmin}}.dump(), 400, "cannot_delete_self"},
    {"user_delete_as_user", Who::Anna, "user_delete", {}, json{{"username", "carl"}}.dump(), 403, "admin_only"},
    {"user_password", Who::Admin, "user_password", {}, json{{"username", "emil"}, {"password", "fresh-password"}}.dump(), 200, ""},
    {"user_password_weak", Who::Admin, "user_password", {}, json{{"username", "emil"}, {"password", "short"}}.dump(), 400, "weak_password"},
    {"user_password_unknown", Who::Admin, "user_password", {}, json{{"username", "never-was"}, {"password", "fresh-password"}}.dump(), 404, "no_such_user"},
    {"user_password_as_user", Who::Anna, "user_password", {}, json{{"username", "carl"}, {"password", "fresh-password"}}.dump(), 403, "admin_only"},
    {"change_password_wrong", Who::Anna, "change_password", {}, json{{"old_password", "not-it-at-all"}, {"new_password", "whatever-new"}}.dump(), 403, "wrong_password"},
    {"change_password_weak", Who::Anna, "change_password", {}, json{{"old_password", kUserPassword}, {"new_password", "short"}}.dump(), 400, "weak_password"},
    {"change_password_missing_field", Who::Anna, "change_password", {}, json{{"old_password", kUserPassword}}.dump(), 400, "bad_request"},
    // files
    {"list", Who::Anna, "list", {{"category", "akt"}}, "@empty", 200, ""},
    {"list_unknown_category", Who::Anna, "list", {{"category", "secret"}}, "@empty", 400, "bad_category"},
    {"list_without_category", Who::Anna, "list", {}, "@empty", 400, "bad_request"},
    {"download", Who::Anna, "download", {{"category", "akt"}, {"name", "Akt 2026-03.xlsx"}}, "@empty", 200, ""},
    {"download_missing", Who::Anna, "download", {{"category", "akt"}, {"name", "Nope.xlsx"}}, "@empty", 404, "not_found"},
    {"download_other_category", Who::Anna, "download", {{"category", "ostatok"}, {"name", "Akt 2026-03.xlsx"}}, "@empty", 404, "not_found"},
    {"upload", Who::Anna, "upload", {{"category", "reports"}, {"name", "Report 1.xlsx"}}, kUp, 200, ""},
    {"upload_taken", Who::Anna, "upload", {{"category", "akt"}, {"name", "Taken.xlsx"}}, kUp, 409, "exists"},
    {"upload_stale_base", Who::Anna, "upload", {{"category", "akt"}, {"name", "Taken.xlsx"}, {"base_hash", std::string(64, '0')}}, kUp, 409, "changed"},
    {"upload_bad_name", Who::Anna, "upload", {{"category", "akt"}, {"name", "../evil.xlsx"}}, kUp, 400, "bad_name"},
    {"upload_empty", Who::Anna, "upload", {{"category", "akt"}, {"name", "Empty.xlsx"}}, "@empty", 400, "empty_file"},
    {"upload_too_big", Who::Anna, "upload", {{"category", "akt"}, {"name", "Big.xlsx"}}, "@big", 413, "too_big"},
    {"upload_far_too_big", Who::Anna, "upload", {{"category", "akt"}, {"name", "Huge.xlsx"}}, "@huge", 413, "too_big"},
    {"upload_not_excel", Who::Anna, "upload", {{"category", "akt"}, {"name", "Junk.xlsx"}}, "@junk", 415, "not_excel"},
    {"upload_template_as_user", Who::Anna, "upload", {{"category", "templates"}, {"name", "ostatok.xlsx"}}, kUp, 403, "admin_only"},
    {"upload_template_as_admin", Who::Admin, "upload", {{"category", "templates"}, {"name", "menu.xlsx"}}, kUp, 200, ""},
    {"upload_unknown_category", Who::Anna, "upload", {{"category", "../../etc"}, {"name", "x.xlsx"}}, kUp, 400, "bad_category"},
    {"upload_without_name", Who::Anna, "upload", {{"category", "akt"}}, kUp, 400, "bad_request"},
    {"create_from_template", Who::Anna, "create_from_template", {{"category", "akt"}, {"name", "Akt 2026-04.xlsx"}}, "@empty", 200, ""},
    {"create_from_template_missing", Who::Anna, "create_from_template", {{"category", "ostatok"}, {"name", "Leftover 2026-04.xlsx"}}, "@empty", 404, "no_template"},
    {"create_from_template_taken", Who::Anna, "create_from_template", {{"category", "akt"}, {"name", "Taken.xlsx"}}, "@empty", 409, "exists"},
    {"create_from_template_bad_name", Who::Anna, "create_from_template", {{"category", "akt"}, {"name", "a/b.xlsx"}}, "@empty", 400, "bad_name"},
    {"rename", Who::Anna, "rename", {{"category", "akt"}, {"name", "Rename me.xlsx"}, {"new_name", "Renamed.xlsx"}}, "@empty", 200, ""},
    {"rename_to_taken", Who::Anna, "rename", {{"category", "akt"}, {"name", "Taken.xlsx"}, {"new_name", "Akt 2026-03.xlsx"}}, "@empty", 409, "exists"},
    {"rename_bad_name", Who::Anna, "rename", {{"category", "akt"}, {"name", "Taken.xlsx"}, {"new_name", "Taken"}}, "@empty", 400, "bad_name"},
    {"rename_missing", Who::Anna, "rename", {{"category", "akt"}, {"name", "Nope.xlsx"}, {"new_name", "Other.xlsx"}}, "@empty", 404, "not_found"},
    {"rename_locked", Who::Anna, "rename", {{"category", "akt"}, {"name", "Locked.xlsx"}, {"new_name", "Mine now.xlsx"}}, "@empty", 409, "locked", "carl"},
    {"rename_without_new_name", Who::Anna, "rename", {{"category", "akt"}, {"name", "Taken.xlsx"}}, "@empty", 400, "bad_request"},
    {"delete", Who::Anna, "delete", {{"category", "akt"}, {"name", "Delete me.xlsx"}}, "@empty", 200, ""},
    {"delete_missing", Who::Anna, "delete", {{"category", "akt"}, {"name", "Nope.xlsx"}}, "@empty", 404, "not_found"},
    {"delete_locked", Who::Anna, "delete", {{"category", "akt"}, {"name", "Locked.xlsx"}}, "@empty", 409, "locked", "carl"},
    {"delete_locked_by_own_other_window", Who::AnnaOtherWindow, "delete", {{"category", "akt"}, {"name", "Owned.xlsx"}}, "@empty", 409, "locked", "anna"},
    {"rename_template_as_user", Who::Anna, "rename", {{"category", "templates"}, {"name", "akt.xlsx"}, {"new_name", "x.xlsx"}}, "@empty", 403, "admin_only"},
    {"create_in_templates_as_user", Who::Anna, "create_from_template", {{"category", "templates"}, {"name", "x.xlsx"}}, "@empty", 403, "admin_only"},
    {"delete_template_as_user", Who::Anna, "delete", {{"category", "templates"}, {"name", "akt.xlsx"}}, "@empty", 403, "admin_only"},
    {"lock", Who::Anna, "lock", {{"category", "akt"}, {"name", "Akt 2026-03.xlsx"}}, "@empty", 200, ""},
    {"lock_renew", Who::Anna, "lock", {{"category", "akt"}, {"name", "Owned.xlsx"}}, "@empty", 200, ""},
    {"lock_held_by_other", Who::Anna, "lock", {{"category", "akt"}, {"name", "Locked.xlsx"}}, "@empty", 409, "locked", "carl"},
    {"lock_missing", Who::Anna, "lock", {{"category", "akt"}, {"name", "Nope.xlsx"}}, "@empty", 404, "not_found"},
    {"unlock_not_held", Who::Anna, "unlock", {{"category", "akt"}, {"name", "Locked.xlsx"}}, "@empty", 200, ""},
    {"unlock_missing", Who::Anna, "unlock", {{"category", "akt"}, {"name", "Nope.xlsx"}}, "@empty", 200, ""},
    {"release_lock_as_user", Who::Anna, "release_lock", {{"category", "akt"}, {"name", "Locked.xlsx"}}, "@empty", 403, "admin_only"},
    {"release_lock", Who::Admin, "release_lock", {{"category", "akt"}, {"name", "Locked.xlsx"}}, "@empty", 200, ""},
    {"release_lock_missing", Who::Admin, "release_lock", {{"category", "akt"}, {"name", "Nope.xlsx"}}, "@empty", 404, "not_found"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Service, Scenarios, ::testing::ValuesIn(kScenarios),
                         [](const auto &testCase) { return std::string(testCase.param.label); });

// What the scenarios cannot show: the answers' shapes.
TEST(Answers, loginGivesTokenAndUser)
{
    // Uses a client of its own, so the shared carl keeps the token with which he locked
    // Locked.xlsx.
    ApiClient client(Shared::get().server.port());
    const Reply reply = client.login("Carl", kUserPassword);
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.json["token"].get<std::string>().size(), 64u);
    // Logged in as "Carl" but answered as "carl": the reply must give the name as it was created.
    // Comparing whole objects also fails on an extra field, such as a password hash. The added
    // parentheses keep the macro from splitting its arguments at the commas inside the braces.
    EXPECT_EQ(reply.json["user"], (json{{"username", "carl"}, {"role", "user"}}));
}

TEST(Answers, usersListsNamesAndRoles)
{
    const Reply reply = Shared::get().admin.post("users");
    ASSERT_EQ(reply.status, 200);
    ASSERT_TRUE(reply.json["users"].is_array());
    // An empty list would pass the loop without a single check, so the admin has to be seen at
    // least once.
    bool sawBoss = false;
    for (const auto &entry : reply.json["users"]) {
        ASSERT_TRUE(entry["username"].is_string());
        ASSERT_TRUE(entry["role"] == "admin" || entry["role"] == "user");
        sawBoss = sawBoss || (entry["username"] == kAdmin && entry["role"] == "admin");
    }
    EXPECT_TRUE(sawBoss);
}

TEST(Answers, listGivesEveryFileField)
{
    // Expects carl still to hold Locked.xlsx, so within one process it must run before the
    // release_lock scenario. GoogleTest registers parameterised tests after the plain ones, which
    // gives that order unless the tests are shuffled.
    Shared &shared = Shared::get();
    const Reply reply = shared.anna.post("list", {{"category", "akt"}});
    ASSERT_EQ(reply.status, 200);
    const auto &files = reply.json["files"];
    ASSERT_TRUE(files.is_array());
    bool sawLocked = false;
    for (const auto &file : files) {
        ASSERT_TRUE(file["name"].is_string());
        ASSERT_TRUE(file["size"].is_number_integer());
        ASSERT_TRUE(file["hash"].is_string());
        // A SHA-256 hash has 32 bytes, which makes 64 characters in hexadecimal.
        EXPECT_EQ(file["hash"].get<std::string>().size(), 64u);
        ASSERT_TRUE(file["updated_by"].is_string());
        ASSERT_TRUE(file["open_by"].is_string());
        const std::string modified = file["modified"];
        // The form is like 2026-03-01T12:30:00Z: 10 characters of date, the T, 8 of time and the Z
        // make 20. The length is asserted first so that the positions read below exist.
        ASSERT_EQ(modified.size(), 20u) << modified;
        EXPECT_EQ(modified[4], '-');
        EXPECT_EQ(modified[10], 'T');
        EXPECT_EQ(modified.back(), 'Z');
        // The one file whose values are known exactly from the setup. It was uploaded by the admin
        // and locked by carl, so a mix-up of updated_by and open_by would show.
        if (file["name"] == "Locked.xlsx") {
            sawLocked = true;
            EXPECT_EQ(file["open_by"], "carl");
            EXPECT_EQ(file["updated_by"], kAdmin);
            EXPECT_EQ(file["size"], shared.workbook.size());
            EXPECT_EQ(file["hash"], sha256(shared.workbook));
        }
    }
    EXPECT_TRUE(sawLocked);
}

TEST(Answers, downloadGivesBytesAndHash)
{
    Shared &shared = Shared::get();
    const Reply reply = shared.anna.download("akt", "Akt 2026-03.xlsx");
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, shared.workbook);
    // The expected hash is worked out here from the uploaded bytes, so the header is checked
    // independently of the body.
    EXPECT_EQ(reply.header("x-file-hash"), sha256(shared.workbook));
}

TEST(Answers, wrongMethodIsRefusedAsJson)
{
    // Sends a plain GET without the token or build that ApiClient carries. Expecting 405 means the
    // method must be refused before either of those is looked at.
    httplib::Client http("127.0.0.1", Shared::get().server.port());
    const auto result = http.Get("/api.php?action=list&category=akt");
    // The result is empty if the connection failed, so this has to hold before it is dereferenced.
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 405);
    EXPECT_EQ(json::parse(result->body)["error"], "method_not_allowed");
}

TEST(Answers, internalFailureNeverShowsItsText)
{
    // A file row whose blob has vanished from disk: the service must answer without naming paths.
    TempDir dir;
    // This test damages the stored data, so it works on a directory and server of its own and
    // leaves Shared alone. As there, the data is prepared before the server starts.
    initData(dir.path());
    ServerProcess server(dir.path());
    ApiClient client(server.port());
    client.login(kAdmin, kAdminPassword);
    const std::string bytes = makeWorkbook("vanishing");
    ASSERT_EQ(client.upload("akt", "Gone.xlsx", bytes).status, 200);
    // Blobs are stored under the hash of their content, so the file can be found from the bytes.
    // Removing it behind the server's back leaves the row in place, which is why the download
    // should give 500 and not 404.
    std::filesystem::remove(dir.path() / "blobs" / sha256(bytes));
    const Reply reply = client.download("akt", "Gone.xlsx");
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(reply.error, "server_error");
    EXPECT_EQ(reply.detail, "");
    // Searches the raw body, so the directory name would be caught in any field, not just in the
    // detail checked above.
    EXPECT_EQ(reply.body.find("blobs"), std::string::npos);
}

} // namespace
