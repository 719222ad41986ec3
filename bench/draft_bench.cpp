// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
// What a draft of the 1,000,000 x 6 sheet costs against a save of it, in the real editor window
// against a local korvane-server, medians of several rounds in one run:
//  - time from the edit to the draft on disk (the draft waits for no pause here) against the time
//    of a save (written, uploaded, stored, answered);
//  - the program's own peak memory above what it held before, for each (the server's is its own);
//  - a keystroke while a draft is being written against one while nothing is, and the longest the
//    window's event loop went without turning meanwhile (goal: typing never waits for a draft).
// Goal: a draft costs no more than a save, in time and in memory. Each goal line ends in "met" or
// "NOT MET".
// Usage: bench_draft [rounds]   (11 when not given)
#include "app/core/apptexts.h"
#include "app/core/settings.h"
#include "app/editor/sheeteditor.h"
#include "app/editor/sheetmodel.h"
#include "app/editor/sheetsession.h"
#include "app/service/cloudclient.h"
#include "app/testsupport/korvaneserver.h"
#include "app/testsupport/taskwait.h"
#include "xlsx/workbook.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

long statusKb(const char *field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ':';
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0)
            return std::atol(line.c_str() + key.size());
    }
    return 0;
}

// From here on the peak resident memory counts again from what is resident now. What the allocator
// kept from the last measurement goes back first, so that neither measurement reuses the other's.
long startPeak()
{
    malloc_trim(0);
    const long resident = statusKb("VmRSS");
    std::ofstream("/proc/self/clear_refs") << "5";
    return resident;
}

// Runs the event loop until `done` holds; false when it did not within the limit.
bool waitUntil(const std::function<bool()> &done, std::chrono::seconds limit = std::chrono::seconds(300))
{
    const auto end = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

// The longest time the event loop went without running a 1 ms timer, while it runs.
class LoopWatch
{
public:
    LoopWatch()
    {
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_longest = std::max(m_longest, m_since.nsecsElapsed() / 1e6);
            m_since.start();
        });
    }
    void start()
    {
        m_longest = 0;
        m_since.start();
        m_timer.start();
    }
    double stop()
    {
        m_timer.stop();
        return m_longest;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_since;
    double m_longest = 0; // ms
};

