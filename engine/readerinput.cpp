/*
 * Records each press the reader makes, as a timestamp under the page pressed, or under null for an
 * address input, and lets Take spend one when a download starts. The event filter on the whole
 * application calls pressed. Both pressed and Take first drop timestamps older than Lifetime, so a
 * press counts once at most and for ten seconds.
 */
#include "readerinput.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWebEngineView>

namespace {
const char *const AddressInputProperty = "qmAddressInput";

bool isActivationKey(const QKeyEvent *key, bool spaceToo)
{
    if (key->isAutoRepeat())
        return false;
    // Auto-repeat is excluded, so holding a key down gives one press.
    return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || (spaceToo && key->key() == Qt::Key_Space);
}
} // namespace

TReaderInput::TReaderInput(QObject *parent) : QObject(parent)
{
    qApp->installEventFilter(this);
}

TReaderInput::~TReaderInput()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

void TReaderInput::CountAsAddressInput(QWidget *widget)
{
    widget->setProperty(AddressInputProperty, true);
}

const QWebEnginePage *TReaderInput::pageOfInput(const QObject *object)
{
    const auto *widget = qobject_cast<const QWidget *>(object);
    const auto *view = widget ? qobject_cast<const QWebEngineView *>(widget->parentWidget()) : nullptr;
    // A widget counts only when it is the focus proxy of the QWebEngineView that is its parent.
    return view && view->focusProxy() == widget ? view->page() : nullptr;
}

bool TReaderInput::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    // A double-click counts as a press too.
    const bool press = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick;
    // Only what the window system delivers: a script's click never reaches here, and events
    // the program sends itself are not spontaneous.
    if ((!press && type != QEvent::KeyPress) || !event->spontaneous())
        return false;
    if (const QWebEnginePage *page = pageOfInput(watched)) {
        if (press || isActivationKey(static_cast<QKeyEvent *>(event), true))
            pressed(page);
    } else if (watched->property(AddressInputProperty).toBool()) {
        // Line edits count Enter or Return only: Space is typed into the address, and a click only
        // places the cursor.
        if (qobject_cast<QLineEdit *>(watched)) {
            if (type == QEvent::KeyPress && isActivationKey(static_cast<QKeyEvent *>(event), false))
                pressed(nullptr);
        } else if (qobject_cast<QAbstractButton *>(watched)) {
            if (press || isActivationKey(static_cast<QKeyEvent *>(event), true))
                pressed(nullptr);
        }
    }
    return false;
}

void TReaderInput::pressed(const QObject *key)
{
    dropExpired();
    // Appended in time order, so each list's front is its oldest press, as dropExpired and takeOne
    // expect.
    m_presses[key].append(Clock::now());
}

void TReaderInput::dropExpired()
{
    const Clock::time_point oldest = Clock::now() - Lifetime;
    for (auto it = m_presses.begin(); it != m_presses.end();) {
        QList<Clock::time_point> &times = it.value();
        while (!times.isEmpty() && times.constFirst() < oldest)
            times.removeFirst();
        // Empty lists are erased, so a key found by takeOne always has a press to spend.
        it = times.isEmpty() ? m_presses.erase(it) : std::next(it);
    }
}

bool TReaderInput::takeOne(const QObject *key)
{
    const auto it = m_presses.find(key);
    if (it == m_presses.end())
        return false;
    // The oldest press is the one spent.
    it.value().removeFirst();
    if (it.value().isEmpty())
        m_presses.erase(it);
    return true;
}

bool TReaderInput::Take(const QWebEnginePage *page)
{
    dropExpired();
    // A press in the page's own view first, then one on an address input.
    return (page && takeOne(page)) || takeOne(nullptr);
}
