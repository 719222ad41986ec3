// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <coroutine>
#include <memory>
#include <optional>

class QFrame;
class QLineEdit;
class QPushButton;

namespace Ui {

// A modal dialog without a title inside the window: a dimmed layer over the whole window with a card
// in the middle. A click on the dimmed layer or Escape closes it without a result. It blocks the
// rest of the window while it is open; asynchronous work already started goes on.
class ModalDialog final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ModalDialog)

public:
    enum Result
    {
        Rejected = 0,
        Accepted = 1
    };

    // Covers the top-level window of `page`; destroyed with `page`.
    explicit ModalDialog(QWidget *page);
    ~ModalDialog() override;

    // The card that holds the content and the buttons.
    [[nodiscard]] QFrame *card() const { return m_card; }
    void open();
    // Closes with the result and schedules the dialog's deletion; later calls are ignored.
    void done(int result);
    void accept() { done(Accepted); }
    void reject() { done(Rejected); }
    [[nodiscard]] bool isFinished() const { return m_finished; }

    // The dialog now open over the window of `widget`, if any (for tests and the root's gate).
    [[nodiscard]] static ModalDialog *current(QWidget *widget);

signals:
    void finished(int result);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void takeFocus();
    void giveFocusBack();

    QFrame *m_card = nullptr;
    QPointer<QWidget> m_previousFocus;
    bool m_finished = false;
};

namespace detail {

// Awaits finished(int) of a dialog, or its destruction, whichever comes first; yields the result, or
// absent when the dialog was destroyed first. The coroutine resumes from the event loop, never from
// inside the dialog's signal or destructor, so it sees its page fully alive or fully gone.
template <typename Dialog> class FinishedOrDestroyed
{
public:
    explicit FinishedOrDestroyed(Dialog *dialog) : m_dialog(dialog), m_state(std::make_shared<State>()) {}

    bool await_ready() const noexcept { return !m_dialog; }

    void await_suspend(std::coroutine_handle<> handle)
    {
        m_state->handle = handle;
        auto state = m_state;
        QObject::connect(m_dialog, &Dialog::finished, m_dialog, [state](int result) {
            if (!state->result)
                state->result = result;
            resumeLater(state);
        });
        QObject::connect(m_dialog, &QObject::destroyed, [state] { resumeLater(state); });
    }

    std::optional<int> await_resume() const { return m_state->result; }

private:
    struct State
    {
        std::coroutine_handle<> handle;
        std::optional<int> result;
        bool resumed = false;
    };

    static void resumeLater(const std::shared_ptr<State> &state)
    {
        if (state->resumed)
            return;
        state->resumed = true;
        QMetaObject::invokeMethod(
            qApp, [state] { state->handle.resume(); }, Qt::QueuedConnection);
    }

    QPointer<Dialog> m_dialog;
    std::shared_ptr<State> m_state;
};

} // namespace detail

// co_await finishedOrDestroyed(dialog): the dialog's result, or absent when it was destroyed (for
// example with its page) before it finished.
template <typename Dialog>
[[nodiscard]] detail::FinishedOrDestroyed<Dialog> finishedOrDestroyed(Dialog *dialog)
{
    return detail::FinishedOrDestroyed<Dialog>(dialog);
}

struct AskTextOptions
{
    QString initial{};
    // Hides what is typed (each character shown as "•").
    bool password = false;
};

struct AskYesNoOptions
{
    // The confirming button in red; Enter then gives false, so a dangerous step needs a click.
    bool danger = false;
};

// A field 400 pixels wide with the floating label `label`, a text button `cancelLabel` and a filled
// button `okLabel`. Enter or the filled button give the field's text exactly as typed (also when
// empty); the cancel button, Escape, a click outside or the page's destruction give absent.
[[nodiscard]] QCoro::Task<std::optional<QString>> askText(QWidget *page, QString cancelLabel, QString label,
                                                          QString okLabel, AskTextOptions options = {});

// The question with a text button `cancelLabel` (false) and a filled button `yesLabel` (true). Any
// other way of closing gives false.
[[nodiscard]] QCoro::Task<bool> askYesNo(QWidget *page, QString question, QString cancelLabel,
                                         QString yesLabel, AskYesNoOptions options = {});

// The question with a text button `cancelLabel` and one button per choice, the last one filled and
// focused: the index of the chosen one, or absent for cancel and any other way of closing.
[[nodiscard]] QCoro::Task<std::optional<int>> askChoice(QWidget *page, QString question, QString cancelLabel,
                                                        QStringList choices);

} // namespace Ui