QByteArray millionRows()
{
    xlsx::Workbook book = xlsx::Workbook::createNew();
    xlsx::Sheet &sheet = book.sheet(0);
    for (std::uint32_t r = 0; r < 1'000'000; ++r) {
        sheet.setText(r, 0, "Product " + std::to_string(r * 2654435761u % 5000));
        sheet.setNumber(r, 1, double(r % 1000));
        sheet.setNumber(r, 2, double(r) / 7.0);
        sheet.setNumber(r, 3, double(45000 + r % 365));
        sheet.setText(r, 4, "Note " + std::to_string(r));
        sheet.setNumber(r, 5, double(r % 10000) * 0.25);
    }
    const std::string bytes = book.save();
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

const char *verdict(bool met)
{
    return met ? "met" : "NOT MET";
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Drafts go to a folder of this run's own.
    QTemporaryDir appData;
    qputenv("APPDATA", appData.path().toLocal8Bit());
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;

    TestSupport::KorvaneServer::Options serverOptions;
    serverOptions.serveArguments = {QStringLiteral("--max-upload-mb"), QStringLiteral("500")};
    TestSupport::KorvaneServer server(serverOptions);
    if (!server.isRunning()) {
        std::fprintf(stderr, "no server: %s\n", qPrintable(server.errorText()));
        return 1;
    }
    const auto client = std::make_shared<Service::CloudClient>(server.apiUrl());
    TestSupport::runTask(client->login(server.adminName(), server.adminPassword()));
    const QString category = QStringLiteral("ostatok");
    const QString name = QStringLiteral("Leftover 2027-01.xlsx");
    {
        const QByteArray bytes = millionRows();
        std::printf("workbook: 1,000,000 x 6, %.1f MB\n", double(bytes.size()) / 1048576.0);
        if (!server.putFile(category, name, bytes, server.adminName())) {
            std::fprintf(stderr, "put: %s\n", qPrintable(server.errorText()));
            return 1;
        }
    }

    Core::Settings settings;
    settings.username = server.adminName();
    Ui::AppContext context;
    context.texts = &Core::englishTexts();
    context.settings = &settings;
    context.client = client;
    QWidget window;
    window.resize(1280, 720);
    Editor::SheetEditorOptions options;
    options.lockPeriod = std::chrono::hours(1);
    options.draftDelay = std::chrono::milliseconds(0);
    auto *editor = new Editor::SheetEditor(context, category, name, {}, &window, options);
    editor->setGeometry(window.rect());
    window.show();
    int drafts = 0;
    QObject::connect(editor, &Editor::SheetEditor::draftWritten, [&drafts] { ++drafts; });
    if (!waitUntil([&] { return !editor->state().loading; }) || editor->state().loadError) {
        std::fprintf(stderr, "the editor did not load the workbook\n");
        return 1;
    }
    Editor::SheetModel *model = editor->session()->model();
    int typed = 0;
    const auto type = [&](int row) {
        const auto start = Clock::now();
        model->setCell(row, 1, QString::number(++typed));
        return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    };

    LoopWatch watch;
    std::vector<double> draftSeconds, draftPeakMb, saveSeconds, savePeakMb, draftStalls, saveStalls;
    const auto measureDraft = [&](int round) {
        QCoreApplication::processEvents();
        const long before = startPeak();
        const int written = drafts;
        watch.start();
        const auto start = Clock::now();
        type(10 + round);
        if (!waitUntil([&] { return drafts > written; }))
            return false;
        draftSeconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        draftStalls.push_back(watch.stop());
        draftPeakMb.push_back(double(statusKb("VmHWM") - before) / 1024.0);
        return true;
    };
    const auto measureSave = [&](int round) {
        if (!editor->isDirty())
            type(40 + round);
        QCoreApplication::processEvents();
        const long before = startPeak();
        watch.start();
        const auto start = Clock::now();
        TestSupport::runTask(editor->save(), std::chrono::minutes(5));
        saveSeconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        saveStalls.push_back(watch.stop());
        savePeakMb.push_back(double(statusKb("VmHWM") - before) / 1024.0);
        return !editor->isDirty();
    };
    for (int round = 0; round < rounds; ++round) {
        // Each goes first every other round: memory the allocator keeps from one can serve the next.
        const bool draftFirst = round % 2 == 0;
        const bool done = draftFirst ? measureDraft(round) && measureSave(round)
                                     : measureSave(round) && measureDraft(round);
        if (!done) {
            std::fprintf(stderr, "round %d: no draft was written, or the save did not store the workbook\n",
                         round);
            return 1;
        }
    }

    // The event loop with nothing to do, for a measure of this machine.
    watch.start();
    waitUntil([start = Clock::now()] { return Clock::now() - start > std::chrono::seconds(2); });
    const double idleStall = watch.stop();

    // Typing while a draft is being written, against typing while nothing is.
    std::vector<double> idle;
    for (int i = 0; i < 200; ++i)
        idle.push_back(type(200 + i % 20));
    // The draft those edits started is left to end first.
    waitUntil([&] { return !editor->session()->isWriting(); });
    QCoreApplication::processEvents();
    const int written = drafts;
    type(100);
    std::vector<double> during;
    watch.start();
    while (drafts == written) {
        during.push_back(type(300 + int(during.size() % 20)));
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    const double duringStall = watch.stop();

    const double draft = median(draftSeconds), save = median(saveSeconds);
    const double draftMb = median(draftPeakMb), saveMb = median(savePeakMb);
    const auto range = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        char text[64];
        std::snprintf(text, sizeof text, "%.1f to %.1f", values.front(), values.back());
        return std::string(text);
    };
    std::printf("draft: %.3f s, save: %.3f s, ratio %.2f (goal <= 1: %s)  [medians of %d rounds; draft %s s, "
                "save %s s]\n",
                draft, save, draft / save, verdict(draft <= save), rounds, range(draftSeconds).c_str(),
                range(saveSeconds).c_str());
    // The workbook's writer needs its pieces beside the finished bytes in some rounds and not in
    // others, for a draft and a save alike: the range says how far apart those rounds are.
    std::printf("peak memory above what was held: draft %.1f MB, save %.1f MB, ratio %.2f (goal <= 1: %s)  "
                "[draft %s MB, save %s MB]\n",
                draftMb, saveMb, draftMb / saveMb, verdict(draftMb <= saveMb), range(draftPeakMb).c_str(),
                range(savePeakMb).c_str());
    std::printf(
        "longest turn of the event loop: during a draft %.1f ms, during a save %.1f ms (medians), with "
        "nothing to do %.1f ms\n",
        median(draftStalls), median(saveStalls), idleStall);
    std::printf("keystroke: idle %.1f us, while a draft is written %.1f us (median of %zu, longest %.1f us); "
                "longest turn of the event loop meanwhile %.1f ms\n",
                median(idle), median(during), during.size(),
                during.empty() ? 0.0 : *std::max_element(during.begin(), during.end()), duringStall);
    delete editor;
    return 0;
}
