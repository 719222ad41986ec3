// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/files/filerow.h"

#include "app/core/apptexts.h"
#include "app/ui/elidinglabel.h"
#include "app/ui/interaction.h"
#include "app/ui/materialicons.h"
#include "app/ui/theme.h"

#include <QApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace Files {
namespace {

// Shows one file of a list as a row and turns clicks and keys on it into signals; the row carries
// out none of the actions itself. render keeps a copy of the file and works out the texts, the
// icon and the release button from it, so the row shows the state of its last render. The text
// functions hold no state, and openByLine is given the time instead of reading the clock. Painting
// adds only the highlight and the separator, behind the labels and buttons.
QToolButton *iconButton(const QString &objectName, const QString &icon, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setText(icon);
    button->setFont(Ui::materialIconFont(22));
    button->setCursor(Qt::PointingHandCursor);
    // Tab reaches the button, but a click does not give it the keyboard focus.
    button->setFocusPolicy(Qt::TabFocus);
    // The width of the ligature's letters is not the icon's.
    button->setFixedSize(40, 40);
    return button;
}

} // namespace

QString modifiedLine(const Core::AppTexts &texts, const Service::CloudFile &file)
{
    QString line = Ui::showDateTime(file.modified);
    if (!file.updatedBy.isEmpty())
        line += u"  "_s + texts.by + u' ' + file.updatedBy;
    return line;
}

QString openByLine(const Core::AppTexts &texts, const Service::CloudFile &file, const QDateTime &now)
{
    if (file.openBy.isEmpty())
        return {};
    // A holder without a valid start time is still named, but the line then ends here, without the
    // silent minutes too.
    if (!file.openSince.isValid())
        return texts.openNowBy + u' ' + file.openBy;
    // The time alone on the day it was taken; a lock kept over midnight names its day too.
    const QString since = file.openSince.date() == now.date() ? file.openSince.toString(u"HH:mm"_s)
                                                              : Ui::showDateTime(file.openSince);
    // Both values go into one arg call: with chained calls a "%2" inside the user's name would be
    // taken for a place to fill.
    QString line = texts.openBySince.arg(file.openBy, since);
    // A program renews every half minute: a minute without one means it is gone or cut off.
    if (file.lockRenewed.isValid()) {
        // Whole minutes, rounded towards zero: 59 seconds give 0 and add nothing, 200 seconds give
        // 3. A renewal time later than `now`, from clocks that disagree, gives zero or less and
        // adds nothing either.
        const qint64 silentMinutes = file.lockRenewed.secsTo(now) / 60;
        if (silentMinutes >= 1)
            line += u' ' + texts.notSeenFor.arg(silentMinutes);
    }
    return line;
}

