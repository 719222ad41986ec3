// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "server/apierror.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>

namespace {

// One row of the contract: a code as it travels in an error body and the status expected for it.
// The rows are written out by hand rather than taken from kErrorStatuses, so a changed status in
// the table fails here.
struct Contract
{
    const char *code;
    int status;
};

// The statuses the client relies on: it ends the login on any 401, retries nothing on 409.
class ErrorStatusTest : public ::testing::TestWithParam<Contract>
{
};

TEST_P(ErrorStatusTest, answersTheContractStatus)
{
    EXPECT_EQ(server::httpStatusFor(GetParam().code), GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(Contract, ErrorStatusTest,
                         ::testing::Values(Contract{"bad_name", 400}, Contract{"empty_file", 400},
                                           Contract{"weak_password", 400}, Contract{"bad_username", 400},
                                           Contract{"cannot_delete_self", 400}, Contract{"wrong_login", 401},
                                           Contract{"not_logged_in", 401}, Contract{"admin_only", 403},
                                           Contract{"upload_not_allowed", 403},
                                           Contract{"wrong_password", 403}, Contract{"not_found", 404},
                                           Contract{"no_template", 404}, Contract{"no_such_user", 404},
                                           Contract{"exists", 409}, Contract{"changed", 409},
                                           Contract{"locked", 409}, Contract{"user_exists", 409},
                                           Contract{"update_required", 409}, Contract{"too_big", 413},
                                           Contract{"not_excel", 415}, Contract{"too_many_attempts", 429},
                                           Contract{"server_setup", 503}, Contract{"server_error", 500}));

TEST(ErrorTable, eachCodeOnceWithAnErrorStatus)
{
    // The set holds views into the table instead of copies. insert() returns false in second when
    // a code comes up again, which is how a duplicate row is found.
    std::set<std::string_view> seen;
    for (const auto &entry : server::kErrorStatuses) {
        EXPECT_TRUE(seen.insert(entry.code).second) << entry.code;
        // 400 to 599 is the range HTTP gives to errors, so a row with a success or redirect status
        // fails.
        EXPECT_GE(entry.status, 400) << entry.code;
        EXPECT_LT(entry.status, 600) << entry.code;
    }
}

// An unknown code is not passed on: the body says server_error and drops the detail, so an
// internal path given as detail does not reach the client.
TEST(ErrorTable, codeMissingFromTheTableAnswersAsAServerFault)
{
    EXPECT_EQ(server::httpStatusFor("no_such_code"), 500);
    const auto body = nlohmann::json::parse(server::errorBody("no_such_code", "/srv/korvane/korvane.db"));
    EXPECT_EQ(body.at("error"), "server_error");
    EXPECT_EQ(body.at("detail"), "");
}

TEST(ErrorTable, refusalCarriesItsStatus)
{
    // The constructor gets no status; it must come from the code, here 409 for locked.
    const server::ApiError error("locked", "anna");
    EXPECT_EQ(error.code(), "locked");
    EXPECT_EQ(error.status(), 409);
    EXPECT_EQ(error.detail(), "anna");
}

} // namespace
