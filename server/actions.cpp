// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "server/actions.h"

#include "server/uploadspool.h"

#include <array>
#include <vector>

namespace server {

namespace {

// Maps the names of API actions to functions that call Service. findAction looks a name up in
// kActions, where each row gives the access it demands, the lane it runs on and its function. That
// function reads its input from the Call, passes it to Service and puts the result into the
// response as JSON, or as an open file for a download. Access and lane are only declared here, so
// whoever runs an action must enforce them first: who() reads the caller without testing that
// there is one. Refusals travel as ApiError from Call or Service, so the functions have no error
// paths of their own.
constexpr std::string_view kXlsxType = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";

Json fileJson(const FileInfo &file)
{
    Json out = Json::object();
    // Eight keys: room for them at once rather than four times over in a listing's every file.
    out.get_ref<Json::object_t &>().reserve(8);
    out["name"] = file.name;
    out["size"] = file.size;
    out["modified"] = isoTime(file.modifiedMs);
    out["hash"] = file.hash;
    out["updated_by"] = file.updatedBy;
    out["open_by"] = file.openBy;
    // The two times mean something only while somebody has the file open. Otherwise both keys are
    // still sent, as null, so a client finds the same eight keys in every file.
    out["open_since"] = file.openBy.empty() ? Json() : Json(isoTime(file.openSinceMs));
    out["lock_renewed"] = file.openBy.empty() ? Json() : Json(isoTime(file.lockRenewedMs));
    return out;
}

// A kept version; "replaced" and "replaced_by" say when and by whom it was replaced or deleted.
Json versionJson(const VersionInfo &version)
{
    // The keys come out in the order they are assigned, because Json is the ordered variant.
    Json out;
    out["id"] = version.id;
    out["name"] = version.name;
    out["size"] = version.size;
    out["modified"] = isoTime(version.modifiedMs);
    out["hash"] = version.hash;
    out["updated_by"] = version.updatedBy;
    out["replaced"] = isoTime(version.replacedMs);
    out["replaced_by"] = version.replacedBy;
    out["reason"] = version.reason;
    return out;
}

Json versionsJson(const std::vector<VersionInfo> &versions)
{
    // Starts as an array so that no versions gives [] and not null.
    Json list = Json::array();
    for (const auto &version : versions) {
        list.push_back(versionJson(version));
    }
    return list;
}

Json userJson(const UserInfo &user)
{
    return Json{{"username", user.username}, {"role", user.role}};
}

void login(Call &call)
{
    const auto result = call.service.login(call.field("username"), call.field("password"), call.address);
    // Taken from the result rather than from the field as typed, and reached only by a login that
    // succeeded, since a refusal throws above.
    call.response.user = result.user.username;
    Json out;
    out["token"] = result.token;
    out["user"] = userJson(result.user);
    call.answer(out);
}

void logout(Call &call)
{
    call.service.logout(call.who());
    call.ok();
}

void users(Call &call)
{
    Json list = Json::array();
    for (const auto &user : call.service.users()) {
        list.push_back(userJson(user));
    }
    call.answer(Json{{"users", list}});
}

void userCreate(Call &call)
{
    // Read one after the other, since the order in which function arguments are evaluated is
    // unspecified: with both fields missing, the error names username.
    const std::string username = call.field("username");
    const std::string password = call.field("password");
    // A role that is missing or null becomes "user". An empty text is a value, so it is passed on
    // and checkRole refuses it.
    call.service.createUser(username, password, call.optionalField("role").value_or("user"));
    call.ok();
}

void userDelete(Call &call)
{
    // Handing over the caller is what makes deleteUser refuse the administrator's own account.
    call.service.deleteUser(&call.who(), call.field("username"));
    call.ok();
}

void userPassword(Call &call)
{
    const std::string username = call.field("username");
    // With the caller given, administrators who reset their own password keep the token they are
    // using.
    call.service.setPassword(&call.who(), username, call.field("password"));
    call.ok();
}

void changePassword(Call &call)
{
    const std::string oldPassword = call.field("old_password");
    call.service.changePassword(call.who(), oldPassword, call.field("new_password"), call.address);
    call.ok();
}

void list(Call &call)
{
    // The category has to be present, but param() lets an empty value through to Service.
    const std::vector<FileInfo> listed = call.service.list(call.param("category"));
    Json files = Json::array();
    files.get_ref<Json::array_t &>().reserve(listed.size());
    for (const auto &file : listed) {
        files.push_back(fileJson(file));
    }
    // Moved, so that a long listing is not copied into the answer.
    call.answer(Json{{"files", std::move(files)}});
}

void lock(Call &call)
{
    call.service.lock(call.who(), call.param("category"), call.param("name"));
    call.ok();
}

void unlock(Call &call)
{
    call.service.unlock(call.who(), call.param("category"), call.param("name"));
    call.ok();
}

// Unlike unlock, this is offered to administrators only, by its row in the table.
void releaseLock(Call &call)
{
    call.service.releaseLock(call.who(), call.param("category"), call.param("name"));
    call.ok();
}

void remove(Call &call)
{
    call.service.remove(call.who(), call.param("category"), call.param("name"));
    call.ok();
}

void rename(Call &call)
{
    call.service.rename(call.who(), call.param("category"), call.param("name"), call.param("new_name"));
    call.ok();
}

void download(Call &call)
{
    // With "version", one of the file's kept versions.
    auto file = call.query.contains("version")
                    ? call.service.downloadVersion(call.who(), call.param("category"), call.param("name"),
                                                   call.idParam("version"))
                    : call.service.download(call.param("category"), call.param("name"));
    call.response.status = 200;
    // The body is the workbook itself, so its hash can only travel in a header.
    call.response.setHeader("X-File-Hash", file.hash);
    call.response.setHeader("Content-Type", std::string(kXlsxType));
    // Sent from the open blob itself, without a copy in memory.
    call.response.file = std::move(file.file);
}

void upload(Call &call)
{
    Upload request;
    request.category = call.param("category");
    request.name = call.param("name");
    // A body that was spooled while it arrived brings its bytes and its hash along. The cast gives
    // null when there is no sink or one of another type; then the raw body is used and no hash is
    // set here.
    if (const auto *spool = dynamic_cast<const UploadSpool *>(call.request.bodySink.get())) {
        request.bytes = spool->bytes();
        request.hash = spool->hash();
    } else {
        request.bytes = call.rawBody;
    }
    // An empty base_hash counts as not given.
    request.baseHash = call.optionalParam("base_hash");
    const auto overwrite = call.optionalParam("overwrite");
    // Only "1" and "true" ask for overwriting; "0", "yes", "TRUE" and an empty value do not.
    request.overwrite = overwrite && (*overwrite == "1" || *overwrite == "true");
    const auto file = call.service.upload(Writer{call.who().username, call.who().admin}, request);
    call.answer(Json{{"file", fileJson(file)}});
}

void createFromTemplate(Call &call)
{
    const auto file = call.service.createFromTemplate(Writer{call.who().username, call.who().admin},
                                                      call.param("category"), call.param("name"));
    call.answer(Json{{"file", fileJson(file)}});
}

void createMonthFile(Call &call)
{
    const auto file =
        call.service.createMonthFile(Writer{call.who().username, call.who().admin}, call.param("category"),
                                     call.param("name"), call.param("from"));
    call.answer(Json{{"file", fileJson(file)}});
}

void versions(Call &call)
{
    const FileHistory history = call.service.history(call.who(), call.param("category"), call.param("name"));
    // A file can have kept versions without a current one. It then answers "file": null and still
    // lists them.
    call.answer(Json{{"file", history.current ? fileJson(*history.current) : Json()},
                     {"versions", versionsJson(history.kept)}});
}

void restore(Call &call)
{
    // idParam takes a whole positive decimal number: "12" passes, while "0", "-3" and "12x" are
    // bad requests.
    const auto file = call.service.restoreVersion(call.who(), call.param("category"), call.param("name"),
                                                  call.idParam("version"), call.optionalParam("base_hash"));
    call.answer(Json{{"file", fileJson(file)}});
}

void deleted(Call &call)
{
    call.answer(
        Json{{"deleted", versionsJson(call.service.deletedFiles(call.who(), call.param("category")))}});
}

void undelete(Call &call)
{
    // The name alone is not enough here: the version id is required and picks which kept copy
    // comes back.
    const auto file = call.service.undelete(call.who(), call.param("category"), call.param("name"),
                                            call.idParam("version"));
    call.answer(Json{{"file", fileJson(file)}});
}

using enum http::Lane;

// The size must equal the number of rows. One row too many does not compile, but one too few
// leaves a blank entry with an empty name, Access::Anyone and a null function, which findAction
// would return for an empty name. Actions that hash a password belong on the Login lane.
constexpr std::array<Action, 21> kActions{{
    {"login", Access::Anyone, Login, login},
    {"logout", Access::User, Write, logout},
    {"users", Access::Admin, Quick, users},
    {"user_create", Access::Admin, Login, userCreate},
    {"user_delete", Access::Admin, Write, userDelete},
    {"user_password", Access::Admin, Login, userPassword},
    {"change_password", Access::User, Login, changePassword},
    {"list", Access::User, Quick, list},
    {"lock", Access::User, Quick, lock},
    {"unlock", Access::User, Quick, unlock},
    {"release_lock", Access::Admin, Quick, releaseLock},
    {"delete", Access::User, Write, remove},
    {"rename", Access::User, Write, rename},
    {"download", Access::User, Quick, download},
    {"upload", Access::User, Check, upload},
    {"create_from_template", Access::User, Write, createFromTemplate},
    {"create_month_file", Access::User, Check, createMonthFile},
    {"versions", Access::User, Quick, versions},
    {"restore", Access::User, Write, restore},
    {"deleted", Access::User, Quick, deleted},
    {"undelete", Access::User, Write, undelete},
}};

} // namespace

// Compares names exactly, case included, row by row. The pointer stays valid for the whole run,
// since the table is a constant.
const Action *findAction(std::string_view name)
{
    for (const auto &action : kActions) {
        if (action.name == name) {
            return &action;
        }
    }
    return nullptr;
}

} // namespace server
