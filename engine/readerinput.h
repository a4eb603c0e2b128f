#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <chrono>

class QWebEnginePage;
class QWidget;

// The reader's own presses, told apart from what a page does by itself: a press of a mouse
// button, or of Enter or Space, that the window system delivers (never one a program or a
// page's script makes) to a browser view, or Enter in a widget that opens the address typed
// into it and a click on a button that opens one (marked with CountAsAddressInput). Each press
// answers for one download that follows within Lifetime: one started in the page of the view
// pressed, or, for an address input, in any page. A page that starts two downloads from one
// click has the reader's word for the first only.
//
// Watches every event of the application (an event filter on it) while it lives; the
// browser's views may change the widget that takes their input, so none is watched alone.
class TReaderInput : public QObject
{
    Q_OBJECT
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds Lifetime{10};

    explicit TReaderInput(QObject *parent = nullptr);
    ~TReaderInput() override;

    // Takes one of the reader's presses for a download page started; false when none is at hand.
    bool Take(const QWebEnginePage *page);

    // Input on widget opens an address: Enter in a line edit, a click on a button.
    static void CountAsAddressInput(QWidget *widget);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The page whose view takes input through widget; null when widget is no browser view's.
    static const QWebEnginePage *pageOfInput(const QObject *widget);
    void pressed(const QObject *key);
    void dropExpired();
    bool takeOne(const QObject *key);

    // Presses not yet taken, by the page pressed (null: an address input), oldest first.
    QHash<const QObject *, QList<Clock::time_point>> m_presses;
};
