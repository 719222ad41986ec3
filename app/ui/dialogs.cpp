// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/ui/dialogs.h"

#include "app/ui/outlinedfield.h"
#include "app/ui/theme.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace Ui {
namespace {

constexpr int fieldWidth = 400;

QWidget *windowOf(QWidget *page)
{
    return page->window();
}

} // namespace

ModalDialog::ModalDialog(QWidget *page) : QWidget(windowOf(page)), m_card(new QFrame(this))
{
    setObjectName(u"modalDialog"_s);
    setAttribute(Qt::WA_StyledBackground, false);
    m_card->setObjectName(u"dialogCard"_s);
    m_card->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto *layout = new QVBoxLayout(this);
    layout->addStretch();
    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(m_card);
    row->addStretch();
    layout->addLayout(row);
    layout->addStretch();
    parentWidget()->installEventFilter(this);
    // The dialog goes with its page, even though it floats over the whole window.
    connect(page, &QObject::destroyed, this, [this] {
        m_finished = true;
        giveFocusBack();
        hide();
        deleteLater();
    });
    // While open, the keyboard stays in the card: a click or a focus chain that lands behind the
    // scrim would let keys press what the dialog covers.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (!m_finished && isVisible() && now && now->window() == window() && !isAncestorOf(now) &&
            current(this) == this)
            takeFocus();
    });
    hide();
}

ModalDialog::~ModalDialog()
{
    // Its children go after this body, and one of them may hold the focus: the focus watch must not
    // run on a dialog that is no longer whole.
    QObject::disconnect(qApp, nullptr, this, nullptr);
}

void ModalDialog::takeFocus()
{
    if (QWidget *proxy = m_card->focusProxy() ? m_card->focusProxy() : m_card->nextInFocusChain();
        proxy && m_card->isAncestorOf(proxy))
        proxy->setFocus(Qt::PopupFocusReason);
    else
        setFocus(Qt::PopupFocusReason);
}

void ModalDialog::giveFocusBack()
{
    // At once, not at deletion: by then the next dialog may hold the keyboard. Only while the
    // keyboard is still here (or nowhere), and never into a dialog that is gone.
    QWidget *focus = QApplication::focusWidget();
    if (m_previousFocus && (!focus || isAncestorOf(focus)) && m_previousFocus->isVisible())
        m_previousFocus->setFocus(Qt::PopupFocusReason);
}

ModalDialog *ModalDialog::current(QWidget *widget)
{
    if (!widget)
        return nullptr;
    const auto dialogs = widget->window()->findChildren<ModalDialog *>(QString(), Qt::FindDirectChildrenOnly);
    for (auto it = dialogs.rbegin(); it != dialogs.rend(); ++it)
        if (!(*it)->isFinished() && (*it)->isVisible())
            return *it;
    return nullptr;
}

void ModalDialog::open()
{
    m_previousFocus = QApplication::focusWidget();
    setGeometry(parentWidget()->rect());
    show();
    raise();
    // The first focusable child of the card takes the focus unless the content chose one.
    if (!m_card->isAncestorOf(QApplication::focusWidget()))
        takeFocus();
}

void ModalDialog::done(int result)
{
    if (m_finished)
        return;
    m_finished = true;
    giveFocusBack();
    hide();
    emit finished(result);
    deleteLater();
}

void ModalDialog::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Colors::scrim);
}

void ModalDialog::mousePressEvent(QMouseEvent *event)
{
    if (!m_card->geometry().contains(event->position().toPoint()))
        reject();
    event->accept();
}

void ModalDialog::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        reject();
        event->accept();
        return;
    }
    // Keys never reach the blocked window behind.
    event->accept();
}