// Builds the widgets once, without file texts or tooltips; render fills those in and can be called
// again for another file.
FileRow::FileRow(QWidget *parent) : QFrame(parent)
{
    setObjectName(u"fileRow"_s);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    // Makes Qt repaint the row when the pointer enters or leaves it, which the highlight in
    // paintEvent depends on.
    setAttribute(Qt::WA_Hover);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 10, 8, 10);
    layout->setSpacing(4);

    m_icon = new QLabel(this);
    m_icon->setObjectName(u"fileIcon"_s);
    m_icon->setFont(Ui::materialIconFont(24));
    m_icon->setFixedWidth(28);
    m_icon->setProperty("held", false);
    layout->addWidget(m_icon, 0, Qt::AlignVCenter);
    layout->addSpacing(12);

    auto *lines = new QVBoxLayout;
    lines->setSpacing(2);
    // A file name keeps its start and its month at the end; the date line keeps the time and cuts
    // the user's name.
    m_name = new Ui::ElidingLabel(Qt::ElideMiddle, this);
    m_name->setObjectName(u"fileName"_s);
    // Names are shown as they are written: without this, a name that looks like markup would be
    // formatted by the label.
    m_name->setTextFormat(Qt::PlainText);
    m_modified = new Ui::ElidingLabel(Qt::ElideRight, this);
    m_modified->setObjectName(u"fileModified"_s);
    m_modified->setTextFormat(Qt::PlainText);
    m_openBy = new Ui::ElidingLabel(Qt::ElideRight, this);
    m_openBy->setObjectName(u"fileOpenBy"_s);
    m_openBy->setTextFormat(Qt::PlainText);
    lines->addWidget(m_name);
    lines->addWidget(m_modified);
    lines->addWidget(m_openBy);
    // The lines take all the spare width, which keeps the buttons together at the right edge.
    layout->addLayout(lines, 1);

    m_open = iconButton(u"openButton"_s, u"edit"_s, this);
    m_save = iconButton(u"saveToPcButton"_s, u"download"_s, this);
    m_history = iconButton(u"historyButton"_s, u"history"_s, this);
    m_rename = iconButton(u"renameButton"_s, u"drive_file_rename_outline"_s, this);
    m_delete = iconButton(u"deleteButton"_s, u"delete"_s, this);
    m_release = iconButton(u"releaseLockButton"_s, u"lock_open"_s, this);
    m_release->hide();
    // The order on screen, which differs from the order of creation. The release button comes
    // first, so the other five stay in place at the right edge when it appears or goes.
    for (QToolButton *button : {m_release, m_open, m_save, m_history, m_rename, m_delete})
        layout->addWidget(button, 0, Qt::AlignVCenter);
    connect(m_open, &QToolButton::clicked, this, &FileRow::openRequested);
    connect(m_save, &QToolButton::clicked, this, &FileRow::saveRequested);
    connect(m_history, &QToolButton::clicked, this, &FileRow::historyRequested);
    connect(m_rename, &QToolButton::clicked, this, &FileRow::renameRequested);
    connect(m_delete, &QToolButton::clicked, this, &FileRow::deleteRequested);
    connect(m_release, &QToolButton::clicked, this, &FileRow::releaseLockRequested);
}

void FileRow::render(const Core::AppTexts &texts, const Service::CloudFile &file, bool canRelease)
{
    m_file = file;
    const bool held = !file.openBy.isEmpty();
    m_icon->setText(held ? u"lock"_s : u"grid_on"_s);
    // Qt does not apply style sheet rules again when a property they test changes, so the style is
    // taken off and put back. This is done only on a real change, to spare the work on every other
    // render.
    if (m_icon->property("held").toBool() != held) {
        m_icon->setProperty("held", held);
        m_icon->style()->unpolish(m_icon);
        m_icon->style()->polish(m_icon);
    }
    m_name->setText(file.name);
    m_modified->setText(modifiedLine(texts, file));
    // The time is read once per render, so the minutes in this line stand still until the next
    // one.
    m_openBy->setText(openByLine(texts, file, QDateTime::currentDateTime()));
    m_openBy->setVisible(held);
    m_release->setVisible(held && canRelease);
    m_release->setToolTip(texts.releaseLock);
    m_open->setToolTip(texts.open);
    m_save->setToolTip(texts.saveToPc);
    m_history->setToolTip(texts.history);
    m_rename->setToolTip(texts.rename);
    m_delete->setToolTip(texts.delete_);
}

void FileRow::setSeparatorAbove(bool shown)
{
    if (m_separatorAbove == shown)
        return;
    m_separatorAbove = shown;
    update();
}

void FileRow::mouseReleaseEvent(QMouseEvent *event)
{
    // The button must be let go inside the row: pressing, dragging off and releasing opens
    // nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        event->accept();
        emit openRequested();
        return;
    }
    QFrame::mouseReleaseEvent(event);
}

void FileRow::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    // Space counts only while the row itself has the focus, because a focused button already
    // presses itself on Space.
    if (key == Qt::Key_Return || key == Qt::Key_Enter || (key == Qt::Key_Space && hasFocus())) {
        event->accept();
        // Enter on one of the row's buttons presses that button; on the row itself it opens the file.
        if (auto *button = qobject_cast<QToolButton *>(QApplication::focusWidget());
            button && isAncestorOf(button))
            button->click();
        else
            emit openRequested();
        return;
    }
    QFrame::keyPressEvent(event);
}

void FileRow::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    // The children paint after this, so the highlight lies behind them. The separator comes after
    // the highlight, which would otherwise cover it.
    QPainter painter(this);
    if (underMouse() || hasFocus())
        painter.fillRect(rect(), Ui::Colors::rowHover);
    if (m_separatorAbove)
        painter.fillRect(QRect(0, 0, width(), 1), Ui::Colors::outline);
}

} // namespace Files
