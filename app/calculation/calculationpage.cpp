// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/calculation/calculationpage.h"

#include "app/calculation/calculation.h"
#include "app/calculation/findingtexts.h"
#include "app/calculation/numbertext.h"
#include "app/calculation/readers.h"
#include "app/calculation/resulttablemodel.h"
#include "app/calculation/shortagechart.h"
#include "app/calculation/values.h"
#include "app/core/apptexts.h"
#include "app/core/atomicfile.h"
#include "app/core/errorcodes.h"
#include "app/core/settings.h"
#include "app/service/cloudclient.h"
#include "app/service/filenames.h"
#include "app/ui/busybutton.h"
#include "app/ui/busyindicator.h"
#include "app/ui/interaction.h"
#include "app/ui/scrollingpage.h"
#include "app/ui/theme.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHideEvent>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QShowEvent>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <memory>

using namespace Qt::StringLiterals;

namespace Calculation {
namespace {

// Drives the page on which an Akt and a Leftover file are chosen from the cloud service, the
// calculation is run on them and its result is shown. What is shown sits in m_state, with the
// message in both languages in m_said; handlers and coroutines change these and call render(),
// which brings the widgets in line. loadLists() fills the choosers. start() checks the choices,
// holds the busy flag and awaits calculate(), which downloads, calculates, shows the result,
// uploads the report and writes a local copy. The coroutines hold the page by QPointer, because it
// can be gone after a wait.
constexpr int columnWidth = 760;
// More findings than this start collapsed to their count.
constexpr int findingsShownOpen = 5;

// A catalogue text in both languages, with what follows it. Plain functions, not lambdas: the
// coroutines below call them.
Bilingual inBoth(QString Core::AppTexts::*text, const QString &after = {})
{
    // The pointer to member picks the same field from each catalogue, and `after` is added
    // unchanged to both, so a file name reads the same in either language.
    return {Core::englishTexts().*text + after, Core::russianTexts().*text + after};
}

// A failure's message in both languages, made at once: the failure is gone by the next redraw.
Bilingual failureInBoth(const std::exception_ptr &failure)
{
    try {
        // Rethrowing is the way to get at the exception's type and message again. The pointer must
        // not be null.
        std::rethrow_exception(failure);
    } catch (const std::exception &thrown) {
        return {Core::englishTexts().errorMessage(thrown), Core::russianTexts().errorMessage(thrown)};
    } catch (...) {
        // Something thrown that is no std::exception carries no message to show, so the text for
        // an unknown failure stands in for it.
        return {Core::englishTexts().errorMessage(Ui::unknownFailure()),
                Core::russianTexts().errorMessage(Ui::unknownFailure())};
    }
}

Bilingual readFailureInBoth(const std::exception &failure)
{
    const Core::AppTexts &en = Core::englishTexts();
    const Core::AppTexts &ru = Core::russianTexts();
    return {en.couldNotReadFiles + u' ' + en.readFailure(failure),
            ru.couldNotReadFiles + u' ' + ru.readFailure(failure)};
}

// renderChooser both fills the choosers with this text and compares against it, so a change here
// or in a file's modification time makes it fill the list again.
QString entryText(const Service::CloudFile &file)
{
    return file.name + u"   ("_s + Ui::showDateTime(file.modified) + u')';
}

// A chooser whose shown entry is cut with an ellipsis when it is wider than the field.
class ElidingComboBox final : public QComboBox
{
public:
    using QComboBox::QComboBox;

protected:
    // The frame and the label are drawn in two steps so that the text in the style option can be
    // exchanged between them, once the style has told how wide the edit field is.
    void paintEvent(QPaintEvent *) override
    {
        QStylePainter painter(this);
        QStyleOptionComboBox option;
        initStyleOption(&option);
        // Without a chosen entry the option's text is empty. This override replaces the base
        // class's painting, so it has to put in the placeholder and its colour itself.
        if (currentIndex() < 0 && !placeholderText().isEmpty()) {
            option.palette.setBrush(QPalette::ButtonText, option.palette.placeholderText());
            option.currentText = placeholderText();
        }
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        const QRect field =
            style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
        // Only the option used for this painting is shortened; the item keeps its whole text,
        // which the tooltip repeats.
        option.currentText = fontMetrics().elidedText(option.currentText, Qt::ElideRight, field.width());
        painter.drawControl(QStyle::CE_ComboBoxLabel, option);
    }
};

struct Fetched
{
    Ui::Attempt<Service::DownloadedFile> got;
    int order = 0; // when it ended, 1 = first
};

// Waits for one download without throwing, noting when it ended, so that the failure that came
// first can be picked once all three have ended.
QCoro::Task<Fetched> fetch(QCoro::Task<Service::DownloadedFile> download, std::shared_ptr<int> ended)
{
    QCoro::Task<Ui::Attempt<Service::DownloadedFile>> trying = Ui::attempt(std::move(download));
    Fetched fetched;
    fetched.got = co_await std::move(trying);
    // The counter is shared by the downloads of one run. If the Menu ends first it gets 1, and an
    // Akt ending next gets 2, whatever order they are awaited in.
    fetched.order = ++*ended;
    co_return fetched;
}

// The three totals on one line, the shortage in the colour of a missing difference and the surplus
// in that of a surplus; the count of products without a price follows when there are any.
QString valueTotalsText(const QList<ReportRow> &rows, const Core::AppTexts &texts)
{
    const ValueTotals totals = valueTotals(rows);
    // Builds one total as rich text. The label is escaped because it goes into markup, where a
    // character such as < would otherwise be taken for a tag.
    const auto part = [](const QString &label, double value, const QColor &colour) -> QString {
        // A total wraps as a whole, never between its label and its figure.
        return u"<span style=\"white-space:nowrap\">"_s + label.toHtmlEscaped() +
               u": <span style=\"color:%1\">"_s.arg(colour.name()) + showNumber(value) + u"</span></span>"_s;
    };
    QString text =
        part(texts.shortageValue, totals.shortage, ResultTableModel::missingColor) + u" &nbsp;·&nbsp; "_s +
        part(texts.surplusValue, totals.surplus, ResultTableModel::surplusColor) + u" &nbsp;·&nbsp; "_s +
        part(texts.netValue, totals.net, ResultTableModel::differenceColor(totals.net));
    // Nothing is added for 0, the singular text for 1, and for 5 the plural text with 5 put in.
    // The number goes in before the escaping, so the whole sentence is escaped once.
    if (totals.withoutPrice > 0)
        text += u"<br>"_s + (totals.withoutPrice == 1 ? texts.oneWithoutPrice
                                                      : texts.manyWithoutPrice.arg(totals.withoutPrice))
                                .toHtmlEscaped();
    return text;
}

QList<ShortageChart::Bar> shortageBars(const QList<ReportRow> &rows)
{
    QList<ShortageChart::Bar> bars;
    // largestShortages gives positions in `rows`, not rows, so the same list has to be used for
    // the lookup.
    for (const qsizetype position : largestShortages(rows)) {
        const ReportRow &row = rows.at(position);
        // Dereferenced without a test, so this relies on largestShortages naming only rows that
        // have a difference value.
        const double value = *differenceValue(row);
        bars.append({row.name, value, showNumber(value)});
    }
    return bars;
}

// writeFileAtomically returns something that tests true on failure; the negation turns that round,
// so true here means the file was written.
bool writeLocalCopy(const QString &path, const QByteArray &bytes)
{
    // A failed write never leaves half a report.
    return !Core::writeFileAtomically(path, bytes);
}

} // namespace

// Colons are replaced because Windows does not allow them in file names. The seconds are added
// with two digits, so 7 becomes 07, and reports made within one minute get different names.
QString reportName(const Core::AppTexts &texts, const QDateTime &now)
{
    QString stamp = Ui::showDateTime(now);
    stamp.replace(u':', u'-');
    return Service::safeFileName(texts.report + u' ' + stamp + u'-' +
                                 u"%1"_s.arg(now.time().second(), 2, 10, QLatin1Char('0')));
}

// Gives no path without a folder, even when an empty file is chosen. With folder C:\out, chosen
// file D:\x\empty.xlsx and a backslash as separator, the result is C:\out\empty.xlsx; without a
// chosen file the report name takes the place of empty.xlsx.
std::optional<QString> localCopyPath(const std::optional<QString> &folderPath,
                                     const std::optional<QString> &emptyFilePath, const QString &reportName,
                                     QChar separator)
{
    if (!folderPath)
        return std::nullopt;
    QString name = reportName;
    if (emptyFilePath) {
        // Only the name of the chosen file is used; either separator may split it.
        const qsizetype cut = std::max(emptyFilePath->lastIndexOf(u'\\'), emptyFilePath->lastIndexOf(u'/'));
        // Without a separator both searches give -1, so the cut starts at 0 and the whole text is
        // the name.
        name = emptyFilePath->mid(cut + 1);
    }
    const QString &folder = *folderPath;
    const bool endsWithSeparator = folder.endsWith(u'\\') || folder.endsWith(u'/');
    return endsWithSeparator ? QString(folder + name) : QString(folder + separator + name);
}

// The comparison is exact, case included. loadLists uses it both to see whether a choice still
// exists and to propose the month's file.
std::optional<QString> pickIfThere(const QList<Service::CloudFile> &files, const QString &name)
{
    for (const Service::CloudFile &file : files)
        if (file.name == name)
            return name;
    return std::nullopt;
}

// The widgets are built here without their translated texts; those come with the first render()
// after setContext() has supplied a catalogue. The clock is the system's until setClock() replaces
// it.
CalculationPage::CalculationPage(QWidget *parent)
    : Ui::AppPage(parent), m_clock([] { return QDateTime::currentDateTime(); })
{
    buildUi();
}

CalculationPage::~CalculationPage() = default;

// May be called again, for instance with other texts: the page is redrawn each time, but the files
// are listed from here only once. The flag stays unset while there is no client, so a later
// context that has one still starts the listing.
void CalculationPage::setContext(const Ui::AppContext &context)
{
    m_context = context;
    render();
    if (!m_listsRequested && !m_context.client.expired()) {
        m_listsRequested = true;
        Ui::detach(m_context, this, loadLists(), "listing the month files");
    }
}

// Coming back from another page, where a file may have been saved, the choosers show the files as
// they are now; the choices stay while their files do. A minimised window is no other page.
void CalculationPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, such as restoring a minimised window. On the
    // very first show the flag is still false, so the listing started by setContext() is not
    // doubled.
    if (event->spontaneous() || !m_leftForAnotherPage)
        return;
    m_leftForAnotherPage = false;
    if (m_listsRequested && !m_context.client.expired())
        Ui::detach(m_context, this, loadLists(), "listing the month files");
}

