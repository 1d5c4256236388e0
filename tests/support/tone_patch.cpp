#include "tone_patch.h"

#include <cmath>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace swaygen::testing {

namespace {

using Bytes = std::vector<std::uint8_t>;

void put_le(Bytes& out, std::uint32_t value, unsigned size) {
    for (unsigned i = 0; i < size; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

void put_text(Bytes& out, const std::string& text, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        out.push_back(i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0);
    }
}

void put_zeros(Bytes& out, std::size_t size) {
    out.insert(out.end(), size, 0);
}

// Patch file: header (129 bytes), instrument (63), layer (47), sample (96),
// then the sample's 16-bit signed little-endian data.
constexpr std::size_t SAMPLE_HEADER_SIZE = 96;
constexpr std::size_t LAYER_HEADER_SIZE = 47;
constexpr unsigned SAMPLE_RATE = 44100;
constexpr unsigned PERIOD = 64;  // samples a cycle: about 689 Hz
constexpr unsigned CYCLES = 4;
// Sample modes: 16-bit, looping, sustained, with an envelope.
constexpr std::uint8_t MODES = 0x01 | 0x04 | 0x20 | 0x40;

Bytes waveform() {
    Bytes wave;
    for (unsigned i = 0; i < PERIOD * CYCLES; ++i) {
        const double sine = std::sin(2 * 3.14159265358979 * i / PERIOD);
        const int value = static_cast<int>(8000 * sine) + (i % PERIOD < PERIOD / 3 ? 3000 : -1500);
        put_le(wave, static_cast<std::uint16_t>(static_cast<std::int16_t>(value)), 2);
    }
    return wave;
}

Bytes patch() {
    const Bytes wave = waveform();
    const auto wave_size = static_cast<std::uint32_t>(wave.size());
    Bytes p;
    put_text(p, std::string("GF1PATCH110") + '\0' + "ID#000002", 22);
    put_text(p, "swaygen test tone", 60);
    p.push_back(1);   // instruments
    p.push_back(14);  // voices
    p.push_back(0);   // channels
    put_le(p, 1, 2);    // waveforms
    put_le(p, 127, 2);  // master volume
    put_le(p, wave_size, 4);
    put_zeros(p, 36);
    put_le(p, 0, 2);  // instrument id
    put_text(p, "tone", 16);
    put_le(p, static_cast<std::uint32_t>(wave_size + SAMPLE_HEADER_SIZE + LAYER_HEADER_SIZE), 4);
    p.push_back(1);  // layers
    put_zeros(p, 40);
    p.push_back(0);  // layer duplicate
    p.push_back(0);  // layer id
    put_le(p, static_cast<std::uint32_t>(wave_size + SAMPLE_HEADER_SIZE), 4);
    p.push_back(1);  // samples
    put_zeros(p, 40);
    put_text(p, "tone", 7);
    p.push_back(0);  // loop fractions
    put_le(p, wave_size, 4);
    put_le(p, 0, 4);          // loop start
    put_le(p, wave_size, 4);  // loop end
    put_le(p, SAMPLE_RATE, 2);
    put_le(p, 8176, 4);      // lowest and highest frequency, in mHz
    put_le(p, 12543853, 4);
    put_le(p, SAMPLE_RATE * 1000 / PERIOD, 4);  // root frequency
    put_le(p, 512, 2);  // tune
    p.push_back(7);     // balance: centre
    p.insert(p.end(), {0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F});  // envelope rates
    p.insert(p.end(), {250, 250, 250, 10, 10, 10});          // envelope offsets
    put_zeros(p, 6);  // tremolo and vibrato
    p.push_back(MODES);
    put_le(p, 60, 2);    // scale frequency
    put_le(p, 1024, 2);  // scale factor: one semitone a key
    put_zeros(p, 36);
    p.insert(p.end(), wave.begin(), wave.end());
    return p;
}

void write(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

}  // namespace

std::filesystem::path write_tone_instrument(const std::filesystem::path& folder) {
    const Bytes p = patch();
    write(folder / "tone.pat", std::string(p.begin(), p.end()));
    const std::string pat = (folder / "tone.pat").string();
    std::string config = "bank 0\n";
    for (int program = 0; program < 128; ++program) {
        config += std::to_string(program) + " " + pat + "\n";
    }
    config += "drumset 0\n";
    for (int key = 0; key < 128; ++key) {
        config += std::to_string(key) + " " + pat + "\n";
    }
    const std::filesystem::path cfg = folder / "tone.cfg";
    write(cfg, config);
    return cfg;
}

}  // namespace swaygen::testing
