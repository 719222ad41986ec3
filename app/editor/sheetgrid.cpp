// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/editor/sheetgrid.h"

#include "app/editor/celltext.h"
#include "app/editor/sheetmodel.h"
#include "app/editor/tabtext.h"
#include "app/ui/theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

#include <algorithm>
#include <limits>
#include <optional>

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
    return QColor(mix(Ui::Colors::header.red(), accent.red()),
                  mix(Ui::Colors::header.green(), accent.green()),
                  mix(Ui::Colors::header.blue(), accent.blue()));
}

// The text box of the cell being typed into. It remembers what the cell held when it opened, so
// that Escape can put it back, and the last text the cell took, for a text it cannot hold.
class CellField final : public QLineEdit
{
public:
    CellField(QWidget *parent, const QModelIndex &at, std::optional<xlsx::CellValue> original)
        : QLineEdit(parent), m_at(at), m_original(std::move(original))
    {
    }

    [[nodiscard]] const QPersistentModelIndex &at() const { return m_at; }
    [[nodiscard]] const std::optional<xlsx::CellValue> &original() const { return m_original; }
    [[nodiscard]] bool changed() const { return m_changed; }
    [[nodiscard]] const QString &stored() const { return m_stored; }
    void setStored(const QString &text)
    {
        m_stored = text;
        m_changed = true;
    }

private:
    QPersistentModelIndex m_at;
    std::optional<xlsx::CellValue> m_original;
    QString m_stored;
    bool m_changed = false;
};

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
        auto *model = m_grid->sheetModel();
        auto *field =
            new CellField(parent, index, model ? model->valueAt(index.row(), index.column()) : std::nullopt);
        field->setObjectName(u"cellField"_s);
        field->setFrame(false);
        // No silent cut at the line edit's own limit: a text longer than a cell holds is refused
        // with a word, and the field goes back to what the cell took.
        field->setMaxLength(std::numeric_limits<int>::max());
        QFont font = field->font();
        font.setBold(index.row() == 0);
        field->setFont(font);
        const QPersistentModelIndex at(index);
        QObject::connect(field, &QLineEdit::textEdited, field, [model, at, field](const QString &text) {
            if (!model || !at.isValid())
                return;
            if (model->setCell(at.row(), at.column(), text))
                field->setStored(text);
            else
                field->setText(field->changed() ? field->stored() : at.data(Qt::EditRole).toString());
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
            // Escape puts back what the cell held before the box opened.
            auto *cell = dynamic_cast<CellField *>(field);
            if (key->key() == Qt::Key_Escape && cell && cell->changed() && cell->at().isValid() &&
                m_grid->sheetModel())
                m_grid->sheetModel()->restoreCell(cell->at().row(), cell->at().column(), cell->original());
            emit closeEditor(field, QAbstractItemDelegate::NoHint);
            // Enter and Tab move on past the last row or column, as in any spreadsheet.
            const bool onward =
                key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Tab;
            if (rows || columns)
                m_grid->moveBy(rows, columns, onward);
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
    painter->fillRect(rect, across ? headerTint(accentOf(this)) : Ui::Colors::header);
    painter->setPen(Ui::Colors::cellLine);
    painter->drawLine(rect.topRight(), rect.bottomRight());
    painter->drawLine(rect.bottomLeft(), rect.bottomRight());
    QFont font = this->font();
    font.setBold(across);
    painter->setFont(font);
    painter->setPen(across ? QColor(Qt::white) : Ui::Colors::muted);
    painter->drawText(rect, Qt::AlignCenter,
                      model() ? model()->headerData(logicalIndex, orientation()).toString() : QString());
    painter->restore();
}

void GridHeader::mousePressEvent(QMouseEvent *event)
{
    const int section = logicalIndexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && section >= 0) {
        // Below the section clicked, lined up with it, rather than over its number.
        const QRect rect = orientation() == Qt::Horizontal
                               ? QRect(sectionViewportPosition(section), 0, sectionSize(section), height())
                               : QRect(0, sectionViewportPosition(section), width(), sectionSize(section));
        emit menuRequested(section, viewport()->mapToGlobal(orientation() == Qt::Horizontal
                                                                ? rect.bottomLeft() + QPoint(0, 1)
                                                                : rect.topRight() + QPoint(1, 0)));
    }
    event->accept();
}

