/*
 * Steps a run one tick at a time. Each timeout stops the timer, and rearm restarts it only after
 * the step. A generation number, bumped once per run, lets a held step's release tell whether its
 * run is still the current one and drop an end from an earlier run.
 */
#include "tickloop.h"

#include "apperror.h"

TickLoop::TickLoop(std::function<void()> tick, QObject *parent) : QObject(parent), m_tick(std::move(tick))
{
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_timer.stop(); // the next tick comes an interval after this one has ended
        if (m_closed || m_held || !m_running)
            return;
        Guarded(m_tick);
        rearm();
    });
}

void TickLoop::Begin()
{
    // A release handed out before this Begin now sees another generation and skips its rest.
    ++m_generation;
    m_running = true;
    if (!m_closed)
        m_timer.start();
}

void TickLoop::End()
{
    m_running = false;
    m_timer.stop();
}

void TickLoop::Close()
{
    m_closed = true;
    m_held = false;
    m_timer.stop();
}

void TickLoop::rearm()
{
    if (m_running && !m_closed && !m_held)
        m_timer.start();
}

void TickLoop::Guarded(const std::function<void()> &step) const
{
    try {
        step();
    } catch (const WriteError &e) {
        if (Failed)
            Failed(e.message(), true);
    } catch (const AppError &e) {
        if (Failed)
            Failed(e.message(), false);
    }
}

TickLoop::Release TickLoop::Hold()
{
    m_held = true;
    const quint64 generation = m_generation;
    return [this, generation](const Rest &rest) {
        m_held = false;
        bool goOn = false;
        // rest runs only for the run that was held and an open loop; otherwise goOn stays false,
        // so no tick follows the release.
        if (generation == m_generation && !m_closed)
            Guarded([&] { goOn = rest(); });
        if (goOn)
            rearm();
        emit Released();
    };
}