void CalculationPage::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        m_leftForAnotherPage = true;
}

// The clock decides which month's files are proposed and which time the report name carries. A
// calculation already running keeps the copy it was given.
void CalculationPage::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

// Runs once, from the constructor, and before any render(), which uses these widgets without
// testing them. Each widget is given a parent, and Qt deletes it with that parent.
void CalculationPage::buildUi()
{
    setObjectName(u"calculationPage"_s);
    QWidget *content = Ui::addScrollingContent(this);
    auto *centring = new QHBoxLayout(content);
    centring->setContentsMargins(24, 24, 24, 24);
    auto *column = new QWidget(content);
    column->setMaximumWidth(columnWidth);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The column has all the stretch and takes the full width up to its maximum; beyond that the
    // two empty stretches share the rest and keep it in the middle.
    centring->addStretch(0);
    centring->addWidget(column, 1);
    centring->addStretch(0);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    // Builds one labelled chooser with its refresh button and stores the widgets in the members
    // passed by reference. The lambda connected below copies `combo`, since these references end
    // with buildUi().
    const auto chooser = [&](const QString &name, QLabel *&label, QComboBox *&combo, QToolButton *&refresh) {
        label = new QLabel(column);
        label->setObjectName(name + u"Label"_s);
        Ui::setTextRole(label, "fieldLabel");
        combo = new ElidingComboBox(column);
        combo->setObjectName(name + u"Chooser"_s);
        combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The width follows the minimum of 20 characters and not the longest entry, so a long file
        // name cannot widen the page.
        combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        combo->setMinimumContentsLength(20);
        refresh = new QToolButton(column);
        refresh->setObjectName(name + u"Refresh"_s);
        // In the Material Icons font this word is a ligature that is drawn as the icon, so it must
        // not be translated.
        refresh->setText(u"refresh"_s);
        QFont icons(u"Material Icons"_s);
        icons.setPixelSize(24);
        refresh->setFont(icons);
        refresh->setCursor(Qt::PointingHandCursor);
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(combo, 1);
        row->addWidget(refresh);
        layout->addWidget(label);
        layout->addLayout(row);
        layout->addSpacing(10);
        // The activated signal comes only from the user's own choice, so setting the index in
        // renderChooser() does not lead back into choose().
        connect(combo, &QComboBox::activated, this, [this, combo](int index) { choose(combo, index); });
        connect(refresh, &QToolButton::clicked, this, &CalculationPage::refreshClicked);
    };
    chooser(u"akt"_s, m_aktLabel, m_aktCombo, m_aktRefresh);
    chooser(u"leftover"_s, m_leftoverLabel, m_leftoverCombo, m_leftoverRefresh);

    m_startButton = new Ui::BusyButton(column);
    m_startButton->setObjectName(u"startButton"_s);
    m_startButton->spinner()->setObjectName(u"startSpinner"_s);
    connect(m_startButton, &QPushButton::clicked, this, &CalculationPage::startClicked);
    layout->addWidget(m_startButton);

    m_message = new QLabel(column);
    m_message->setObjectName(u"messageLine"_s);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    // Messages can contain file names and error descriptions, which plain text shows as they are
    // instead of reading them as markup.
    m_message->setTextFormat(Qt::PlainText);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addSpacing(4);
    layout->addWidget(m_message);
    m_valueTotals = new QLabel(column);
    m_valueTotals->setObjectName(u"valueTotalsLine"_s);
    m_valueTotals->setAlignment(Qt::AlignCenter);
    m_valueTotals->setWordWrap(true);
    m_valueTotals->setTextFormat(Qt::RichText);
    layout->addWidget(m_valueTotals);
    layout->addSpacing(8);

    m_tableFrame = new QFrame(column);
    m_tableFrame->setObjectName(u"resultFrame"_s);
    auto *frameLayout = new QVBoxLayout(m_tableFrame);
    frameLayout->setContentsMargins(6, 6, 6, 6);
    m_model = new ResultTableModel(this);
    m_table = new QTableView(m_tableFrame);
    m_table->setObjectName(u"resultTable"_s);
    m_table->setModel(m_model);
    m_table->verticalHeader()->hide();
    // render() multiplies this row height by the number of rows to get the height of the table.
    m_table->verticalHeader()->setDefaultSectionSize(30);
    m_table->setShowGrid(false);
    m_table->setAlternatingRowColors(false);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setFocusPolicy(Qt::NoFocus);
    m_table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->setSizeAdjustPolicy(QAbstractScrollArea::AdjustIgnored);
    QHeaderView *header = m_table->horizontalHeader();
    header->setHighlightSections(false);
    // Report order until a header is clicked; a third click on it brings that order back.
    header->setSortIndicator(-1, Qt::AscendingOrder);
    header->setSortIndicatorClearable(true);
    // Switching sorting on sorts at once by the header's current indicator, so the indicator has
    // to be cleared before this line for the report order to survive.
    m_table->setSortingEnabled(true);
    // The filter tells the page when the table's width changes. It uses m_table and m_model, so
    // both are set before it is installed.
    m_table->viewport()->installEventFilter(this);
    frameLayout->addWidget(m_table);
    layout->addWidget(m_tableFrame);

    m_chartFrame = new QFrame(column);
    m_chartFrame->setObjectName(u"shortageChartFrame"_s);
    auto *chartLayout = new QVBoxLayout(m_chartFrame);
    chartLayout->setContentsMargins(14, 10, 14, 10);
    m_chartTitle = new QLabel(m_chartFrame);
    m_chartTitle->setObjectName(u"shortageChartTitle"_s);
    m_chart = new ShortageChart(m_chartFrame);
    chartLayout->addWidget(m_chartTitle);
    chartLayout->addWidget(m_chart);
    layout->addSpacing(8);
    layout->addWidget(m_chartFrame);

    m_notInMenu = new QLabel(column);
    m_notInMenu->setObjectName(u"notInMenuLine"_s);
    m_notInMenu->setWordWrap(true);
    m_notInMenu->setTextFormat(Qt::PlainText);
    Ui::setTextRole(m_notInMenu, "error");
    layout->addWidget(m_notInMenu);

    m_findingsFrame = new QFrame(column);
    m_findingsFrame->setObjectName(u"findingsSection"_s);
    auto *findingsLayout = new QVBoxLayout(m_findingsFrame);
    findingsLayout->setContentsMargins(14, 8, 8, 10);
    auto *findingsHead = new QHBoxLayout;
    m_findingsTitle = new QLabel(m_findingsFrame);
    m_findingsTitle->setObjectName(u"findingsTitle"_s);
    m_findingsToggle = new QPushButton(m_findingsFrame);
    m_findingsToggle->setObjectName(u"findingsToggle"_s);
    Ui::setButtonVariant(m_findingsToggle, "text");
    // The click only turns the flag round; render() then sets the list and the button's text from
    // it.
    connect(m_findingsToggle, &QPushButton::clicked, this, [this] {
        m_state.findingsExpanded = !m_state.findingsExpanded;
        render();
    });
    findingsHead->addWidget(m_findingsTitle, 1);
    findingsHead->addWidget(m_findingsToggle);
    m_findingsList = new QLabel(m_findingsFrame);
    m_findingsList->setObjectName(u"findingsList"_s);
    m_findingsList->setWordWrap(true);
    m_findingsList->setTextFormat(Qt::PlainText);
    m_findingsList->setTextInteractionFlags(Qt::TextSelectableByMouse);
    findingsLayout->addLayout(findingsHead);
    findingsLayout->addWidget(m_findingsList);
    layout->addSpacing(8);
    layout->addWidget(m_findingsFrame);
    layout->addStretch(1);
}

