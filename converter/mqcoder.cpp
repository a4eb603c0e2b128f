#include "mqcoder.h"

namespace pdfe {

namespace {

// The coder's probability states: the estimate of the less probable symbol, the next state
// after a more or a less probable one, and whether a less probable one swaps the symbols.
struct State
{
    std::uint16_t qe;
    std::uint8_t nextMps;
    std::uint8_t nextLps;
    std::uint8_t swap;
};

constexpr State States[47] = {
    {0x5601, 1, 1, 1},   {0x3401, 2, 6, 0},   {0x1801, 3, 9, 0},   {0x0AC1, 4, 12, 0},  {0x0521, 5, 29, 0},
    {0x0221, 38, 33, 0}, {0x5601, 7, 6, 1},   {0x5401, 8, 14, 0},  {0x4801, 9, 14, 0},  {0x3801, 10, 14, 0},
    {0x3001, 11, 17, 0}, {0x2401, 12, 18, 0}, {0x1C01, 13, 20, 0}, {0x1601, 29, 21, 0}, {0x5601, 15, 14, 1},
    {0x5401, 16, 14, 0}, {0x5101, 17, 15, 0}, {0x4801, 18, 16, 0}, {0x3801, 19, 17, 0}, {0x3401, 20, 18, 0},
    {0x3001, 21, 19, 0}, {0x2801, 22, 19, 0}, {0x2401, 23, 20, 0}, {0x2201, 24, 21, 0}, {0x1C01, 25, 22, 0},
    {0x1801, 26, 23, 0}, {0x1601, 27, 24, 0}, {0x1401, 28, 25, 0}, {0x1201, 29, 26, 0}, {0x1101, 30, 27, 0},
    {0x0AC1, 31, 28, 0}, {0x09C1, 32, 29, 0}, {0x08A1, 33, 30, 0}, {0x0521, 34, 31, 0}, {0x0441, 35, 32, 0},
    {0x02A1, 36, 33, 0}, {0x0221, 37, 34, 0}, {0x0141, 38, 35, 0}, {0x0111, 39, 36, 0}, {0x0085, 40, 37, 0},
    {0x0049, 41, 38, 0}, {0x0025, 42, 39, 0}, {0x0015, 43, 40, 0}, {0x0009, 44, 41, 0}, {0x0005, 45, 42, 0},
    {0x0001, 45, 43, 0}, {0x5601, 46, 46, 0},
};

} // namespace

MqEncoder::MqEncoder(std::size_t contexts) : m_states(contexts, 0)
{
    m_out.reserve(4096);
}

void MqEncoder::encode(std::uint8_t &state, int bit)
{
    if ((state & 1) == (bit & 1))
        codeMps(state);
    else
        codeLps(state);
}

void MqEncoder::codeMps(std::uint8_t &state)
{
    const State &s = States[state >> 1];
    m_a -= s.qe;
    if ((m_a & 0x8000) == 0) {
        if (m_a < s.qe)
            m_a = s.qe;
        else
            m_c += s.qe;
        state = std::uint8_t((s.nextMps << 1) | (state & 1));
        renormalise();
    } else {
        m_c += s.qe;
    }
}

void MqEncoder::codeLps(std::uint8_t &state)
{
    const State &s = States[state >> 1];
    m_a -= s.qe;
    if (m_a < s.qe)
        m_c += s.qe;
    else
        m_a = s.qe;
    const int mps = (state & 1) ^ s.swap;
    state = std::uint8_t((s.nextLps << 1) | mps);
    renormalise();
}

void MqEncoder::renormalise()
{
    do {
        m_a <<= 1;
        m_c <<= 1;
        if (--m_ct == 0)
            byteOut();
    } while ((m_a & 0x8000) == 0);
}

void MqEncoder::emit()
{
    if (m_haveByte)
        m_out.push_back(m_b);
    m_haveByte = true;
}

void MqEncoder::byteOut()
{
    // A carry into the byte held back propagates before it is put out; after 0xFF only seven
    // bits follow, so no marker can appear in the data.
    if (m_b != 0xFF && m_c >= 0x8000000) {
        ++m_b;
        if (m_b == 0xFF)
            m_c &= 0x7FFFFFF;
    }
    emit();
    if (m_b == 0xFF) {
        m_b = std::uint8_t(m_c >> 20);
        m_c &= 0xFFFFF;
        m_ct = 7;
    } else {
        m_b = std::uint8_t(m_c >> 19);
        m_c &= 0x7FFFF;
        m_ct = 8;
    }
}

std::vector<std::uint8_t> MqEncoder::finish()
{
    // The value in the final interval with the most trailing one bits, then the marker.
    const std::uint32_t top = m_c + m_a;
    m_c |= 0xFFFF;
    if (m_c >= top)
        m_c -= 0x8000;
    m_c <<= m_ct;
    byteOut();
    m_c <<= m_ct;
    byteOut();
    emit();
    if (m_b != 0xFF)
        m_out.push_back(0xFF);
    m_out.push_back(0xAC);
    return std::move(m_out);
}

} // namespace pdfe