void GridHeader::contextMenuEvent(QContextMenuEvent *event)
{
    const int section = logicalIndexAt(event->pos());
    if (section >= 0)
        emit menuRequested(section, event->globalPos());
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
        painter.setPen(Ui::Colors::cellLine);
        painter.drawLine(rect.topRight(), rect.bottomRight());
        painter.drawLine(rect.bottomLeft(), rect.bottomRight());
        return true;
    }
    return QTableView::eventFilter(watched, event);
}

void SheetGrid::setSheetModel(SheetModel *model)
{
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    m_model = model;
    setModel(model);
    if (model) {
        connect(model, &QAbstractItemModel::modelReset, this, &SheetGrid::fitRowNumbers);
        connect(model, &QAbstractItemModel::rowsInserted, this, &SheetGrid::fitRowNumbers);
    }
    fitRowNumbers();
}

// The row numbers keep clear of the column's edges however many rows there are: 1,000,000 needs
// more than the usual width.
void SheetGrid::fitRowNumbers()
{
    const int rows = m_model ? m_model->rowCount() : 1;
    const int needed = m_rows->fontMetrics().horizontalAdvance(QString::number(rows)) + 2 * textPadding;
    m_rows->setFixedWidth(std::max(GridSize::rowNumberWidth, needed));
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

void SheetGrid::showMenu(const QList<MenuEntry> &entries, const QPoint &at)
{
    if (m_menu)
        m_menu->deleteLater();
    m_menu = new QMenu(this);
    m_menu->setObjectName(u"gridMenu"_s);
    m_menu->setAttribute(Qt::WA_DeleteOnClose);
    // Rounded corners show the grid through them, not the square of the popup window.
    m_menu->setWindowFlag(Qt::FramelessWindowHint);
    m_menu->setAttribute(Qt::WA_TranslucentBackground);
    // The change runs after the menu has gone, so that the grid it restarts is not in the middle of
    // handling the click.
    for (const MenuEntry &entry : entries) {
        if (entry.text.isEmpty() && !entry.run) {
            m_menu->addSeparator();
            continue;
        }
        const std::function<void()> run = entry.run;
        QObject::connect(m_menu->addAction(entry.text), &QAction::triggered, this,
                         [this, run] { QMetaObject::invokeMethod(this, run, Qt::QueuedConnection); });
    }
    m_menu->popup(at);
}

QList<SheetGrid::MenuEntry> SheetGrid::columnEntries(int column) const
{
    const QPointer<SheetModel> model(m_model);
    return {{m_insertColumnLeft,
             [model, column] {
                 if (model)
                     model->insertColumnAt(column);
             }},
            {m_deleteColumn, [model, column] {
                 if (model)
                     model->deleteColumnAt(column);
             }}};
}

QList<SheetGrid::MenuEntry> SheetGrid::rowEntries(int row) const
{
    const QPointer<SheetModel> model(m_model);
    return {{m_insertRowAbove,
             [model, row] {
                 if (model)
                     model->insertRowAt(row);
             }},
            {m_deleteRow, [model, row] {
                 if (model)
                     model->deleteRowAt(row);
             }}};
}

void SheetGrid::showColumnMenu(int column, const QPoint &at)
{
    if (m_model)
        showMenu(columnEntries(column), at);
}

void SheetGrid::showRowMenu(int row, const QPoint &at)
{
    if (m_model)
        showMenu(rowEntries(row), at);
}

// A right click on a cell offers what its row number and its column letters offer.
void SheetGrid::contextMenuEvent(QContextMenuEvent *event)
{
    const QModelIndex index = indexAt(event->pos());
    if (!m_model || !index.isValid()) {
        event->ignore();
        return;
    }
    if (!selectionModel()->isSelected(index))
        setCurrentIndex(index);
    showMenu(rowEntries(index.row()) + QList<MenuEntry>{{}} + columnEntries(index.column()),
             event->globalPos());
    event->accept();
}

// A click beside the cells leaves no cell chosen: nothing that cannot be seen is pasted over.
void SheetGrid::mousePressEvent(QMouseEvent *event)
{
    if (!indexAt(event->position().toPoint()).isValid()) {
        if (isEditing())
            setFocus(Qt::MouseFocusReason);
        clearSelection();
        selectionModel()->clearCurrentIndex();
        setFocus(Qt::MouseFocusReason);
        event->accept();
        return;
    }
    QTableView::mousePressEvent(event);
}

bool SheetGrid::edit(const QModelIndex &index, EditTrigger trigger, QEvent *event)
{
    const bool opened = QTableView::edit(index, trigger, event);
    // F2 and a double click go on with the text: the caret at its end, nothing selected, so the
    // first key adds to it instead of replacing it. Only a key typed on the cell replaces it.
    if (opened && trigger != AnyKeyPressed) {
        if (auto *field = qobject_cast<QLineEdit *>(indexWidget(index))) {
            field->deselect();
            field->end(false);
        }
    }
    return opened;
}

void SheetGrid::moveBy(int rows, int columns, bool onward)
{
    if (!m_model)
        return;
    const QModelIndex current = currentIndex();
    const int wantRow = (current.isValid() ? current.row() : 0) + rows;
    const int wantColumn = (current.isValid() ? current.column() : 0) + columns;
    // Past the last row or column the grid shows one more, as a spreadsheet's sheet never ends;
    // nothing is stored until something is typed there.
    if (onward && wantRow >= m_model->rowCount())
        m_model->extendRows();
    if (onward && wantColumn >= m_model->columnCount())
        m_model->extendColumns();
    const int row = std::clamp(wantRow, 0, m_model->rowCount() - 1);
    const int column = std::clamp(wantColumn, 0, m_model->columnCount() - 1);
    const QModelIndex next = m_model->index(row, column);
    setCurrentIndex(next);
    scrollTo(next);
}

// From the selection's ranges, not its cells: a whole sheet chosen may hold millions of them.
QRect SheetGrid::selectedBlock() const
{
    const QItemSelection chosen = selectionModel() ? selectionModel()->selection() : QItemSelection();
    QRect block;
    for (const QItemSelectionRange &range : chosen)
        if (range.isValid())
            block = block.united(QRect(range.left(), range.top(), range.width(), range.height()));
    if (block.isEmpty()) {
        const QModelIndex current = currentIndex();
        return current.isValid() ? QRect(current.column(), current.row(), 1, 1) : QRect();
    }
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
    m_copied = toTabText(rows);
    m_copiedFrom = block.topLeft();
    QApplication::clipboard()->setText(m_copied);
}

void SheetGrid::pasteClipboard()
{
    const QRect block = selectedBlock();
    const QString text = QApplication::clipboard()->text();
    QList<QStringList> rows = fromTabText(text);
    if (!m_model || block.isEmpty() || rows.isEmpty())
        return;
    // A block copied from this grid moves its formulas' references with it; text from elsewhere
    // has no place of its own and is pasted as it is.
    if (!m_copied.isEmpty() && text == m_copied) {
        const int down = block.top() - m_copiedFrom.y();
        const int across = block.left() - m_copiedFrom.x();
        for (QStringList &row : rows)
            for (QString &cell : row)
                cell = shiftedCellText(cell, down, across);
    }
    m_model->setBlock(block.top(), block.left(), rows);
}

void SheetGrid::emptySelectedCells()
{
    const QRect block = selectedBlock();
    if (!m_model || block.isEmpty())
        return;
    m_model->emptyBlock(block.top(), block.left(), block.height(), block.width());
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
        if (event->matches(QKeySequence::Undo)) {
            if (m_model)
                m_model->undo();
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
            moveBy(event->modifiers() & Qt::ShiftModifier ? -1 : 1, 0,
                   !(event->modifiers() & Qt::ShiftModifier));
            return;
        case Qt::Key_Tab:
            moveBy(0, 1, true);
            return;
        case Qt::Key_Backtab:
            moveBy(0, -1);
            return;
        default:
            break;
        }
    }
    QTableView::keyPressEvent(event);
}

void SheetGrid::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    if (m_model)
        m_model->endTyping();
    QTableView::closeEditor(editor, hint);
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