void CalculationPage::fitColumns()
{
    // The number columns share what the names leave, so every column stays in view at a narrow
    // width; wide enough they keep their full width.
    constexpr int fullWidth = 104;
    constexpr int narrowest = 50;
    constexpr int nameWidth = 120;
    QHeaderView *header = m_table->horizontalHeader();
    const int numbers = m_model->columnCount() - 1;
    // Keeps the division below from dividing by zero when the model has no number columns.
    if (numbers <= 0)
        return;
    // With 5 number columns, a viewport of 500 gives (500 - 120) / 5 = 76 for each. At 300 the
    // result is 36 and is raised to 50; at 800 it is 136 and is cut to 104. The product column
    // stretches over what remains.
    const int room = (m_table->viewport()->width() - nameWidth) / numbers;
    const int width = std::clamp(room, narrowest, fullWidth);
    for (int c = ResultTableModel::Start; c < m_model->columnCount(); ++c) {
        header->setSectionResizeMode(c, QHeaderView::Fixed);
        header->resizeSection(c, width);
    }
}

// A widget already has its new size when its resize event arrives, so fitColumns() reads the right
// width. The event is then handed on to the base class and not swallowed here.
bool CalculationPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_table->viewport() && event->type() == QEvent::Resize)
        fitColumns();
    return Ui::AppPage::eventFilter(watched, event);
}

