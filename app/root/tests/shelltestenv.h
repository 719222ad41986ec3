// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "app/core/tokenstore.h"
#include "app/root/brenuapp.h"

#include <QCoro/QCoroSignal>
#include <QObject>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>

namespace RootTest {

// Counts the writes that reach the token store: one per saveSettings. While holding, writes wait
// for answerAll(), as a credential store that takes its time; they finish in the order they came.
class CountingTokenStore final : public QObject, public Core::TokenStore
{
    Q_OBJECT

public:
    explicit CountingTokenStore(const QString &path) : m_file(path) {}

    std::optional<QString> read() override { return m_file.read(); }
    QCoro::Task<> write(std::optional<QString> token) override
    {
        ++writes;
        const int turn = m_started++;
        ++waiting;
        while (holding || turn != m_finished)
            co_await qCoro(this, &CountingTokenStore::answered);
        --waiting;
        m_file.writeNow(token);
        ++m_finished;
        emit answered(); // the next in line
    }
    void answerAll()
    {
        holding = false;
        emit answered();
    }

    int writes = 0;
    int waiting = 0;
    bool holding = false;

signals:
    void answered();

private:
    Core::FileTokenStore m_file;
    int m_started = 0;
    int m_finished = 0;
};

// The update check under the test's control: open answers at once, closed waits for release().
class UpdateGate final : public QObject
{
    Q_OBJECT

public:
    bool open = true;
    std::optional<Update::UpdateInfo> offer;

    QCoro::Task<std::optional<Update::UpdateInfo>> check()
    {
        if (!open)
            co_await qCoro(this, &UpdateGate::released);
        co_return offer;
    }
    void release()
    {
        open = true;
        emit released();
    }

signals:
    void released();
};

// APPDATA in a temporary folder, a file token store, a recorded process starter.
struct Fixture
{
    QTemporaryDir dir;
    std::shared_ptr<CountingTokenStore> tokens;
    std::shared_ptr<UpdateGate> gate = std::make_shared<UpdateGate>();
    QStringList started; // "program|arguments"

    Fixture()
    {
        qputenv("APPDATA", dir.filePath(QStringLiteral("appdata")).toLocal8Bit());
        // Nothing listens there: a request fails at once instead of reaching a real host.
        qputenv("KORVANE_WEB_HOST", "http://127.0.0.1:9");
        tokens = std::make_shared<CountingTokenStore>(dir.filePath(QStringLiteral("token")));
    }

    Root::ShellEnvironment environment()
    {
        Root::ShellEnvironment env = Root::ShellEnvironment::standard();
        env.tokens = tokens;
        env.executablePath = [] { return QStringLiteral("/opt/korvane/Korvane"); };
        env.startDetached = [this](const QString &program, const QStringList &arguments) {
            started.append(program + QLatin1Char('|') + arguments.join(QLatin1Char(' ')));
            return true;
        };
        std::weak_ptr<UpdateGate> weakGate = gate;
        env.checkForUpdate = [weakGate]() -> QCoro::Task<std::optional<Update::UpdateInfo>> {
            return weakGate.lock()->check();
        };
        return env;
    }
};

} // namespace RootTest
