// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/editor/sheetgrid.h"

#include "app/editor/sheetmodel.h"
#include "app/editor/tabtext.h"
#include "app/ui/theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace Editor {

namespace {

// The theme's cell text box keeps its text here too: this less its 2-pixel border.
constexpr int textPadding = 10;

QColor accentOf(const QWidget *widget)
{
    return widget->palette().color(QPalette::Highlight);
}

// The accent laid over the header background at a quarter of its strength.
QColor headerTint(const QColor &accent)
{
    const auto mix = [](int a, int b) { return (a * 3 + b) / 4; };
    return QColor(mix(Shell::Colors::header.red(), accent.red()),
                  mix(Shell::Colors::header.green(), accent.green()),
                  mix(Shell::Colors::header.blue(), accent.blue()));
}

// Paints the cells and makes the one text box of the cell being typed into. Every change of its
// text is stored at once; the text box is never refilled while it lives, so caret and selection stay.
class CellDelegate final : public QStyledItemDelegate
{
public:
    explicit CellDelegate(SheetGrid *grid) : QStyledItemDelegate(grid), m_grid(grid) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        painter->save();
        const QRect cell = option.rect;
        const QColor accent = accentOf(m_grid);
        if (option.state & QStyle::State_Selected) {
            QColor soft = accent;
            soft.setAlpha(46);
            painter->fillRect(cell, soft);
        }
        QFont font = option.font;
        font.setBold(index.row() == 0);
        painter->setFont(font);
        painter->setPen(option.palette.color(QPalette::Text));
        const QRect textArea = cell.adjusted(textPadding, 0, -textPadding, 0);
        const QString text = index.data(Qt::DisplayRole).toString();
        const QVariant alignment = index.data(Qt::TextAlignmentRole);
        painter->drawText(textArea,
                          alignment.isValid() ? alignment.value<Qt::Alignment>()
                                              : Qt::Alignment(Qt::AlignVCenter | Qt::AlignLeft),
                          QFontMetrics(font).elidedText(text, Qt::ElideRight, textArea.width()));
        if (option.state & QStyle::State_HasFocus) {
            QPen pen(accent, 2);
            pen.setJoinStyle(Qt::MiterJoin);
            painter->setPen(pen);
            painter->setBrush(Qt::NoBrush);
            painter->drawRect(QRectF(cell).adjusted(1, 1, -1, -1));
        }
        painter->restore();
    }

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &,
                          const QModelIndex &index) const override
    {
        auto *field = new QLineEdit(parent);
        field->setObjectName(u"cellField"_s);
        field->setFrame(false);
        field->setMaxLength(32767); // what a cell can hold
        QFont font = field->font();
        font.setBold(index.row() == 0);
        field->setFont(font);
        const QPersistentModelIndex at(index);
        auto *model = m_grid->sheetModel();
        QObject::connect(field, &QLineEdit::textEdited, field, [model, at](const QString &text) {
            if (model && at.isValid())
                model->setCell(at.row(), at.column(), text);
        });
        field->installEventFilter(const_cast<CellDelegate *>(this));
        return field;
    }

    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        auto *field = static_cast<QLineEdit *>(editor);
        // The view refills the field whenever its cell changes, also for the text it stored itself.
        const QString text = index.data(Qt::EditRole).toString();
        if (field->text() != text)
            field->setText(text);
    }

    // Stored as typed, character by character.
    void setModelData(QWidget *, QAbstractItemModel *, const QModelIndex &) const override {}

    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &) const override
    {
        editor->setGeometry(option.rect);
    }

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        auto *field = qobject_cast<QLineEdit *>(object);
        if (field && event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            int rows = 0, columns = 0;
            switch (key->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
                rows = key->modifiers() & Qt::ShiftModifier ? -1 : 1;
                break;
            case Qt::Key_Up:
                rows = -1;
                break;
            case Qt::Key_Down:
                rows = 1;
                break;
            case Qt::Key_Tab:
                columns = 1;
                break;
            case Qt::Key_Backtab:
                columns = -1;
                break;
            case Qt::Key_Escape:
                break;
            default:
                return QStyledItemDelegate::eventFilter(object, event);
            }
            emit closeEditor(field, QAbstractItemDelegate::NoHint);
            if (rows || columns)
                m_grid->moveBy(rows, columns);
            return true;
        }
        return QStyledItemDelegate::eventFilter(object, event);
    }

private:
    SheetGrid *m_grid;
};

} // namespace

// --- GridHeader ----------------------------------------------------------------------------------

