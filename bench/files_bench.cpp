// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
// The Files page with a long list: how long a Refresh keeps the window busy (the list answer from a
// local korvane-server, then the rows), and a change of language over rows already shown, for
// lists of growing length. Medians of several runs; the answer alone is measured beside it.
//
// bench_files [repetitions]
#include "app/core/apptexts.h"
#include "app/core/settings.h"
#include "app/files/filelist.h"
#include "app/service/cloudclient.h"
#include "app/testsupport/korvaneserver.h"
#include "app/testsupport/taskwait.h"

#include <QApplication>
#include <QFile>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Takes its own copy, so sorting leaves the caller's samples in order. The list must not be empty.
// An even count averages the two middle values: {10, 1, 3, 2} gives 2.5.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Wall time of one call on a steady clock, so a change of the system time can't distort it. Work
// that the call only queues is counted only if the callable also processes events.
template <typename Work> double millis(Work &&work)
{
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char **argv)
{
    // Must come before the QApplication, which picks its platform plugin when constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // At least one run, so median() never gets an empty list; atoi turns text that is not a number
    // into 0, which becomes 1 here.
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    TestSupport::KorvaneServer server;
    if (!server.isRunning()) {
        std::fprintf(stderr, "no server: %s\n", qPrintable(server.errorText()));
        return 1;
    }
    const auto client = std::make_shared<Service::CloudClient>(server.apiUrl());
    TestSupport::runTask(client->login(server.adminName(), server.adminPassword()));
    QFile book(QStringLiteral(FILES_TEST_DATA "/first.xlsx"));
    if (!book.open(QIODevice::ReadOnly))
        return 1;
    const QByteArray bytes = book.readAll();

    Core::Settings settings;
    // The two contexts share settings and client and differ only in their texts.
    Ui::AppContext context{&Core::englishTexts(), &settings, client, {}, {}};
    Ui::AppContext russian{&Core::russianTexts(), &settings, client, {}, {}};

    std::printf("%8s %14s %14s %14s\n", "files", "answer ms", "refresh ms", "language ms");
    // Kept across the sizes, so each step uploads only the missing files: 100, then 900, then
    // 2000.
    int stored = 0;
    for (const int count : {100, 1000, 3000}) {
        for (; stored < count; ++stored)
            TestSupport::runTask(
                client->upload(QStringLiteral("reports"),
                               QStringLiteral("Report %1.xlsx").arg(stored, 5, 10, QLatin1Char('0')), bytes,
                               Service::UploadOptions::replacing()));
        std::vector<double> answer;
        std::vector<double> refresh;
        std::vector<double> language;
        for (int r = 0; r < repetitions; ++r) {
            // The request without a widget, as a baseline for the refresh column.
            answer.push_back(
                millis([&] { TestSupport::runTask(client->listFiles(QStringLiteral("reports"))); }));
            QWidget window;
            window.resize(1100, 720);
            auto *list = new Files::FileList(QStringLiteral("reports"), &window);
            list->resize(window.size());
            window.show();
            list->setContext(context); // the first load
            // Lets the first load finish outside the timing; WaitForMoreEvents sleeps until
            // something arrives instead of spinning.
            while (list->state().loading)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            // Handles events still pending from the first load, so they don't count towards the
            // refresh.
            QCoreApplication::processEvents();
            refresh.push_back(millis([&] {
                TestSupport::runTask(list->refresh());
                // Inside the timed part, so the work that the refresh leaves in the event queue is
                // counted too.
                QCoreApplication::processEvents();
            }));
            language.push_back(millis([&] {
                list->setContext(r % 2 ? context : russian);
                QCoreApplication::processEvents();
            }));
        }
        std::printf("%8d %14.1f %14.1f %14.1f\n", count, median(answer), median(refresh), median(language));
    }
    return 0;
}