// Fills the chooser only when its entries differ from `files`, so a redraw for another reason
// leaves the list standing. The selected file is set again in either case.
void CalculationPage::renderChooser(QComboBox *combo, const QList<Service::CloudFile> &files,
                                    const std::optional<QString> &selected)
{
    // Clearing, filling and selecting would send change signals as if something had been chosen;
    // they are suppressed until this function returns.
    const QSignalBlocker blocker(combo);
    bool same = combo->count() == files.size();
    // The text is compared as well as the name, because a file saved again keeps its name but
    // shows another time.
    for (qsizetype i = 0; same && i < files.size(); ++i)
        same = combo->itemData(static_cast<int>(i)).toString() == files.at(i).name &&
               combo->itemText(static_cast<int>(i)) == entryText(files.at(i));
    if (!same) {
        combo->clear();
        for (const Service::CloudFile &file : files) {
            combo->addItem(entryText(file), file.name);
            combo->setItemData(combo->count() - 1, entryText(file), Qt::ToolTipRole);
        }
    }
    // findData gives -1 for a name that is not in the list, which leaves the chooser on its
    // placeholder just as no choice does.
    combo->setCurrentIndex(selected ? combo->findData(*selected) : -1);
}

// Brings the widgets in line with m_state, m_said and the context's texts, and can be called as
// often as needed. Change the state first and call this afterwards; what is set on a widget
// directly is overwritten by the next call.
void CalculationPage::render()
{
    // Until a context with texts has been set there is nothing to write, and the state simply
    // waits for a later call.
    if (!m_context.texts)
        return;
    const Core::AppTexts &texts = *m_context.texts;
    m_aktLabel->setText(texts.akt);
    m_leftoverLabel->setText(texts.leftover);
    for (QComboBox *combo : {m_aktCombo, m_leftoverCombo})
        combo->setPlaceholderText(texts.chooseServerFile);
    for (QToolButton *refresh : {m_aktRefresh, m_leftoverRefresh})
        refresh->setToolTip(texts.refresh);
    renderChooser(m_aktCombo, m_state.aktFiles, m_state.selectedAkt);
    renderChooser(m_leftoverCombo, m_state.leftoverFiles, m_state.selectedLeftover);

    m_startButton->setLabel(texts.start);
    m_startButton->setBusy(m_state.busy);

    // The language is told by the catalogue's address, so the context must point at the very
    // object russianTexts() returns; a copy of it would be taken for English. Keeping both
    // versions in m_said lets a message follow a change of language.
    m_state.message = &texts == &Core::russianTexts() ? m_said.russian : m_said.english;
    m_message->setText(m_state.message);
    Ui::setTextRole(m_message, m_state.messageIsError ? "error" : "info");
    m_message->setVisible(!m_state.message.isEmpty());

    // A price column alone is not enough: without rows the totals, the value columns and the chart
    // stay away.
    const bool prices = m_state.prices == Prices::Present && !m_state.resultRows.isEmpty();
    m_valueTotals->setText(prices ? valueTotalsText(m_state.resultRows, texts) : QString());
    m_valueTotals->setVisible(prices);

    m_model->setTexts(&texts);
    const int columnsBefore = m_model->columnCount();
    m_model->setShowsValues(prices);
    // The model gets its rows only when they differ, so a redraw for a message or the busy state
    // does not set them anew.
    if (m_model->rows() != m_state.resultRows)
        m_model->setRows(m_state.resultRows);
    // Showing or hiding the values changes the number of columns, and new columns have no width
    // yet. m_layoutColumns makes sure this also happens the first time, when the number may not
    // have changed.
    if (columnsBefore != m_model->columnCount() || !m_layoutColumns) {
        m_layoutColumns = true;
        m_table->horizontalHeader()->setSectionResizeMode(ResultTableModel::Product, QHeaderView::Stretch);
        fitColumns();
    }
    m_tableFrame->setVisible(!m_state.resultRows.isEmpty());
    // The page scrolls, so the table shows every row at its full height.
    const int frame = 2 * m_table->frameWidth();
    // Header, rows and the frame's upper and lower edge: 12 rows of 30 take 360 pixels besides the
    // other two. The table's own scroll bars are off, so a smaller height would leave rows out of
    // reach.
    m_table->setFixedHeight(m_table->horizontalHeader()->sizeHint().height() +
                            m_table->verticalHeader()->defaultSectionSize() * m_model->rowCount() + frame);

    const QList<ShortageChart::Bar> bars =
        prices ? shortageBars(m_state.resultRows) : QList<ShortageChart::Bar>();
    m_chart->setBars(bars);
    m_chartTitle->setText(texts.largestShortages);
    m_chartFrame->setVisible(!bars.isEmpty());

    m_notInMenu->setText(texts.notInMenu + u": "_s + m_state.notInMenuItems.join(u", "_s));
    m_notInMenu->setVisible(!m_state.notInMenuItems.isEmpty());

    const FindingWords words = findingWords(texts);
    const auto count = m_state.findings.size();
    // With 5 findings the list is open and has no button; with 6 it shows only the count until it
    // is expanded.
    const bool collapsible = count > findingsShownOpen;
    const bool open = !collapsible || m_state.findingsExpanded;
    m_findingsFrame->setVisible(count > 0);
    m_findingsTitle->setText(words.title + u": "_s +
                             (count == 1 ? words.countOne : words.countMany.arg(count)));
    m_findingsToggle->setVisible(collapsible);
    m_findingsToggle->setText(open ? words.hide : words.show);
    QStringList lines;
    if (open)
        for (const DataFinding &finding : m_state.findings)
            lines.append(u"• "_s + findingText(finding, texts));
    m_findingsList->setText(lines.join(u'\n'));
    m_findingsList->setVisible(open);
}