bool ModalDialog::focusNextPrevChild(bool next)
{
    // Tab cycles inside the card.
    QList<QWidget *> chain;
    for (QWidget *w : m_card->findChildren<QWidget *>())
        if (w->focusPolicy() & Qt::TabFocus && w->isVisibleTo(this) && w->isEnabled())
            chain.append(w);
    if (chain.isEmpty())
        return true;
    qsizetype index = chain.indexOf(QApplication::focusWidget());
    index = index < 0 ? 0 : (index + (next ? 1 : chain.size() - 1)) % chain.size();
    chain.at(index)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

bool ModalDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget()) {
        if (event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        else if (event->type() == QEvent::ChildAdded && isVisible())
            // Over whatever comes later, except a dialog opened over this one, which stays on top.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (current(this) == this)
                        raise();
                },
                Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

QCoro::Task<std::optional<QString>> askText(QWidget *page, QString cancelLabel, QString label,
                                            QString okLabel, AskTextOptions options)
{
    auto *dialog = new ModalDialog(page);
    auto *layout = new QVBoxLayout(dialog->card());
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(6);
    auto *field = new OutlinedField(label, dialog->card());
    field->setText(options.initial);
    field->setObjectName(u"askTextField"_s);
    field->setFixedWidth(fieldWidth);
    if (options.password) {
        makePasswordField(field);
    }
    layout->addWidget(field);
    layout->addSpacing(14);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *cancel = new QPushButton(cancelLabel, dialog->card());
    cancel->setObjectName(u"dialogCancel"_s);
    setButtonVariant(cancel, "text");
    auto *ok = new QPushButton(okLabel, dialog->card());
    ok->setObjectName(u"dialogOk"_s);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    layout->addLayout(buttons);

    auto text = std::make_shared<QString>();
    const auto take = [dialog, field, text] {
        if (dialog->isFinished())
            return;
        *text = field->text();
        dialog->accept();
    };
    QObject::connect(field, &QLineEdit::returnPressed, dialog, take);
    QObject::connect(ok, &QPushButton::clicked, dialog, take);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &ModalDialog::reject);
    dialog->card()->setFocusProxy(field);
    dialog->open();
    field->setFocus(Qt::PopupFocusReason);
    field->selectAll();

    const std::optional<int> result = co_await finishedOrDestroyed(dialog);
    if (result != ModalDialog::Accepted)
        co_return std::nullopt;
    co_return *text;
}

namespace {

// The card of a question: its text over a row of buttons with Cancel first. The caller adds its
// own buttons to the row, then opens the dialog with showFocused.
struct QuestionCard
{
    ModalDialog *dialog = nullptr;
    QHBoxLayout *buttons = nullptr;
    QPushButton *cancel = nullptr;
};

void addAnswer(QHBoxLayout *buttons, QPushButton *button)
{
    button->setAutoDefault(true); // Enter and Space press the focused button
    buttons->addWidget(button);
}

QuestionCard questionCard(QWidget *page, const QString &question, const QString &textName,
                          const QString &cancelLabel)
{
    auto *dialog = new ModalDialog(page);
    auto *layout = new QVBoxLayout(dialog->card());
    layout->setContentsMargins(24, 22, 24, 16);
    auto *text = new QLabel(question, dialog->card());
    text->setObjectName(textName);
    text->setWordWrap(true);
    text->setFixedWidth(fieldWidth);
    layout->addWidget(text);
    layout->addSpacing(18);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    layout->addLayout(buttons);
    auto *cancel = new QPushButton(cancelLabel, dialog->card());
    cancel->setObjectName(u"dialogCancel"_s);
    setButtonVariant(cancel, "text");
    addAnswer(buttons, cancel);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &ModalDialog::reject);
    return {dialog, buttons, cancel};
}

void showFocused(ModalDialog *dialog, QPushButton *focused)
{
    dialog->card()->setFocusProxy(focused);
    dialog->open();
    focused->setFocus(Qt::PopupFocusReason);
}

} // namespace

QCoro::Task<bool> askYesNo(QWidget *page, QString question, QString cancelLabel, QString yesLabel,
                           AskYesNoOptions options)
{
    const QuestionCard card = questionCard(page, question, u"askYesNoQuestion"_s, cancelLabel);
    auto *yes = new QPushButton(yesLabel, card.dialog->card());
    yes->setObjectName(u"dialogOk"_s);
    if (options.danger)
        setButtonVariant(yes, "danger");
    addAnswer(card.buttons, yes);
    QObject::connect(yes, &QPushButton::clicked, card.dialog, &ModalDialog::accept);
    // The safe answer has the focus when the step cannot be undone.
    showFocused(card.dialog, options.danger ? card.cancel : yes);

    const std::optional<int> result = co_await finishedOrDestroyed(card.dialog);
    co_return result == ModalDialog::Accepted;
}

QCoro::Task<std::optional<int>> askChoice(QWidget *page, QString question, QString cancelLabel,
                                          QStringList choices)
{
    // Results past Accepted, so that no choice reads as a plain yes or no.
    constexpr int firstChoice = ModalDialog::Accepted + 1;
    const QuestionCard card = questionCard(page, question, u"askChoiceQuestion"_s, cancelLabel);
    QPushButton *last = card.cancel;
    for (qsizetype i = 0; i < choices.size(); ++i) {
        auto *button = new QPushButton(choices.at(i), card.dialog->card());
        button->setObjectName(u"dialogChoice%1"_s.arg(i));
        if (i + 1 < choices.size())
            setButtonVariant(button, "outlined");
        addAnswer(card.buttons, button);
        QObject::connect(button, &QPushButton::clicked, card.dialog,
                         [dialog = card.dialog, result = firstChoice + int(i)] { dialog->done(result); });
        last = button;
    }
    showFocused(card.dialog, last);

    const std::optional<int> result = co_await finishedOrDestroyed(card.dialog);
    if (!result || *result < firstChoice)
        co_return std::nullopt;
    co_return *result - firstChoice;
}

} // namespace Ui
