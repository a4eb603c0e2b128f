#pragma once

#include <cstdint>
#include <vector>

namespace pdfe {

// The MQ arithmetic coder of JBIG2 (the adaptive binary coder its generic regions are coded
// with): decisions coded in contexts whose probability states adapt as they are used. The
// output is the coded bytes ending with the 0xFF 0xAC marker that closes an arithmetically
// coded segment.
class MqEncoder
{
public:
    // contexts: how many contexts of its own the coder keeps (65536 for a generic region of
    // template 0), all starting in state 0 with a more probable symbol of 0.
    explicit MqEncoder(std::size_t contexts);

    void encode(std::uint32_t context, int bit) { encode(m_states[context], bit); }
    // A decision in a context the caller keeps (0 to start), for codings that share this
    // coder's output each with contexts of their own.
    void encode(std::uint8_t &state, int bit);
    // Ends the coding; the coder is spent afterwards.
    std::vector<std::uint8_t> finish();

    // How many bytes the coder has put out so far.
    std::size_t size() const { return m_out.size(); }

private:
    void codeMps(std::uint8_t &state);
    void codeLps(std::uint8_t &state);
    void renormalise();
    void byteOut();
    void emit();

    std::vector<std::uint8_t> m_states; // per context: the state index << 1 | the more probable symbol
    std::vector<std::uint8_t> m_out;
    std::uint32_t m_a = 0x8000;
    std::uint32_t m_c = 0;
    int m_ct = 12;
    std::uint8_t m_b = 0;
    bool m_haveByte = false; // m_b is a byte to put out (the first one is not)
};

} // namespace pdfe