GridHeader::GridHeader(Qt::Orientation orientation, QWidget *parent) : QHeaderView(orientation, parent)
{
    setSectionResizeMode(QHeaderView::Fixed);
    setDefaultSectionSize(orientation == Qt::Horizontal ? GridSize::columnWidth : GridSize::rowHeight);
    setMinimumSectionSize(0);
    setHighlightSections(false);
    setSectionsClickable(true);
    setCursor(Qt::PointingHandCursor);
    if (orientation == Qt::Horizontal)
        setFixedHeight(GridSize::rowHeight);
    else
        setFixedWidth(GridSize::rowNumberWidth);
}

void GridHeader::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    painter->save();
    const bool across = orientation() == Qt::Horizontal;
    painter->fillRect(rect, across ? headerTint(accentOf(this)) : Shell::Colors::header);
    painter->setPen(Shell::Colors::cellLine);
    painter->drawLine(rect.topRight(), rect.bottomRight());
    painter->drawLine(rect.bottomLeft(), rect.bottomRight());
    QFont font = this->font();
    font.setBold(across);
    painter->setFont(font);
    painter->setPen(across ? QColor(Qt::white) : Shell::Colors::muted);
    painter->drawText(rect, Qt::AlignCenter,
                      model() ? model()->headerData(logicalIndex, orientation()).toString() : QString());
    painter->restore();
}

void GridHeader::mousePressEvent(QMouseEvent *event)
{
    const int section = logicalIndexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && section >= 0)
        emit menuRequested(section, event->globalPosition().toPoint());
    event->accept();
}

void GridHeader::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
}

void GridHeader::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
}

void GridHeader::mouseDoubleClickEvent(QMouseEvent *event)
{
    event->accept();
}

// --- SheetGrid -----------------------------------------------------------------------------------

SheetGrid::SheetGrid(QWidget *parent)
    : QTableView(parent), m_columns(new GridHeader(Qt::Horizontal, this)),
      m_rows(new GridHeader(Qt::Vertical, this))
{
    setObjectName(u"sheetGrid"_s);
    setHorizontalHeader(m_columns);
    setVerticalHeader(m_rows);
    setItemDelegate(new CellDelegate(this));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setSelectionMode(QAbstractItemView::ContiguousSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    setTabKeyNavigation(true);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setFrameShape(QFrame::NoFrame);
    setShowGrid(true);
    setGridStyle(Qt::SolidLine);
    // The corner cell is the table's own child; it is the only one of its kind.
    for (QAbstractButton *button : findChildren<QAbstractButton *>(QString(), Qt::FindDirectChildrenOnly)) {
        m_corner = button;
        m_corner->installEventFilter(this);
    }
    connect(m_columns, &GridHeader::menuRequested, this, &SheetGrid::showColumnMenu);
    connect(m_rows, &GridHeader::menuRequested, this, &SheetGrid::showRowMenu);
}

// The empty cell above the row numbers belongs to the header row and is painted with its tint.
bool SheetGrid::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_corner && event->type() == QEvent::Paint) {
        QPainter painter(m_corner);
        const QRect rect = m_corner->rect();
        painter.fillRect(rect, headerTint(accentOf(this)));
        painter.setPen(Shell::Colors::cellLine);
        painter.drawLine(rect.topRight(), rect.bottomRight());
        painter.drawLine(rect.bottomLeft(), rect.bottomRight());
        return true;
    }
    return QTableView::eventFilter(watched, event);
}

void SheetGrid::setSheetModel(SheetModel *model)
{
    m_model = model;
    setModel(model);
}

void SheetGrid::setMenuTexts(const QString &insertColumnLeft, const QString &deleteColumn,
                             const QString &insertRowAbove, const QString &deleteRow)
{
    m_insertColumnLeft = insertColumnLeft;
    m_deleteColumn = deleteColumn;
    m_insertRowAbove = insertRowAbove;
    m_deleteRow = deleteRow;
}

QMenu *SheetGrid::openMenu() const
{
    return m_menu && m_menu->isVisible() ? m_menu.data() : nullptr;
}

