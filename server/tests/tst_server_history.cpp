// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
// Kept versions and deleted files, seen and brought back by the users who may save them.
#include "server/tests/fixture.h"

using namespace servertest;
using nlohmann::json;

namespace {

Params file(const std::string &category, const std::string &name)
{
    return {{"category", category}, {"name", name}};
}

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

Params deletedOne(const std::string &category, const json &id)
{
    return {{"category", category}, {"version", std::to_string(id.get<std::int64_t>())}};
}

class History : public FreshServer
{
};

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
    EXPECT_EQ(reply.json["file"]["hash"], sha256(saves[2]));
    const json kept = reply.json["versions"];
    ASSERT_EQ(kept.size(), 2u);
    // Newest first: each says who saved it and who replaced it.
    EXPECT_EQ(kept[0]["hash"], sha256(saves[1]));
    EXPECT_EQ(kept[0]["updated_by"], "anna");
    EXPECT_EQ(kept[0]["replaced_by"], "carl");
    EXPECT_EQ(kept[0]["size"], saves[1].size());
    EXPECT_EQ(kept[1]["hash"], sha256(saves[0]));
    reply = carl.post("download", version("menu", "menu.xlsx", kept[1]["id"]));
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_TRUE(reply.body == saves[0]);
    EXPECT_EQ(reply.header("X-File-Hash"), sha256(saves[0]));

    reply = carl.post("restore", version("menu", "menu.xlsx", kept[1]["id"], sha256(saves[2])));
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.json["file"]["hash"], sha256(saves[0]));
    EXPECT_EQ(reply.json["file"]["updated_by"], "carl");
    EXPECT_TRUE(anna.download("menu", "menu.xlsx").body == saves[0]);

    reply = anna.post("versions", file("menu", "menu.xlsx"));
    ASSERT_EQ(reply.json["versions"].size(), 3u) << "the current one and three kept make four";
    EXPECT_EQ(reply.json["versions"][0]["hash"], sha256(saves[2]));
    EXPECT_EQ(reply.json["versions"][0]["replaced_by"], "carl");

    // The restore is undone like any save.
    reply =
        anna.post("restore", version("menu", "menu.xlsx", reply.json["versions"][0]["id"], sha256(saves[0])));
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_TRUE(anna.download("menu", "menu.xlsx").body == saves[2]);
}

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
    const json a = anna.post("versions", file("akt", "A.xlsx")).json["versions"][0]["id"];
    const json b = anna.post("versions", file("akt", "B.xlsx")).json["versions"][0]["id"];
    ASSERT_EQ(anna.post("lock", file("akt", "B.xlsx")).status, 200);

    struct Case
    {
        const char *what;
        Params params;
        int status;
        const char *error;
    };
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
    EXPECT_EQ(carl.post("download", version("akt", "A.xlsx", b)).error, "not_found")
        << "nor is another file's version read through this one";
    EXPECT_TRUE(carl.download("akt", "A.xlsx").body == second) << "nothing refused changed a file";
    EXPECT_TRUE(carl.download("akt", "B.xlsx").body == second);
    // The window that holds the file may restore it; its next save then meets "changed".
    ASSERT_EQ(anna.post("restore", version("akt", "B.xlsx", b, sha256(second))).status, 200);
    EXPECT_EQ(anna.upload("akt", "B.xlsx", makeWorkbook("stale"), sha256(second)).error, "changed");
}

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
    EXPECT_EQ(gone["replaced_by"], "carl");
    EXPECT_EQ(gone["reason"], "deleted");
    EXPECT_TRUE(anna.post("deleted", {{"category", "ostatok"}}).json["deleted"].empty());

    reply = anna.post("undelete", deletedOne("akt", gone["id"]));
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.json["file"]["name"], "Akt 2026-02.xlsx");
    EXPECT_EQ(reply.json["file"]["updated_by"], "anna") << "back as it was last saved";
    EXPECT_TRUE(anna.download("akt", "Akt 2026-02.xlsx").body == bytes);
    EXPECT_TRUE(anna.post("deleted", {{"category", "akt"}}).json["deleted"].empty());
    EXPECT_EQ(anna.post("undelete", deletedOne("akt", gone["id"])).error, "not_found");
    // A replaced version is no deleted file.
    ASSERT_EQ(anna.upload("akt", "Akt 2026-02.xlsx", makeWorkbook("newer"), sha256(bytes)).status, 200);
    const json replaced = anna.post("versions", file("akt", "Akt 2026-02.xlsx")).json["versions"][0]["id"];
    EXPECT_EQ(anna.post("undelete", deletedOne("akt", replaced)).error, "not_found");
}

TEST_F(History, undeleteOverANameTakenSinceIsExists)
{
    ApiClient anna = addUser("anna");
    const std::string old = makeWorkbook("old");
    const std::string made = makeWorkbook("made since");
    ASSERT_EQ(anna.upload("ostatok", "L.xlsx", old).status, 200);
    ASSERT_EQ(anna.post("delete", file("ostatok", "L.xlsx")).status, 200);
    ASSERT_EQ(anna.upload("ostatok", "L.xlsx", made).status, 200);
    const json gone = anna.post("deleted", {{"category", "ostatok"}}).json["deleted"][0]["id"];
    const Reply reply = anna.post("undelete", deletedOne("ostatok", gone));
    EXPECT_EQ(reply.status, 409);
    EXPECT_EQ(reply.error, "exists");
    EXPECT_TRUE(anna.download("ostatok", "L.xlsx").body == made);
}

TEST_F(History, onlyThoseWhoMaySaveIntoACategorySeeOrBringBackItsVersions)
{
    ApiClient anna = addUser("anna");
    const std::string blank = makeWorkbook("blank");
    ASSERT_EQ(admin->upload("templates", "akt.xlsx", blank).status, 200);
    ASSERT_EQ(admin->upload("templates", "akt.xlsx", makeWorkbook("blank 2"), sha256(blank)).status, 200);
    const json kept = admin->post("versions", file("templates", "akt.xlsx")).json["versions"][0]["id"];
    ASSERT_EQ(admin->post("delete", file("templates", "akt.xlsx")).status, 200);
    const json gone = admin->post("deleted", {{"category", "templates"}}).json["deleted"][0]["id"];

    const std::pair<const char *, Params> calls[] = {
        {"versions", file("templates", "akt.xlsx")},
        {"restore", version("templates", "akt.xlsx", kept)},
        {"download", version("templates", "akt.xlsx", kept)},
        {"deleted", {{"category", "templates"}}},
        {"undelete", deletedOne("templates", gone)},
    };
    for (const auto &[action, params] : calls) {
        const Reply reply = anna.post(action, params);
        EXPECT_EQ(reply.status, 403) << action;
        EXPECT_EQ(reply.error, "admin_only") << action;
        EXPECT_EQ(ApiClient(server->port()).post(action, params).error, "not_logged_in") << action;
    }
    EXPECT_EQ(anna.post("versions", file("bogus", "akt.xlsx")).error, "bad_category");
    ASSERT_EQ(admin->post("undelete", deletedOne("templates", gone)).status, 200);
}

} // namespace