void CalculationPage::showMessage(const Bilingual &text, bool isError)
{
    m_said = text;
    m_state.messageIsError = isError;
    render();
}

void CalculationPage::choose(QComboBox *combo, int index)
{
    // The item's data is the bare file name; its visible text also holds the modification time and
    // would match no file.
    const QString name = combo->itemData(index).toString();
    (combo == m_aktCombo ? m_state.selectedAkt : m_state.selectedLeftover) = name;
    render();
}

// Both refresh buttons end here, and each of them lists the files of both choosers again.
void CalculationPage::refreshClicked()
{
    Ui::detach(m_context, this, loadLists(), "listing the month files");
}

void CalculationPage::startClicked()
{
    Ui::detach(m_context, this, start(), "calculating");
}

// Lists the Akt files, then the Leftover files, and updates the state only when both answers are
// in. After each wait the page is reached through `self`, since `this` may no longer exist.
QCoro::Task<> CalculationPage::loadLists()
{
    QPointer<CalculationPage> self(this);
    // A copy, so that the context is still there after a wait even when the page is not.
    const Ui::AppContext context = m_context;
    if (context.client.expired())
        co_return;
    std::optional<QList<Service::CloudFile>> akt =
        co_await Ui::guard(context, self.data(), context.liveClient().listFiles(Service::Category::akt));
    if (!self || self->m_context.client.expired())
        co_return;
    std::optional<QList<Service::CloudFile>> leftover = co_await Ui::guard(
        context, self.data(), self->m_context.liveClient().listFiles(Service::Category::ostatok));
    if (!self)
        co_return;
    CalculationPageState &state = self->m_state;
    // A listing that gave no result counts as an empty list, and the checks below then drop the
    // choice as well.
    state.aktFiles = akt.value_or(QList<Service::CloudFile>());
    state.leftoverFiles = leftover.value_or(QList<Service::CloudFile>());
    // A choice stays as long as its file is listed. Once dropped, it gives way to the current
    // month's file if there is one, and otherwise the chooser is left empty.
    if (state.selectedAkt && !pickIfThere(state.aktFiles, *state.selectedAkt))
        state.selectedAkt.reset();
    if (state.selectedLeftover && !pickIfThere(state.leftoverFiles, *state.selectedLeftover))
        state.selectedLeftover.reset();
    const QDate today = self->m_clock().date();
    if (!state.selectedAkt)
        state.selectedAkt =
            pickIfThere(state.aktFiles, Service::monthFileName(Service::Category::akt, today));
    if (!state.selectedLeftover)
        state.selectedLeftover =
            pickIfThere(state.leftoverFiles, Service::monthFileName(Service::Category::ostatok, today));
    self->render();
}

