// The H.265 payload format: how frames are planned into packets, the bytes of
// each packet, and how received payloads become Annex B bytes.
#include "rtc/rtp_format_h265.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rtc/kit/logging.h"

namespace webrtc {
namespace {

// A frame of NAL units with the given lengths; unit i has type 1 + i and its
// bytes count up from its index, so misplaced bytes show.
struct TestFrame {
  // Units are laid back to back in data, and each entry records where its unit begins before its
  // bytes are appended. A length of 0 therefore gives an entry with no bytes whose offset equals
  // that of the next unit.
  explicit TestFrame(const std::vector<size_t>& lengths) {
    // The offset and length arrays have to be allocated before the loop writes into them by index.
    fragmentation.VerifyAndAllocateFragmentationHeader(uint16_t(lengths.size()));
    for (size_t i = 0; i < lengths.size(); i++) {
      fragmentation.fragmentation_offset[i] = uint32_t(data.size());
      fragmentation.fragmentation_length[i] = uint32_t(lengths[i]);
      for (size_t b = 0; b < lengths[i]; b++) {
        // The sum wraps at 256. Unit 3 starts from 111, so its byte 145 is 0 again.
        uint8_t value = uint8_t(i * 37 + b);
        // The type sits in bits 1 to 6 of the first header byte: unit 0 gets 0x02 (type 1), unit 3
        // gets 0x08 (type 4).
        if (b == 0) value = uint8_t((1 + i) << 1);
        // The second header byte means layer 0 and a temporal id field of 1, the lowest value the
        // parser cases below accept.
        if (b == 1) value = 0x01;
        data.push_back(value);
      }
    }
  }
  std::vector<uint8_t> data;
  RTPFragmentationHeader fragmentation;
};

// Gives googletest a readable suffix in place of a number. Names must be unique within a suite and
// use only letters, digits and underscores, or registration fails.
template <class Case>
std::string CaseName(const testing::TestParamInfo<Case>& param) {
  return param.param.name;
}

struct Packet {
  std::vector<uint8_t> bytes;
  bool last;
};

// Drains the packetizer into owned copies, since the one buffer is overwritten by each call. The
// loop stops at the packet marked last or at a negative index, so a refused frame gives an empty
// vector.
std::vector<Packet> Packetize(const TestFrame& frame, size_t max) {
  H265Packetizer packetizer(frame.data.data(), frame.data.size(), max, frame.fragmentation);
  std::vector<Packet> packets;
  std::vector<uint8_t> buffer(max);
  size_t length = 0;
  bool last = false;
  int index;
  while ((index = packetizer.TakeNextPacket(buffer.data(), &length, &last)) >= 0) {
    // Indices must count up from 0 without gaps, so each one equals the number of packets
    // collected before it.
    EXPECT_EQ(index, int(packets.size()));
    EXPECT_LE(length, max);
    packets.push_back({std::vector<uint8_t>(buffer.begin(), buffer.begin() + length), last});
    if (last) break;
  }
  return packets;
}

struct PlanCase {
  const char* name;
  std::vector<size_t> units;
  size_t max;
  // Runs parallel to payload_types: entry i of both describes packet i, so the two lists need the
  // same length in every row.
  std::vector<size_t> packet_lengths;
  std::vector<int> payload_types;  // type in each payload header
};

class H265PlanTest : public testing::TestWithParam<PlanCase> {};

TEST_P(H265PlanTest, PacketLengthsAndTypes) {
  const PlanCase& c = GetParam();
  TestFrame frame(c.units);
  std::vector<Packet> packets = Packetize(frame, c.max);
  // Must be an ASSERT: the loop below indexes the expected lists by packet number, and a surplus
  // packet would read past their end.
  ASSERT_EQ(packets.size(), c.packet_lengths.size());
  for (size_t i = 0; i < packets.size(); i++) {
    EXPECT_EQ(packets[i].bytes.size(), c.packet_lengths[i]) << "packet " << i;
    // No mask is applied after the shift, so a set forbidden bit would show as a value of 64 or
    // more and fail the comparison.
    EXPECT_EQ(packets[i].bytes[0] >> 1, c.payload_types[i]) << "packet " << i;
    EXPECT_EQ(packets[i].last, i + 1 == packets.size());
  }
}

// An aggregation costs 2 bytes plus 2 per unit: 24, 40 and 8 give 2 + 26 + 42 + 10 = 80. A
// fragment costs 3 bytes, leaving 1197 of 1200 for data: 5000 is four times 1197 plus 212, so the
// last packet has 215. Two units of 597 fill 2 + 599 + 599 = 1200 exactly, while two of 598 would
// need 1202 and go out singly. Type 48 is an aggregation, 49 a fragment; other types are the
// unit's own.
INSTANTIATE_TEST_SUITE_P(
    Plans, H265PlanTest,
    testing::Values(
        PlanCase{"AggregationThenFragments", {24, 40, 8, 5000}, 1200, {80, 1200, 1200, 1200, 1200, 215},
                 {48, 49, 49, 49, 49, 49}},
        PlanCase{"AllFourAggregated", {24, 40, 8, 500}, 1200, {582}, {48}},
        PlanCase{"AggregationThenSingle", {24, 40, 8, 1150}, 1200, {80, 1150}, {48, 4}},
        PlanCase{"SingleOfExactlyMax", {1200}, 1200, {1200}, {1}},
        PlanCase{"OneByteOverMax", {1201}, 1200, {1200, 7}, {49, 49}},
        PlanCase{"TwoThatDoNotFitTogether", {598, 598}, 1200, {598, 598}, {1, 2}},
        PlanCase{"TwoThatFitTogether", {597, 597}, 1200, {1200}, {48}},
        PlanCase{"FragmentBetweenSingles", {1000, 3000, 1000}, 1200, {1000, 1200, 1200, 609, 1000},
                 {1, 49, 49, 49, 3}},
        PlanCase{"SmallestFragments", {5}, 4, {4, 4, 4, 4, 4}, {49, 49, 49, 49, 49}},
        // Empty entries carry no NAL unit and make no packet; the marker stays
        // on the last packet that is sent.
        PlanCase{"EmptyEntryBetween", {24, 0, 40}, 1200, {70}, {48}},
        PlanCase{"EmptyEntryLast", {1000, 0}, 1200, {1000}, {1}},
        PlanCase{"EmptyEntriesAroundFragments", {0, 1300, 0}, 1200, {1200, 106}, {49, 49}}),
    CaseName<PlanCase>);

TEST(H265Packetizer, AggregationPacketBytes) {
  TestFrame frame({24, 40, 8, 500});
  std::vector<Packet> packets = Packetize(frame, 1200);
  ASSERT_EQ(packets.size(), 1u);
  // 0x60 is type 48 shifted left by one; the second byte again means layer 0 and temporal id field
  // 1.
  std::vector<uint8_t> expected = {0x60, 0x01};
  for (int i = 0; i < 4; i++) {
    const size_t offset = frame.fragmentation.fragmentation_offset[i];
    const size_t length = frame.fragmentation.fragmentation_length[i];
    // Member sizes are 16 bits, high byte first: 500 is written as 0x01, 0xF4.
    expected.push_back(uint8_t(length >> 8));
    expected.push_back(uint8_t(length));
    expected.insert(expected.end(), frame.data.begin() + offset, frame.data.begin() + offset + length);
  }
  EXPECT_EQ(packets[0].bytes, expected);
}

TEST(H265Packetizer, SingleAfterAggregationComesFromItsOffset) {
  TestFrame frame({24, 40, 8, 1150});
  std::vector<Packet> packets = Packetize(frame, 1200);
  ASSERT_EQ(packets.size(), 2u);
  // The first three units take 24 + 40 + 8 = 72 bytes, so the fourth starts at 72 and is sent
  // unchanged, with no extra header.
  EXPECT_EQ(packets[1].bytes, std::vector<uint8_t>(frame.data.begin() + 72, frame.data.end()));
}

// Fragments keep the unit's own header in the first piece; the FU header's
// type is the unit's even where a piece starts inside the unit.
TEST(H265Packetizer, FragmentsCarryTheUnitFromItsFirstByte) {
  TestFrame frame({1201});
  std::vector<Packet> packets = Packetize(frame, 1200);
  ASSERT_EQ(packets.size(), 2u);
  const uint8_t unit_type = frame.data[0] >> 1;
  EXPECT_EQ(packets[0].bytes[0], 0x62);
  EXPECT_EQ(packets[0].bytes[1], 0x01);
  // In the FU header 0x80 marks the first piece and 0x40 the last, with the unit type in the low
  // six bits. For type 1 the two packets carry 0x81 and 0x41.
  EXPECT_EQ(packets[0].bytes[2], 0x80 | unit_type);
  EXPECT_EQ(packets[1].bytes[2], 0x40 | unit_type);
  // Dropping the 3 header bytes of each packet leaves 1197 and 4 bytes, which together are the
  // whole unit of 1201, its own two-byte header included.
  std::vector<uint8_t> joined(packets[0].bytes.begin() + 3, packets[0].bytes.end());
  joined.insert(joined.end(), packets[1].bytes.begin() + 3, packets[1].bytes.end());
  EXPECT_EQ(joined, frame.data);
}

// With no fragmentation argument the 3000 bytes count as a single unit, which is cut into 1197,
// 1197 and 606 bytes of data plus 3 header bytes each.
TEST(H265Packetizer, WholeFrameWithoutFragmentationIsOneUnit) {
  std::vector<uint8_t> data(3000, 0x26);
  H265Packetizer packetizer(data.data(), data.size(), 1200);
  std::vector<uint8_t> buffer(1200);
  size_t length = 0;
  bool last = false;
  std::vector<size_t> lengths;
  while (packetizer.TakeNextPacket(buffer.data(), &length, &last) >= 0) {
    lengths.push_back(length);
    if (last) break;
  }
  EXPECT_EQ(lengths, (std::vector<size_t>{1200, 1200, 609}));
}

struct RefusalCase {
  const char* name;
  std::vector<size_t> units;
  size_t max;
  size_t frame_shortfall;  // bytes cut from the frame's end after planning its units
};

class H265RefusalTest : public testing::TestWithParam<RefusalCase> {};

// Frames that cannot be cut give no packet at all.
TEST_P(H265RefusalTest, NothingIsPlanned) {
  const RefusalCase& c = GetParam();
  TestFrame frame(c.units);
  std::vector<uint8_t> buffer(std::max<size_t>(c.max, 16));
  // The entries still describe the full frame while the length passed is shortened. With units of
  // 10 and 20 and a shortfall of 1, the second entry ends at 30 in a frame of 29 bytes.
  H265Packetizer packetizer(frame.data.data(), frame.data.size() - c.frame_shortfall, c.max,
                            frame.fragmentation);
  size_t length = 0;
  bool last = false;
  EXPECT_EQ(packetizer.TakeNextPacket(buffer.data(), &length, &last), -1);
  // Asking again must give the same answer: the refusal lasts and does not turn into a packet on a
  // later call.
  EXPECT_EQ(packetizer.TakeNextPacket(buffer.data(), &length, &last), -1);
}

// A limit of 3 is used up by the fragment headers, leaving no room for data. In the {2, 10} row
// the first unit would fit by itself, but the second cannot be cut, so the whole frame is refused
// and not sent in part.
INSTANTIATE_TEST_SUITE_P(Refusals, H265RefusalTest,
                         testing::Values(RefusalCase{"MaxBelowThree", {10}, 2, 0},
                                         RefusalCase{"NoRoomForFragmentData", {10}, 3, 0},
                                         RefusalCase{"NoRoomForFragmentDataLater", {2, 10}, 3, 0},
                                         RefusalCase{"EntryBeyondTheFrame", {10, 20}, 1200, 1},
                                         RefusalCase{"OnlyEmptyEntries", {0, 0}, 1200, 0}),
                         CaseName<RefusalCase>);

// ---- Parsing ---------------------------------------------------------------

struct ParseCase {
  const char* name;
  std::vector<uint8_t> payload;
  bool ok;
  std::vector<uint8_t> output;
  // 0 for a single unit, 1 for an aggregation, 2 for a fragment. The start and end flags are set
  // only in fragment rows.
  int kind;
  bool start;
  bool end;
  // Kept as the last field with a default, so that rows for other than key frames can leave it
  // out.
  FrameType frame_type = kDeltaFrame;  // key when the payload starts an IDR picture
};

class H265ParseTest : public testing::TestWithParam<ParseCase> {};

TEST_P(H265ParseTest, OutputAndKind) {
  const ParseCase& c = GetParam();
  ParsedH265Payload parsed;
  // A copy on the heap of exactly the payload's size, so that reads past it show under ASan.
  std::vector<uint8_t> payload(c.payload);
  ASSERT_EQ(ParseH265Payload(payload.data(), uint16_t(payload.size()), &parsed), c.ok);
  // After a refusal the output fields are not compared, so the values in failing rows are mere
  // fillers.
  if (!c.ok) return;
  EXPECT_EQ(parsed.frame_type, c.frame_type);
  EXPECT_EQ(parsed.kind, c.kind);
  EXPECT_EQ(parsed.start, c.start);
  EXPECT_EQ(parsed.end, c.end);
  EXPECT_EQ(std::vector<uint8_t>(parsed.data, parsed.data + parsed.length), c.output);
}

// The second header byte holds the layer id above three temporal id bits, so 0x09 is layer 1 and
// 0x00 has a temporal id of zero; both are refused. Start codes go before a single unit, each
// aggregation member and a first fragment, but not before later fragments. IDR types are 19 (0x26)
// and 20 (0x28). FU header 0x94 is the start bit plus type 20 and makes a key frame, while 0x14,
// the same type without the start bit, stays a delta frame.
INSTANTIATE_TEST_SUITE_P(
    Payloads, H265ParseTest,
    testing::Values(
        ParseCase{"Single", {0x40, 0x01, 0x0C, 0x01}, true, {0, 0, 1, 0x40, 0x01, 0x0C, 0x01}, 0, false, false},
        ParseCase{"TidZero", {0x40, 0x00, 0x0C}, false, {}, 0, false, false},
        ParseCase{"ForbiddenBit", {0xC0, 0x01, 0x0C}, false, {}, 0, false, false},
        ParseCase{"LayerOne", {0x40, 0x09, 0x0C}, false, {}, 0, false, false},
        ParseCase{"Empty", {}, false, {}, 0, false, false},
        ParseCase{"OneByte", {0x40}, false, {}, 0, false, false},
        ParseCase{"Aggregation",
                  {0x60, 0x01, 0x00, 0x02, 0xAA, 0xBB, 0x00, 0x01, 0xCC},
                  true,
                  {0, 0, 1, 0xAA, 0xBB, 0, 0, 1, 0xCC},
                  1,
                  false,
                  false},
        ParseCase{"EmptyAggregation", {0x60, 0x01}, true, {}, 1, false, false},
        ParseCase{"AggregationSizeBeyondRest", {0x60, 0x01, 0x00, 0x03, 0xAA, 0xBB}, false, {}, 0, false, false},
        ParseCase{"AggregationByteLeftOver", {0x60, 0x01, 0x00, 0x01, 0xAA, 0xBB}, false, {}, 0, false, false},
        ParseCase{"AggregationSizeCutShort", {0x60, 0x01, 0x00}, false, {}, 0, false, false},
        ParseCase{"AggregationMemberOfSizeZero", {0x60, 0x01, 0x00, 0x00}, true, {0, 0, 1}, 1, false, false},
        ParseCase{"FirstFragment", {0x62, 0x01, 0x80, 0x40, 0x01, 0x33}, true, {0, 0, 1, 0x40, 0x01, 0x33}, 2, true,
                  false},
        ParseCase{"MiddleFragment", {0x62, 0x01, 0x00, 0x44, 0x55}, true, {0x44, 0x55}, 2, false, false},
        ParseCase{"LastFragment", {0x62, 0x01, 0x40, 0x66}, true, {0x66}, 2, false, true},
        ParseCase{"FragmentWithoutFuHeader", {0x62, 0x01}, false, {}, 0, false, false},
        ParseCase{"FragmentWithoutData", {0x62, 0x01, 0x00}, true, {}, 2, false, false},
        ParseCase{"Pacsi", {0x64, 0x01, 0x00, 0x00}, false, {}, 0, false, false},
        ParseCase{"IdrSingle", {0x28, 0x01, 0xAF}, true, {0, 0, 1, 0x28, 0x01, 0xAF}, 0, false, false, kKeyFrame},
        ParseCase{"IdrWithLeadingSingle", {0x26, 0x01, 0xAF}, true, {0, 0, 1, 0x26, 0x01, 0xAF}, 0, false, false,
                  kKeyFrame},
        ParseCase{"ParameterSetsAndIdr",
                  {0x60, 0x01, 0x00, 0x02, 0x40, 0x01, 0x00, 0x03, 0x28, 0x01, 0xAF},
                  true,
                  {0, 0, 1, 0x40, 0x01, 0, 0, 1, 0x28, 0x01, 0xAF},
                  1,
                  false,
                  false,
                  kKeyFrame},
        ParseCase{"IdrFirstFragment", {0x62, 0x01, 0x94, 0x28, 0x01}, true, {0, 0, 1, 0x28, 0x01}, 2, true, false,
                  kKeyFrame},
        ParseCase{"IdrMiddleFragment", {0x62, 0x01, 0x14, 0x77}, true, {0x77}, 2, false, false},
        ParseCase{"TrailingPicture", {0x02, 0x01, 0xAF}, true, {0, 0, 1, 0x02, 0x01, 0xAF}, 0, false, false}),
    CaseName<ParseCase>);

TEST(H265Parse, PacsiIsLogged) {
  std::vector<std::string> messages;
  // The sink holds a reference to the local messages vector, so it has to be removed before this
  // test returns.
  LogMessage::SetSink([&](LoggingSeverity severity, const std::string& text) {
    if (severity == LS_ERROR) messages.push_back(text);
  });
  const uint8_t payload[] = {0x64, 0x01, 0x00};
  ParsedH265Payload parsed;
  // EXPECT rather than ASSERT matters here: an early return would skip the reset below and leave
  // the sink pointing at a destroyed vector.
  EXPECT_FALSE(ParseH265Payload(payload, sizeof payload, &parsed));
  LogMessage::SetSink(nullptr);
  EXPECT_EQ(messages, std::vector<std::string>{"Error parsing H265 payload; unsupported nal_unit_type"});
}

struct OverflowCase {
  const char* name;
  std::vector<uint8_t> header;
  size_t fill;  // bytes after the header
  bool ok;
};

class H265OutputLimitTest : public testing::TestWithParam<OverflowCase> {};

// Payloads whose Annex B form would not fit the record's buffer fail like any
// malformed payload; the largest that fit still parse.
TEST_P(H265OutputLimitTest, NeverWritesPastTheBuffer) {
  const OverflowCase& c = GetParam();
  std::vector<uint8_t> payload(c.header);
  payload.resize(c.header.size() + c.fill, 0x5A);
  ParsedH265Payload parsed;
  EXPECT_EQ(ParseH265Payload(payload.data(), uint16_t(payload.size()), &parsed), c.ok);
}

// The zero fill makes every two-byte size field 0, so each member takes 2 bytes of payload but
// yields a 3-byte start code. The output is thus larger than the input.
std::vector<uint8_t> ManyEmptyMembers(size_t count) {
  std::vector<uint8_t> header = {0x60, 0x01};
  header.resize(2 + 2 * count, 0);
  return header;
}

// The rows place the limit at 1510 output bytes. A single unit of 1507 plus its start code just
// fits, and 1508 does not. A first fragment swaps 3 header bytes for a 3-byte start code, so 1510
// passes and 1511 fails. Empty members give 503 * 3 = 1509, which fits, and 504 * 3 = 1512, which
// does not. A middle fragment of 4000 data bytes gets no start code and is not bound by this
// limit.
INSTANTIATE_TEST_SUITE_P(
    Limits, H265OutputLimitTest,
    testing::Values(OverflowCase{"SingleOf1507", {0x40, 0x01}, 1505, true},
                    OverflowCase{"SingleOf1508", {0x40, 0x01}, 1506, false},
                    OverflowCase{"FirstFragmentOf1510", {0x62, 0x01, 0x80}, 1507, true},
                    OverflowCase{"FirstFragmentOf1511", {0x62, 0x01, 0x80}, 1508, false},
                    OverflowCase{"MiddleFragmentIsNotCopied", {0x62, 0x01, 0x00}, 4000, true},
                    OverflowCase{"AggregationOf503EmptyMembers", ManyEmptyMembers(503), 0, true},
                    OverflowCase{"AggregationOf504EmptyMembers", ManyEmptyMembers(504), 0, false}),
    CaseName<OverflowCase>);

// What one end writes, the other reads back as the frame's NAL units, each
// behind one start code.
TEST(H265RoundTrip, PacketsJoinToTheAnnexBFrame) {
  // The lists mix singles, aggregations and fragments. In the fifth, two 3-byte units stand
  // between units too big for one packet, so the order across a change of packet kind is checked
  // too; the last is a unit of nothing but its header.
  const std::vector<std::vector<size_t>> frames = {
      {24, 40, 8, 5000}, {24, 40, 8, 500}, {1201}, {598, 598}, {3, 2000, 3, 3, 1500}, {2}};
  for (const auto& units : frames) {
    TestFrame frame(units);
    std::vector<uint8_t> expected;
    for (size_t i = 0; i < units.size(); i++) {
      expected.insert(expected.end(), kH265StartCode, kH265StartCode + 3);
      const auto begin = frame.data.begin() + frame.fragmentation.fragmentation_offset[i];
      expected.insert(expected.end(), begin, begin + units[i]);
    }
    std::vector<uint8_t> joined;
    for (const Packet& packet : Packetize(frame, 1200)) {
      ParsedH265Payload parsed;
      ASSERT_TRUE(ParseH265Payload(packet.bytes.data(), uint16_t(packet.bytes.size()), &parsed));
      // Plain joining is enough because the parser puts a start code only where a unit begins; the
      // later pieces of a fragmented unit add bare data.
      joined.insert(joined.end(), parsed.data, parsed.data + parsed.length);
    }
    EXPECT_EQ(joined, expected) << units.size() << " units";
  }
}

}  // namespace
}  // namespace webrtc
