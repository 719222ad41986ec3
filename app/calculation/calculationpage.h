// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "app/calculation/datacheck.h"
#include "app/calculation/records.h"
#include "app/calculation/report.h"
#include "app/service/cloudtypes.h"
#include "app/ui/appcontext.h"
#include "app/ui/apppage.h"

#include <QChar>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QDir>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QTableView;
class QToolButton;
class QVBoxLayout;

namespace Ui {
class BusyButton;
}

namespace Calculation {

class ResultTableModel;
class ShortageChart;

struct CalculationPageState
{
    QList<Service::CloudFile> aktFiles;
    QList<Service::CloudFile> leftoverFiles;
    std::optional<QString> selectedAkt;
    std::optional<QString> selectedLeftover;
    bool busy = false;
    QString message; // may hold several lines
    bool messageIsError = false;
    QList<ReportRow> resultRows;
    // Whether the last run's Leftover had a price column: the totals, the Value column and the
    // chart show only then.
    Prices prices = Prices::Absent;
    QStringList notInMenuItems;
    // What the data check noticed in the last successful run; never changes the message.
    QList<DataFinding> findings;
    bool findingsExpanded = false;
};

// A text of the page in both languages, made when it is said, so that it follows a change of
// language like the page's other texts.
struct Bilingual
{
    QString english;
    QString russian;
};

// The name of a new report: "Report 2025-03-05 14-07-09.xlsx" in the language of `texts`.
[[nodiscard]] QString reportName(const Core::AppTexts &texts, const QDateTime &now);

// Where the local copy of a report goes, or none without a folder: the folder, a separator unless it
// already ends with one, and the name of the chosen empty file (only its name; the file is not
// touched) or else `reportName`.
[[nodiscard]] std::optional<QString> localCopyPath(const std::optional<QString> &folderPath,
                                                   const std::optional<QString> &emptyFilePath,
                                                   const QString &reportName,
                                                   QChar separator = QDir::separator());

// `name` when a file of exactly that name is in `files`.
[[nodiscard]] std::optional<QString> pickIfThere(const QList<Service::CloudFile> &files, const QString &name);

// The main job: choose the month's Akt and Leftover on the server, press Start, read the result
// table; the report is stored in "reports" and, when a folder is set, copied to this computer.
class CalculationPage final : public Ui::AppPage
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CalculationPage)

public:
    using Clock = std::function<QDateTime()>;

    // The lists load once, with the first context that carries a client.
    explicit CalculationPage(QWidget *parent = nullptr);
    ~CalculationPage() override;

    // The root hands a fresh context on every redraw.
    void setContext(const Ui::AppContext &context) override;
    // The local time used for the report name and the month pre-selection.
    void setClock(Clock clock);

    [[nodiscard]] const CalculationPageState &state() const { return m_state; }
    [[nodiscard]] ResultTableModel *resultModel() const { return m_model; }

    // Reloads both lists (one after the other) and repairs the choices.
    [[nodiscard]] QCoro::Task<> loadLists();
    // The Start button's action.
    [[nodiscard]] QCoro::Task<> start();

private:
    struct Downloads;
    static QCoro::Task<> calculate(QPointer<CalculationPage> page, Ui::AppContext context, QString akt,
                                   QString leftover, Clock clock);

    void buildUi();
    void render();
    void fitColumns();
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void renderChooser(QComboBox *combo, const QList<Service::CloudFile> &files,
                       const std::optional<QString> &selected);
    void showMessage(const Bilingual &text, bool isError);
    void choose(QComboBox *combo, int index);
    void refreshClicked();
    void startClicked();

    Ui::AppContext m_context;
    bool m_listsRequested = false;
    // Another page was shown meanwhile, where files may have been saved, renamed or made.
    bool m_leftForAnotherPage = false;
    bool m_layoutColumns = false; // the table's column widths are set for its columns

    Clock m_clock;
    CalculationPageState m_state;
    Bilingual m_said; // the message in both languages

    QLabel *m_aktLabel = nullptr;
    QComboBox *m_aktCombo = nullptr;
    QToolButton *m_aktRefresh = nullptr;
    QLabel *m_leftoverLabel = nullptr;
    QComboBox *m_leftoverCombo = nullptr;
    QToolButton *m_leftoverRefresh = nullptr;
    Ui::BusyButton *m_startButton = nullptr;
    QLabel *m_message = nullptr;
    QLabel *m_valueTotals = nullptr;
    QFrame *m_tableFrame = nullptr;
    QTableView *m_table = nullptr;
    ResultTableModel *m_model = nullptr;
    QFrame *m_chartFrame = nullptr;
    QLabel *m_chartTitle = nullptr;
    ShortageChart *m_chart = nullptr;
    QLabel *m_notInMenu = nullptr;
    QFrame *m_findingsFrame = nullptr;
    QLabel *m_findingsTitle = nullptr;
    QPushButton *m_findingsToggle = nullptr;
    QLabel *m_findingsList = nullptr;
};

} // namespace Calculation
