// Reading wave files without the audio libraries: what is accepted, what is refused, and the conversion to the
// device's mono format.
#include "sound/wave_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vormika {
namespace {

using Bytes = std::vector<uint8_t>;

// Writes the low byte first, as RIFF files store numbers: the value 0x1234 in 2 bytes becomes 34
// 12. At most 4 bytes may be asked for, because shifting a 32-bit value by 32 is undefined.
void Put(Bytes& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
// Copies exactly four characters and no terminator, so a shorter tag needs its blanks, as in "fmt
// ".
void Tag(Bytes& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

// Builds the body of a format chunk: 16 bytes in the plain form, 40 in the extensible one. Odd
// values such as 0 channels or 12 bits are written as given, which the refused cases rely on.
Bytes Fmt(uint16_t format, int channels, uint32_t rate, int bits, bool extensible = false) {
  Bytes body;
  Put(body, extensible ? 0xFFFE : format, 2);
  Put(body, static_cast<uint32_t>(channels), 2);
  Put(body, rate, 4);
  // Multiplies before dividing, so widths that are not whole bytes keep their rate: 22050 * 1 * 12
  // / 8 is 33075.
  Put(body, rate * channels * bits / 8, 4);
  Put(body, static_cast<uint32_t>(channels * bits / 8), 2);
  Put(body, static_cast<uint32_t>(bits), 2);
  // The 22 announced here are the bytes that follow: 2 for the valid bits, 4 for the speaker mask
  // and 16 for the sub-format.
  if (extensible) {
    Put(body, 22, 2);
    Put(body, static_cast<uint32_t>(bits), 2);
    Put(body, 0, 4);
    Put(body, format, 2);  // the sub-format's first two bytes name it
    body.resize(body.size() + 14, 0);
  }
  return body;
}

// A negative claimed length means the true one. Any other value is written as it stands and leaves
// out the padding, which lets a case lie about its size. The 64-bit type keeps 0xFFFFFFF0 apart
// from the negative default.
Bytes Chunk(const char* tag, const Bytes& body, int64_t claimed = -1) {
  Bytes out;
  Tag(out, tag);
  Put(out, claimed < 0 ? static_cast<uint32_t>(body.size()) : static_cast<uint32_t>(claimed), 4);
  out.insert(out.end(), body.begin(), body.end());
  // The padding byte is not counted in the length: {1, 2, 3} is stored with length 3 but takes 4
  // bytes.
  if (claimed < 0 && body.size() % 2) out.push_back(0);
  return out;
}

// The size covers "WAVE" and the chunks, but not the 8 bytes of the "RIFF" tag and the size
// itself.
Bytes Riff(const std::vector<Bytes>& chunks) {
  Bytes body;
  Tag(body, "WAVE");
  for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
  Bytes out;
  Tag(out, "RIFF");
  Put(out, static_cast<uint32_t>(body.size()), 4);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

Bytes Samples16(const std::vector<int16_t>& samples) {
  Bytes out;
  for (int16_t s : samples) Put(out, static_cast<uint16_t>(s), 2);
  return out;
}

// Expected samples are 16-bit whatever the width in the file, with the channels interleaved frame
// by frame.
struct Accepted {
  std::string name;
  Bytes file;
  int rate, channels;
  std::vector<int16_t> samples;
};

class WaveAccepted : public testing::TestWithParam<Accepted> {};

// The ASSERT ends the test when nothing was parsed, before the optional is dereferenced.
TEST_P(WaveAccepted, GivesTheSamples) {
  const Accepted& c = GetParam();
  std::optional<PcmSound> sound = ParseWave(c.file.data(), c.file.size());
  ASSERT_TRUE(sound);
  EXPECT_EQ(sound->rate, c.rate);
  EXPECT_EQ(sound->channels, c.channels);
  EXPECT_EQ(sound->samples, c.samples);
}

// 8-bit values become (value - 128) * 256, so 255 gives 32512 and 0 gives -32768. For 24 bits the
// lowest byte is dropped: AA 34 12 gives 0x1234. DataCutShort has 5 of its claimed 1000 bytes;
// these hold two whole 2-byte frames, and the odd byte is left out.
INSTANTIATE_TEST_SUITE_P(
    Files, WaveAccepted,
    testing::Values(
        Accepted{"Mono16", Riff({Chunk("fmt ", Fmt(1, 1, 22050, 16)), Chunk("data", Samples16({1, -2, 32767}))}),
                 22050, 1, {1, -2, 32767}},
        // 8-bit PCM is unsigned around 128.
        Accepted{"Stereo8", Riff({Chunk("fmt ", Fmt(1, 2, 11025, 8)), Chunk("data", {128, 255, 0, 129})}), 11025,
                 2, {0, 127 * 256, -128 * 256, 256}},
        Accepted{"Extensible16", Riff({Chunk("fmt ", Fmt(1, 1, 44100, 16, true)), Chunk("data", Samples16({7}))}),
                 44100, 1, {7}},
        // An odd-sized chunk before the data is padded to an even length.
        Accepted{"PaddedOddChunk",
                 Riff({Chunk("fmt ", Fmt(1, 1, 8000, 16)), Chunk("LIST", {1, 2, 3}), Chunk("data", Samples16({5, 6}))}),
                 8000, 1, {5, 6}},
        // A data chunk that claims more than the file holds keeps its whole frames.
        Accepted{"DataCutShort",
                 Riff({Chunk("fmt ", Fmt(1, 1, 22050, 16)), Chunk("data", {1, 0, 2, 0, 3}, 1000)}), 22050, 1, {1, 2}},
        Accepted{"Signed24KeepsTheHighBytes",
                 Riff({Chunk("fmt ", Fmt(1, 1, 22050, 24)), Chunk("data", {0xAA, 0x34, 0x12, 0x00, 0x00, 0x80})}),
                 22050, 1, {0x1234, -32768}}),
    [](const testing::TestParamInfo<Accepted>& info) { return info.param.name; });

struct Refused {
  std::string name;
  Bytes file;
};

class WaveRefused : public testing::TestWithParam<Refused> {};

// For the Empty case the vector may hand over a null pointer with size 0, which ParseWave has to
// refuse without reading.
TEST_P(WaveRefused, GivesNothing) {
  const Bytes& file = GetParam().file;
  EXPECT_FALSE(ParseWave(file.data(), file.size()));
}

// "Text" is 12 bytes, as long as a RIFF header, so it must be refused by its content. HalfAFrame
// has 2 bytes where a stereo 16-bit frame needs 4, which leaves no whole frame to keep. The length
// 0xFFFFFFF0 would wrap round if added to an offset in 32 bits, and the reader could then land
// back inside the file.
INSTANTIATE_TEST_SUITE_P(
    Files, WaveRefused,
    testing::Values(Refused{"Empty", {}}, Refused{"Text", Bytes{'n', 'o', 't', ' ', 'a', ' ', 'w', 'a', 'v', 'e', 1, 2}},
                    Refused{"NoData", Riff({Chunk("fmt ", Fmt(1, 1, 22050, 16))})},
                    Refused{"NoFormat", Riff({Chunk("data", Samples16({1, 2}))})},
                    Refused{"DataBeforeFormat",
                            Riff({Chunk("data", Samples16({1, 2})), Chunk("fmt ", Fmt(1, 1, 22050, 16))})},
                    Refused{"Compressed", Riff({Chunk("fmt ", Fmt(2, 1, 22050, 4)), Chunk("data", {1, 2})})},
                    Refused{"FloatSamples", Riff({Chunk("fmt ", Fmt(3, 1, 22050, 32)), Chunk("data", Bytes(8))})},
                    Refused{"TwelveBits", Riff({Chunk("fmt ", Fmt(1, 1, 22050, 12)), Chunk("data", Bytes(8))})},
                    Refused{"NoChannels", Riff({Chunk("fmt ", Fmt(1, 0, 22050, 16)), Chunk("data", Bytes(8))})},
                    Refused{"RateZero", Riff({Chunk("fmt ", Fmt(1, 1, 0, 16)), Chunk("data", Bytes(8))})},
                    Refused{"FormatLongerThanTheFile", Riff({Chunk("fmt ", Fmt(1, 1, 22050, 16), 4000)})},
                    Refused{"HalfAFrame", Riff({Chunk("fmt ", Fmt(1, 2, 22050, 16)), Chunk("data", {1, 2})})},
                    Refused{"ChunkLengthPastTheEnd",
                            Riff({Chunk("fmt ", Fmt(1, 1, 22050, 16)), Chunk("junk", {1, 2}, 0xFFFFFFF0u)})}),
    [](const testing::TestParamInfo<Refused>& info) { return info.param.name; });

// Each frame gives one sample: (100 + 300) / 2 is 200. The last pair adds up to 65534, so the sum
// needs more than 16 bits before it is halved.
TEST(ToMono, AveragesTheChannelsAndKeepsTheRate) {
  PcmSound stereo{22050, 2, {100, 300, -50, -150, 32767, 32767}};
  EXPECT_EQ(ToMono(stereo, 22050), (std::vector<int16_t>{200, -100, 32767}));
}

// Halving the rate reads positions 0, 2 and 4. Doubling it reads 0, 0.5, 1, 1.5 and 2, which gives
// five samples and not six: the output ends at the last input sample and nothing is made up beyond
// it.
TEST(ToMono, ResamplesLinearlyToTheDeviceRate) {
  PcmSound twice{44100, 1, {0, 100, 200, 300, 400, 500}};
  EXPECT_EQ(ToMono(twice, 22050), (std::vector<int16_t>{0, 200, 400}));
  PcmSound half{11025, 1, {0, 100, 200}};
  EXPECT_EQ(ToMono(half, 22050), (std::vector<int16_t>{0, 50, 100, 150, 200}));
}

}  // namespace
}  // namespace vormika