// Answers a missing choice with a message, and returns silently while a calculation is running or
// when there is no client.
QCoro::Task<> CalculationPage::start()
{
    if (!m_context.texts)
        co_return;
    if (!m_state.selectedAkt || !m_state.selectedLeftover) {
        showMessage(inBoth(&Core::AppTexts::chooseAktAndLeftover), true);
        co_return;
    }
    // There is no wait between this test and setting the flag, so a second click cannot slip in
    // and start another run.
    if (m_state.busy || m_context.client.expired())
        co_return;
    m_state.busy = true;
    render();
    QPointer<CalculationPage> self(this);
    // Also when something escapes calculate, which shows every failure it knows of; the rest goes
    // to the one failure path of the task that runs this.
    const auto ended = qScopeGuard([self] {
        // Runs however the coroutine ends, and by then the page may have been closed.
        if (self) {
            self->m_state.busy = false;
            self->render();
        }
    });
    // The choices, the context and the clock are handed over as copies, so choosing another file
    // during the downloads does not affect this run.
    QCoro::Task<> calculating =
        calculate(self, m_context, *m_state.selectedAkt, *m_state.selectedLeftover, m_clock);
    co_await std::move(calculating);
}

// Works on its own copies and touches the page only through `page`. A failed download or reading
// ends the run; once there is a report, a failed upload does not, and the local copy is still
// tried.
QCoro::Task<> CalculationPage::calculate(QPointer<CalculationPage> page, Ui::AppContext context, QString akt,
                                         QString leftover, Clock clock)
{
    const Core::AppTexts &texts = *context.texts;
    // Where the local copy goes, as the settings say now: the settings may be gone after a wait.
    const std::optional<QString> folderPath = context.settings->folderPath;
    const std::optional<QString> emptyFilePath = context.settings->emptyFilePath;
    if (context.client.expired())
        co_return;

    // The three files at once; the failure that came first counts.
    auto ended = std::make_shared<int>(0);
    // A QCoro task starts running when it is called, so all three downloads are under way before
    // the first co_await; the waits below only collect them.
    QCoro::Task<Fetched> aktDownload =
        fetch(context.liveClient().download(Service::Category::akt, akt), ended);
    QCoro::Task<Fetched> leftoverDownload =
        fetch(context.liveClient().download(Service::Category::ostatok, leftover), ended);
    QCoro::Task<Fetched> menuDownload =
        fetch(context.liveClient().download(Service::Category::menu, Service::menuFileName), ended);
    const Fetched aktFile = co_await std::move(aktDownload);
    const Fetched leftoverFile = co_await std::move(leftoverDownload);
    const Fetched menuFile = co_await std::move(menuDownload);

    const Fetched *failed = nullptr;
    // The smallest order wins, not the place in this list: if the Menu failed as number 1 and the
    // Akt as number 3, the Menu's failure is reported.
    for (const Fetched *fetched : {&aktFile, &leftoverFile, &menuFile})
        if (!fetched->got && (!failed || fetched->order < failed->order))
            failed = fetched;
    if (failed) {
        const Ui::Failure &failure = *failed->got.failure;
        // The page goes with the login, so the reason also shows over the login page.
        if (failure.status == 401)
            Ui::handleFailure(context, QPointer<QWidget>(page.data()), failure.error);
        // Tested after handleFailure(), because ending the login can take the page with it.
        if (!page)
            co_return;
        if (failure.is(Core::ErrorCode::not_found)) {
            page->showMessage(inBoth(&Core::AppTexts::noMenuOnServer), true);
            // Listing again drops a choice whose file has gone from the service.
            co_await page->loadLists();
        } else {
            page->showMessage(failureInBoth(failure.error), true);
        }
        co_return;
    }
    // A page closed during the downloads stores nothing.
    if (!page || context.client.expired())
        co_return;

    // Reading and calculation.
    CalculationResult result;
    try {
        // Runs on this thread without a wait, so the page and client tested just above are still
        // there until the upload is awaited. The views point into the downloaded files, which this
        // coroutine keeps.
        result = runCalculation(bytesView(aktFile.got.value->bytes), bytesView(leftoverFile.got.value->bytes),
                                bytesView(menuFile.got.value->bytes), texts, Reading::OneAfterAnother,
                                {akt, leftover});
    } catch (const std::exception &failure) {
        page->showMessage(readFailureInBoth(failure), true);
        co_return;
    }
    const QByteArray reportBytes = result.report;

    // The table shows before the report is stored.
    page->m_state.resultRows = result.rows;
    page->m_state.prices = result.prices;
    page->m_state.notInMenuItems = result.notInMenuItems;
    page->m_state.findings = result.findings;
    // A new result starts with a long list of findings collapsed, even if the previous one had
    // been opened.
    page->m_state.findingsExpanded = false;
    page->render();

    // The report on the service; a taken name is refused, never replaced.
    QList<Bilingual> lines;
    // One failed outcome is enough to show the whole message as an error, including the lines that
    // report success.
    bool isError = false;
    QCoro::Task<Service::CloudFile> uploading =
        context.liveClient().upload(Service::Category::reports, reportName(texts, clock()), reportBytes);
    QCoro::Task<Ui::Attempt<Service::CloudFile>> trying = Ui::attempt(std::move(uploading));
    // From here on the page may be gone. The outcomes are therefore collected in `lines`, and the
    // page is tested again before they are shown.
    const Ui::Attempt<Service::CloudFile> stored = co_await std::move(trying);
    if (stored) {
        lines.append(inBoth(&Core::AppTexts::reportSavedOnServer, u' ' + stored.value->name));
    } else {
        // As for the downloads: the reason of an ended login also shows over the login page.
        if (stored.failure->status == 401)
            Ui::handleFailure(context, QPointer<QWidget>(page.data()), stored.failure->error);
        lines.append(failureInBoth(stored.failure->error));
        isError = true;
    }

    // The local copy, also when the upload failed.
    if (const std::optional<QString> path =
            localCopyPath(folderPath, emptyFilePath, reportName(texts, clock()))) {
        // Needs no page, so the copy is written even if the page was closed during the upload. The
        // report name in the path comes from a new call of the clock, so its time can be later
        // than that of the uploaded name.
        if (writeLocalCopy(*path, reportBytes)) {
            lines.append(inBoth(&Core::AppTexts::localCopy, u' ' + QDir::toNativeSeparators(*path)));
        } else {
            lines.append(inBoth(&Core::AppTexts::localCopyFailed));
            isError = true;
        }
    }

    // One line per outcome.
    if (page) {
        Bilingual message;
        for (const Bilingual &line : lines) {
            // Empty before the first line and a line break before each later one, so two outcomes
            // give two lines without a blank one at either end.
            const QString separator =
                message.english.isEmpty() && message.russian.isEmpty() ? QString() : u"\n"_s;
            message.english += separator + line.english;
            message.russian += separator + line.russian;
        }
        page->showMessage(message, isError);
    }
}

} // namespace Calculation