void SheetGrid::showMenu(const QString &first, const QString &second, const QPoint &at,
                         std::function<void()> onFirst, std::function<void()> onSecond)
{
    if (m_menu)
        m_menu->deleteLater();
    m_menu = new QMenu(this);
    m_menu->setObjectName(u"gridMenu"_s);
    m_menu->setAttribute(Qt::WA_DeleteOnClose);
    // The change runs after the menu has gone, so that the grid it restarts is not in the middle of
    // handling the click.
    QObject::connect(m_menu->addAction(first), &QAction::triggered, this,
                     [this, onFirst] { QMetaObject::invokeMethod(this, onFirst, Qt::QueuedConnection); });
    QObject::connect(m_menu->addAction(second), &QAction::triggered, this,
                     [this, onSecond] { QMetaObject::invokeMethod(this, onSecond, Qt::QueuedConnection); });
    m_menu->popup(at);
}

void SheetGrid::showColumnMenu(int column, const QPoint &at)
{
    if (!m_model)
        return;
    const QPointer<SheetModel> model(m_model);
    showMenu(
        m_insertColumnLeft, m_deleteColumn, at,
        [model, column] {
            if (model)
                model->insertColumnAt(column);
        },
        [model, column] {
            if (model)
                model->deleteColumnAt(column);
        });
}

void SheetGrid::showRowMenu(int row, const QPoint &at)
{
    if (!m_model)
        return;
    const QPointer<SheetModel> model(m_model);
    showMenu(
        m_insertRowAbove, m_deleteRow, at,
        [model, row] {
            if (model)
                model->insertRowAt(row);
        },
        [model, row] {
            if (model)
                model->deleteRowAt(row);
        });
}

void SheetGrid::moveBy(int rows, int columns)
{
    if (!m_model)
        return;
    const QModelIndex current = currentIndex();
    const int row = std::clamp((current.isValid() ? current.row() : 0) + rows, 0, m_model->rowCount() - 1);
    const int column =
        std::clamp((current.isValid() ? current.column() : 0) + columns, 0, m_model->columnCount() - 1);
    const QModelIndex next = m_model->index(row, column);
    setCurrentIndex(next);
    scrollTo(next);
}

QRect SheetGrid::selectedBlock() const
{
    const QModelIndexList chosen = selectionModel() ? selectionModel()->selectedIndexes() : QModelIndexList();
    if (chosen.isEmpty()) {
        const QModelIndex current = currentIndex();
        return current.isValid() ? QRect(current.column(), current.row(), 1, 1) : QRect();
    }
    QRect block;
    for (const QModelIndex &index : chosen)
        block = block.united(QRect(index.column(), index.row(), 1, 1));
    return block;
}

void SheetGrid::copySelection()
{
    const QRect block = selectedBlock();
    if (!m_model || block.isEmpty())
        return;
    QList<QStringList> rows;
    for (int r = block.top(); r <= block.bottom(); ++r) {
        QStringList row;
        for (int c = block.left(); c <= block.right(); ++c)
            row.append(m_model->index(r, c).data(Qt::EditRole).toString());
        rows.append(row);
    }
    QApplication::clipboard()->setText(toTabText(rows));
}

void SheetGrid::pasteClipboard()
{
    const QRect block = selectedBlock();
    const QList<QStringList> rows = fromTabText(QApplication::clipboard()->text());
    if (!m_model || block.isEmpty() || rows.isEmpty())
        return;
    m_model->setBlock(block.top(), block.left(), rows);
}

void SheetGrid::emptySelectedCells()
{
    const QRect block = selectedBlock();
    if (!m_model || block.isEmpty())
        return;
    QList<QStringList> rows(block.height(), QStringList(block.width(), QString()));
    m_model->setBlock(block.top(), block.left(), rows);
}

void SheetGrid::keyPressEvent(QKeyEvent *event)
{
    if (state() != QAbstractItemView::EditingState) {
        if (event->matches(QKeySequence::Copy)) {
            copySelection();
            return;
        }
        if (event->matches(QKeySequence::Paste)) {
            pasteClipboard();
            return;
        }
        switch (event->key()) {
        case Qt::Key_Space:
            // A space starts typing into the cell, as any other character does.
            if (!(event->modifiers() & Qt::ControlModifier) && edit(currentIndex(), AnyKeyPressed, event))
                return;
            break;
        case Qt::Key_Delete:
            emptySelectedCells();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            moveBy(event->modifiers() & Qt::ShiftModifier ? -1 : 1, 0);
            return;
        default:
            break;
        }
    }
    QTableView::keyPressEvent(event);
}

void SheetGrid::focusInEvent(QFocusEvent *event)
{
    QTableView::focusInEvent(event);
    viewport()->update();
}

void SheetGrid::focusOutEvent(QFocusEvent *event)
{
    QTableView::focusOutEvent(event);
    viewport()->update();
}

} // namespace Editor
