// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "app/core/cloudexception.h"
#include "app/service/cloudprotocol.h"
#include "app/service/cloudtypes.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace Service {

// One HTTP answer of the service.
struct CloudAnswer
{
    int status = 0;
    HeaderList headers;
    QByteArray body;

    // The first header of that name, compared without regard to case; empty when there is none.
    [[nodiscard]] QByteArray header(QByteArrayView name) const;
};

// Options of an upload. The service refuses with "changed" when the stored version's hash is not
// baseHash, and with "exists" for a taken name unless overwrite is set.
struct UploadOptions
{
    QString baseHash; // empty: none
    bool overwrite = false;
    // Told how many of the bytes are sent, as they go.
    std::function<void(qint64 sent, qint64 total)> onSent{};

    // A save of the version with that hash.
    [[nodiscard]] static UploadOptions basedOn(QString hash) { return {std::move(hash), false}; }
    // Replaces a file of the same name.
    [[nodiscard]] static UploadOptions replacing() { return {QString(), true}; }
};

// The program's one client of the file and user service: every action is one POST to the API URL.
// Operations are coroutines on the thread that owns the client; several may be in flight at once.
// Each operation takes what it needs from the client when it starts, so destroying the client while
// requests are in flight is safe: they still finish, and login/logout then change nothing visible.
// Every failure is a CloudException, or an AnswerError for a success answer that lacks what an
// operation reads. Only logout() and unlock() swallow failures.
class CloudClient final
{
public:
    static constexpr std::chrono::milliseconds defaultTimeout{std::chrono::seconds(60)};

    // timeout limits the whole answer, body included.
    explicit CloudClient(QString baseUrl, QString token = {},
                         std::chrono::milliseconds timeout = defaultTimeout);
    ~CloudClient();
    Q_DISABLE_COPY_MOVE(CloudClient)

    [[nodiscard]] QString baseUrl() const;
    [[nodiscard]] QString token() const; // empty when there is none
    [[nodiscard]] bool hasToken() const;
    void setToken(QString token);
    [[nodiscard]] std::chrono::milliseconds timeout() const;
    // Called once for every error answer with the code "update_required", before that request
    // fails; the root shows the update screen there. A request keeps the hook it started with.
    void setOnUpdateRequired(std::function<void()> hook);

    // The request URL: the base URL with its query replaced by "action" and then params, in order.
    [[nodiscard]] QString uri(const QString &action, const TextPairs &params = {}) const;
    // The headers the program sets, in order; json is true when a JSON body is sent.
    [[nodiscard]] HeaderList headers(bool json) const;

    // One request. At most one of bytes and jsonBody is given. Plain http is refused
    // ("https_required") unless the host is localhost or 127.0.0.1; a 2xx status is success, any
    // other status fails with the answer's error code. While the body is being sent, the timeout
    // counts from the last bytes that went out, so a large upload over a slow link is not cut off.
    [[nodiscard]] QCoro::Task<CloudAnswer> post(QString action,
                                                std::optional<QByteArray> bytes = std::nullopt,
                                                std::optional<TextPairs> jsonBody = std::nullopt,
                                                TextPairs params = {},
                                                std::function<void(qint64, qint64)> onSent = {});

    // The answer body as a JSON object, else CloudException("server_error", 0, "Not a JSON answer").
    [[nodiscard]] static QJsonObject json(const CloudAnswer &answer);

    // Sets the token, then reads the user.
    [[nodiscard]] QCoro::Task<CloudUser> login(QString username, QString password);
    // Never fails; the token is cleared afterwards in every case.
    [[nodiscard]] QCoro::Task<> logout();
    [[nodiscard]] QCoro::Task<QList<CloudUser>> users();
    [[nodiscard]] QCoro::Task<> createUser(QString username, QString password, bool admin);
    [[nodiscard]] QCoro::Task<> deleteUser(QString username);
    [[nodiscard]] QCoro::Task<> setUserPassword(QString username, QString password);
    [[nodiscard]] QCoro::Task<> changePassword(QString oldPassword, QString newPassword);

    [[nodiscard]] QCoro::Task<QList<CloudFile>> listFiles(QString category);
    [[nodiscard]] QCoro::Task<> lock(QString category, QString name);
    // Never fails: it runs when an editor closes, when nobody could act on a failure.
    [[nodiscard]] QCoro::Task<> unlock(QString category, QString name);
    // An administrator frees a file someone else holds; its holder's editor hears so at its next renewal.
    [[nodiscard]] QCoro::Task<> releaseLock(QString category, QString name);
    // The "delete" action.
    [[nodiscard]] QCoro::Task<> deleteFile(QString category, QString name);
    [[nodiscard]] QCoro::Task<> rename(QString category, QString name, QString newFileName);
    [[nodiscard]] QCoro::Task<DownloadedFile> download(QString category, QString name);
    [[nodiscard]] QCoro::Task<CloudFile> upload(QString category, QString name, QByteArray bytes,
                                                UploadOptions options = {});
    [[nodiscard]] QCoro::Task<CloudFile> createFromTemplate(QString category, QString name);
    // The template filled from the month file `from` (its products and end stock, or the Menu's items).
    [[nodiscard]] QCoro::Task<CloudFile> createMonthFile(QString category, QString name, QString from);

    // Kept versions and deleted files, for those who may upload into the category.
    [[nodiscard]] QCoro::Task<FileHistory> history(QString category, QString name);
    [[nodiscard]] QCoro::Task<DownloadedFile> downloadVersion(QString category, QString name,
                                                              qint64 versionId);
    // The version becomes the current one; refused with "changed" unless baseHash still is, and
    // with "locked" while another window holds the file.
    [[nodiscard]] QCoro::Task<CloudFile> restoreVersion(QString category, QString name, qint64 versionId,
                                                        QString baseHash);
    // Deleted files whose name is still free, newest deletion first.
    [[nodiscard]] QCoro::Task<QList<CloudVersion>> deletedFiles(QString category);
    // Brings back the deleted file `name` that versionId names: "not_found" when the id is no longer
    // that file's deletion, "exists" when a file of that name was made since.
    [[nodiscard]] QCoro::Task<CloudFile> undelete(QString category, QString name, qint64 versionId);

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace Service
