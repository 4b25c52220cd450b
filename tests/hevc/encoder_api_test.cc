// The encoder's C interface: packet sequence, NAL unit headers, picture
// ownership through the release hook, the picture-order creators and the
// picture queue's purge.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hevc/encoder/encoder_context.h"
#include "hevc/hevc.h"
#include "hevc/picture.h"

using namespace vorlan::hevc;

namespace {

// Allocates through the encoder and fills the three planes with 128; a refused size comes back as
// null. Pushing the picture hands it over, so the tests do not free it themselves.
picture* grey_picture(encoder_context* enc, int width = 16, int height = 16) {
  picture* pic = hevc_enc_alloc_picture(enc, width, height, 0, 0, nullptr);
  if (pic) pic->fill(128, 128, 128);
  return pic;
}

// Empties the output queue until the encoder returns null. The caller then holds the packets, and
// they go back through hevc_enc_free_packet or with the encoder itself.
std::vector<encoded_packet*> take_packets(encoder_context* enc) {
  std::vector<encoded_packet*> packets;
  while (encoded_packet* p = hevc_enc_get_packet(enc)) packets.push_back(p);
  return packets;
}

// Pushes COUNT grey pictures, encodes them and takes every packet made.
std::vector<encoded_packet*> encode_grey_pictures(encoder_context* enc, int count) {
  // The pictures are queued before the single encode call, which works off the whole queue: two
  // pictures on a newly started encoder give 4 + 1 = 5 packets.
  for (int i = 0; i < count; i++) hevc_enc_push_picture(enc, grey_picture(enc));
  hevc_enc_encode(enc);
  return take_packets(enc);
}

// The vector is left as it is, so its pointers are stale afterwards and must not be read.
void free_packets(encoder_context* enc, const std::vector<encoded_packet*>& packets) {
  for (encoded_packet* p : packets) hevc_enc_free_packet(enc, p);
}

// Gives each test a new encoder that is not yet started, so that options and hooks can be set
// before hevc_enc_start. TearDown runs after the test body has returned, when the body's locals
// are gone.
class encoder_api_test : public ::testing::Test {
 protected:
  void SetUp() override { enc = hevc_enc_new(); }
  void TearDown() override { EXPECT_EQ(hevc_enc_free(enc), HEVC_OK); }
  encoder_context* enc = nullptr;
};

TEST_F(encoder_api_test, parameter_sets_lead_the_first_picture) {
  EXPECT_EQ(hevc_enc_get_packet(enc), nullptr);
  hevc_enc_start(enc);
  // Encoding an empty queue succeeds and makes no packet: the start alone does not emit the
  // parameter sets, they wait for the first picture.
  EXPECT_EQ(hevc_enc_encode(enc), HEVC_OK);
  EXPECT_EQ(hevc_enc_get_packet(enc), nullptr);

  ASSERT_EQ(hevc_enc_push_picture(enc, grey_picture(enc)), HEVC_OK);
  EXPECT_EQ(hevc_enc_encode(enc), HEVC_OK);
  std::vector<encoded_packet*> first = take_packets(enc);
  ASSERT_EQ(first.size(), 4u);
  const struct {
    int content, nal_unit_type, frame_number;
    // The first header byte is the NAL unit type shifted left by one, for example 32 << 1 = 0x40
    // and 20 << 1 = 0x28. The second byte 0x01 means layer 0 and a temporal id plus one of 1.
    uint8_t header[2];
  } expected[] = {{HEVC_PACKET_VPS, 32, -1, {0x40, 0x01}},
                  {HEVC_PACKET_SPS, 33, -1, {0x42, 0x01}},
                  {HEVC_PACKET_PPS, 34, -1, {0x44, 0x01}},
                  {HEVC_PACKET_IMAGE, 20, 0, {0x28, 0x01}}};
  for (size_t i = 0; i < 4; i++) {
    const encoded_packet* p = first[i];
    EXPECT_EQ(p->version, 1);
    EXPECT_EQ(p->content, expected[i].content);
    EXPECT_EQ(p->nal_unit_type, expected[i].nal_unit_type);
    EXPECT_EQ(p->frame_number, expected[i].frame_number);
    EXPECT_EQ(p->flags, 0);
    EXPECT_EQ(p->encoder, enc);
    ASSERT_GE(p->length, 3);
    EXPECT_EQ(p->data[0], expected[i].header[0]);
    EXPECT_EQ(p->data[1], expected[i].header[1]);
    EXPECT_NE(p->data[p->length - 1], 0) << "the trailing bits end in a one bit";
    EXPECT_EQ(p->input == nullptr, i < 3);
    EXPECT_EQ(p->reconstruction == nullptr, i < 3);
  }
  free_packets(enc, first);

  ASSERT_EQ(hevc_enc_push_picture(enc, grey_picture(enc)), HEVC_OK);
  hevc_enc_encode(enc);
  std::vector<encoded_packet*> second = take_packets(enc);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0]->frame_number, 1);
  EXPECT_EQ(second[0]->nal_unit_type, 1);
  EXPECT_EQ(second[0]->data[0], 0x02);
  EXPECT_EQ(second[0]->data[1], 0x01);
  free_packets(enc, second);
}

// A decoder that lost the parameter sets, or joins late, starts at any IDR
// picture: each one comes behind the same VPS, SPS and PPS.
TEST(encoder_api, parameter_sets_lead_every_idr_picture) {
  const struct {
    const char* sop;
    int intra_period;
    std::vector<int> nal_types;
  } cases[] = {
      {"low-delay", 3, {32, 33, 34, 20, 1, 1, 32, 33, 34, 20, 1, 1, 32, 33, 34, 20}},
      {"intra", 250, {32, 33, 34, 20, 32, 33, 34, 20, 32, 33, 34, 20}},
  };
  for (const auto& c : cases) {
    encoder_context* enc = hevc_enc_new();
    hevc_enc_set_param_choice(enc, "sop-structure", c.sop);
    hevc_enc_set_param_int(enc, "sop-lowDelay-intraPeriod", c.intra_period);
    hevc_enc_start(enc);
    std::vector<int> types;
    std::vector<std::vector<uint8_t>> parameter_sets;
    // A period of 3 puts IDR pictures at 0, 3 and 6, so seven pictures end on one. With the intra
    // structure every picture is an IDR picture, whatever the period.
    const int pictures = c.intra_period == 3 ? 7 : 3;
    for (int n = 0; n < pictures; n++) {
      std::vector<encoded_packet*> packets = encode_grey_pictures(enc, 1);
      for (const encoded_packet* p : packets) {
        types.push_back(p->nal_unit_type);
        // Parameter sets carry frame number -1. Their bytes are copied because the packets are
        // freed before the comparison.
        if (p->frame_number < 0) parameter_sets.emplace_back(p->data, p->data + p->length);
      }
      free_packets(enc, packets);
    }
    EXPECT_EQ(types, c.nal_types) << c.sop;
    // The sets arrive in threes, so i % 3 picks the VPS, SPS or PPS of the first picture, which
    // each later one must repeat byte for byte.
    for (size_t i = 3; i < parameter_sets.size(); i++) EXPECT_EQ(parameter_sets[i], parameter_sets[i % 3]) << c.sop;
    hevc_enc_free(enc);
  }
}

TEST_F(encoder_api_test, two_pictures_pushed_are_encoded_in_push_order) {
  hevc_enc_start(enc);
  std::vector<encoded_packet*> packets = encode_grey_pictures(enc, 2);
  ASSERT_EQ(packets.size(), 5u);
  EXPECT_EQ(packets[3]->frame_number, 0);
  EXPECT_EQ(packets[4]->frame_number, 1);
  EXPECT_EQ(packets[4]->nal_unit_type, 1);
  free_packets(enc, packets);
}

TEST_F(encoder_api_test, second_start_keeps_the_first_creator) {
  hevc_enc_start(enc);
  // This comes after the first start has chosen the picture-order creator. If the second start
  // replaced it, the second picture would be an IDR picture with its own parameter sets, and there
  // would be 8 packets, not 5.
  hevc_enc_set_param_choice(enc, "sop-structure", "intra");
  hevc_enc_start(enc);
  std::vector<encoded_packet*> packets = encode_grey_pictures(enc, 2);
  ASSERT_EQ(packets.size(), 5u);
  EXPECT_EQ(packets[4]->nal_unit_type, 1) << "still low delay";
  free_packets(enc, packets);
}

TEST_F(encoder_api_test, qp_set_after_the_first_picture_changes_nothing) {
  hevc_enc_start(enc);
  hevc_enc_push_picture(enc, grey_picture(enc));
  hevc_enc_encode(enc);
  EXPECT_EQ(hevc_enc_set_param_int(enc, "CTB-QScale-Constant", 40), HEVC_OK);
  // Both values were fixed by the time the first picture was coded at QP 27, although the setter
  // still reports HEVC_OK. Lambda has to stay in step with the QP of the PPS in use.
  EXPECT_EQ(enc->pps.pic_init_qp, 27);
  EXPECT_FLOAT_EQ(enc->lambda, 16.185085f);
  free_packets(enc, take_packets(enc));
}

// Lambda grows exponentially: five QP steps multiply it by about 3.336, as in 16.185 / 4.852 and
// 53.991 / 16.185. The tolerance is relative because the values reach from 0.03 to 5254.
TEST(encoder_lambda, follows_the_qp) {
  const struct {
    int qp;
    float lambda;
  } cases[] = {{1, 0.030793f}, {22, 4.8518944f}, {27, 16.185085f}, {32, 53.990654f}, {51, 5254.0283f}};
  // The values as printed: five or more significant digits.
  for (const auto& c : cases) EXPECT_NEAR(encoder_lambda(c.qp), c.lambda, c.lambda * 1e-5f) << c.qp;
}

// Lives on the stack of the test, while the fixture frees the encoder later, in TearDown. A test
// that installs it must therefore get its pictures released before its body ends, or the hook
// would write to a dead object.
struct hook_log {
  std::vector<picture*> released;
  void* user_data_seen = nullptr;
};

// Plays the caller's part: the test supplied these planes with hevc_picture_copy_plane, so the
// hook has to free them. user_data is the hook_log that was given to hevc_enc_set_release_hook,
// and it is stored so that a test can check it arrived unchanged.
void release_planes(encoder_context*, picture* pic, void* user_data) {
  auto* log = static_cast<hook_log*>(user_data);
  log->released.push_back(pic);
  log->user_data_seen = user_data;
  for (int c = 0; c < 3; c++) hevc_picture_free_plane(pic, c);
}

TEST_F(encoder_api_test, caller_planes_go_back_through_the_hook_when_the_packet_is_freed) {
  hook_log log;
  // The hook has to be in place before the allocation: the picture then comes without planes, and
  // the copy calls below supply them.
  hevc_enc_set_release_hook(enc, release_planes, &log);
  hevc_enc_start(enc);
  picture* pic = hevc_enc_alloc_picture(enc, 16, 16, 0, 7, nullptr);
  ASSERT_NE(pic, nullptr);
  EXPECT_EQ(hevc_picture_plane(pic, 0, nullptr), nullptr) << "the caller supplies the planes";
  std::vector<uint8_t> grey(16 * 16, 128);
  for (int c = 0; c < 3; c++) ASSERT_NE(hevc_picture_copy_plane(pic, c, grey.data(), 16, nullptr), nullptr);
  hevc_enc_push_picture(enc, pic);
  hevc_enc_encode(enc);
  std::vector<encoded_packet*> packets = take_packets(enc);
  ASSERT_EQ(packets.size(), 4u);
  free_packets(enc, {packets[0], packets[1], packets[2]});
  EXPECT_TRUE(log.released.empty()) << "parameter sets touch no picture";
  // The packet shows the caller's own picture and not a copy, so the picture has to live as long
  // as the packet.
  EXPECT_EQ(packets[3]->input, pic);
  hevc_enc_free_packet(enc, packets[3]);
  ASSERT_EQ(log.released.size(), 1u);
  EXPECT_EQ(log.released[0], pic);
  EXPECT_EQ(log.user_data_seen, &log);
}

TEST_F(encoder_api_test, wrong_order_calls_neither_leak_nor_corrupt) {
  hook_log log;
  hevc_enc_set_release_hook(enc, release_planes, &log);
  picture* early = hevc_enc_alloc_picture(enc, 16, 16, 0, 0, nullptr);
  std::vector<uint8_t> grey(16 * 16, 128);
  for (int c = 0; c < 3; c++) hevc_picture_copy_plane(early, c, grey.data(), 16, nullptr);
  // A failed push still takes the picture over and releases it through the hook, so the caller
  // must not free it after the error.
  EXPECT_NE(hevc_enc_push_picture(enc, early), HEVC_OK) << "no picture-order creator before start";
  EXPECT_EQ(log.released.size(), 1u);
  EXPECT_NE(hevc_enc_push_picture(enc, nullptr), HEVC_OK);

  encoder_context* other = hevc_enc_new();
  hevc_enc_start(other);
  hevc_enc_set_release_hook(other, nullptr, nullptr);
  std::vector<encoded_packet*> packets = encode_grey_pictures(other, 1);
  ASSERT_EQ(packets.size(), 4u);
  hevc_enc_free_packet(enc, packets[3]);  // refused: made by the other encoder
  // The input is still attached, which shows that the refused call left the other encoder's
  // picture alone. The free by its owner follows.
  EXPECT_NE(other->picture_queue.find(0)->input, nullptr);
  free_packets(other, packets);
  EXPECT_EQ(hevc_enc_free(other), HEVC_OK);
}

// A packet freed twice, or a pointer the encoder never handed out, is refused
// without being read: under ASan a read of the freed packet would fail here.
TEST_F(encoder_api_test, packets_not_handed_out_are_refused_untouched) {
  hevc_enc_start(enc);
  std::vector<encoded_packet*> packets = encode_grey_pictures(enc, 2);
  ASSERT_EQ(packets.size(), 5u);
  free_packets(enc, packets);
  free_packets(enc, packets);  // all freed already
  // Carries the right encoder pointer and the number of a frame that was really coded, so its
  // fields alone do not give it away as foreign.
  encoded_packet stranger{};
  stranger.encoder = enc;
  stranger.frame_number = 1;
  hevc_enc_free_packet(enc, &stranger);
  hevc_enc_free_packet(enc, nullptr);
  hevc_enc_free_packet(nullptr, packets[0]);
  // The encoder goes on as before.
  std::vector<encoded_packet*> next = encode_grey_pictures(enc, 1);
  ASSERT_EQ(next.size(), 1u);
  EXPECT_EQ(next[0]->frame_number, 2);
  free_packets(enc, next);
}

// Fetched packets that the caller still holds go with the encoder.
TEST(encoder_api, packets_still_held_are_freed_with_the_encoder) {
  encoder_context* enc = hevc_enc_new();
  hevc_enc_start(enc);
  EXPECT_EQ(encode_grey_pictures(enc, 2).size(), 5u);
  EXPECT_EQ(hevc_enc_free(enc), HEVC_OK);  // LeakSanitizer checks the rest
}

TEST_F(encoder_api_test, a_picture_never_pushed_is_freed_through_the_hook) {
  hook_log log;
  hevc_enc_set_release_hook(enc, release_planes, &log);
  hevc_enc_start(enc);
  std::vector<uint8_t> grey(16 * 16, 128);
  picture* pic = hevc_enc_alloc_picture(enc, 16, 16, 0, 0, nullptr);
  ASSERT_NE(hevc_picture_copy_plane(pic, 0, grey.data(), 16, nullptr), nullptr);
  encoder_context* other = hevc_enc_new();
  hevc_enc_free_picture(other, pic);  // refused: not the other encoder's
  EXPECT_TRUE(log.released.empty());
  EXPECT_EQ(hevc_enc_free(other), HEVC_OK);
  hevc_enc_free_picture(enc, pic);
  ASSERT_EQ(log.released.size(), 1u);
  EXPECT_EQ(log.released[0], pic);
  // Without a plane there is nothing to give back, so the hook is not called and the count stays
  // at 1.
  hevc_enc_free_picture(enc, hevc_enc_alloc_picture(enc, 16, 16, 0, 0, nullptr));  // no planes yet
  EXPECT_EQ(log.released.size(), 1u);
}

// A request turns the next picture pushed into an IDR picture behind the
// parameter sets; the low-delay pictures after it refer to it.
TEST_F(encoder_api_test, a_requested_idr_picture_comes_next) {
  hevc_enc_start(enc);
  std::vector<int> types;
  for (int n = 0; n < 5; n++) {
    // A request holds for one picture: 2 and 3 each need their own, and picture 4 has type 1
    // again. That makes 4 + 1 + 4 + 4 + 1 = 14 types.
    if (n == 2 || n == 3) hevc_enc_request_idr(enc);
    for (encoded_packet* p : encode_grey_pictures(enc, 1)) {
      types.push_back(p->nal_unit_type);
      hevc_enc_free_packet(enc, p);
    }
  }
  EXPECT_EQ(types, (std::vector<int>{32, 33, 34, 20, 1, 32, 33, 34, 20, 32, 33, 34, 20, 1}));
}

TEST(encoder_api, free_of_a_null_encoder_releases_the_library_reference) {
  ASSERT_EQ(hevc_lib_init(), HEVC_OK);
  EXPECT_EQ(hevc_enc_free(nullptr), HEVC_OK);
}

TEST(encoder_picture_order, intra_only_makes_every_picture_an_idr_picture) {
  encoder_context* enc = hevc_enc_new();
  hevc_enc_set_param_choice(enc, "sop-structure", "intra");
  hevc_enc_start(enc);
  for (int i = 0; i < 3; i++) hevc_enc_push_picture(enc, grey_picture(enc));
  for (int n = 0; n < 3; n++) {
    // The push has already filled in the NAL unit type and the slice header, so they can be read
    // before anything is encoded.
    const encoder_picture_record* r = enc->picture_queue.find(n);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->nal.nal_unit_type, 20);
    EXPECT_EQ(r->shdr.slice_type, SLICE_TYPE_I);
    EXPECT_EQ(r->shdr.slice_pic_order_cnt_lsb, 0);
  }
  hevc_enc_encode(enc);
  EXPECT_EQ(enc->sps.num_short_term_ref_pic_sets(), 0);
  EXPECT_EQ(enc->sps.log2_max_pic_order_cnt_lsb, 6);
  free_packets(enc, take_packets(enc));
  hevc_enc_free(enc);
}

TEST(encoder_picture_order, low_delay_refers_to_the_previous_picture_between_idr_pictures) {
  encoder_context* enc = hevc_enc_new();
  hevc_enc_start(enc);
  for (int i = 0; i < 252; i++) hevc_enc_push_picture(enc, grey_picture(enc, 8, 8));
  const struct {
    // poc_lsb counts from the last IDR picture modulo 64: frame 64 gives 0, frame 249 gives 249 -
    // 3 * 64 = 57, and frame 251 gives 1 after the IDR picture at 250. The reference is a frame
    // number and not a distance, with -1 for none.
    int frame, nal_unit_type, slice_type, poc_lsb, reference;
  } cases[] = {{0, 20, SLICE_TYPE_I, 0, -1},  {1, 1, SLICE_TYPE_P, 1, 0},       {64, 1, SLICE_TYPE_P, 0, 63},
               {249, 1, SLICE_TYPE_P, 57, 248}, {250, 20, SLICE_TYPE_I, 0, -1}, {251, 1, SLICE_TYPE_P, 1, 250}};
  for (const auto& c : cases) {
    const encoder_picture_record* r = enc->picture_queue.find(c.frame);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->nal.nal_unit_type, c.nal_unit_type) << c.frame;
    EXPECT_EQ(r->shdr.slice_type, c.slice_type) << c.frame;
    EXPECT_EQ(r->shdr.slice_pic_order_cnt_lsb, c.poc_lsb) << c.frame;
    if (c.reference < 0) {
      EXPECT_TRUE(r->ref[0].empty());
    } else {
      ASSERT_EQ(r->ref[0].size(), 1u);
      EXPECT_EQ(r->ref[0][0], c.reference);
      EXPECT_EQ(r->shdr.RefPicList[0][0], c.reference);
      EXPECT_EQ(r->shdr.num_ref_idx_l0_active, 1);
    }
  }
  hevc_enc_free(enc);
}

TEST(encoder_picture_queue, purge_keeps_the_reference_and_every_held_packet) {
  encoder_context* enc = hevc_enc_new();
  hevc_enc_start(enc);
  std::vector<encoded_packet*> packets = encode_grey_pictures(enc, 2);
  ASSERT_EQ(packets.size(), 5u);
  EXPECT_EQ(enc->get_picture(7), nullptr) << "never pushed";
  EXPECT_NE(enc->get_picture(0), nullptr);

  encoded_packet* held = packets[3];  // frame 0
  // Only frame 0's packet stays out, so once later pictures no longer refer to frame 0, that
  // packet alone keeps it in the queue.
  free_packets(enc, {packets[0], packets[1], packets[2], packets[4]});
  for (int i = 0; i < 3; i++) {
    free_packets(enc, encode_grey_pictures(enc, 1));
  }
  // Frame 4 and its reference 3, and frame 0 whose packet is still held.
  EXPECT_EQ(enc->picture_queue.size(), 3u);
  EXPECT_NE(enc->picture_queue.find(0), nullptr);
  EXPECT_NE(held->reconstruction, nullptr);
  hevc_enc_free_packet(enc, held);
  // The check follows one more picture, frame 5, after which only 5 and its reference 4 are left.
  free_packets(enc, encode_grey_pictures(enc, 1));
  EXPECT_EQ(enc->picture_queue.size(), 2u);
  EXPECT_EQ(enc->picture_queue.find(0), nullptr);
  hevc_enc_free(enc);
}

// The encoder codes into reconstructions it dropped and hands out input
// pictures it released again: never one that a held packet or a later
// picture's reference still shows. Each picture has its own content, so one
// used again too early would show another's.
TEST(encoder_picture_queue, reuses_only_pictures_nothing_holds) {
  encoder_context* enc = hevc_enc_new();
  hevc_enc_start(enc);
  // Copies the samples row by row and leaves out the stride padding, which is not part of the
  // picture. The result is independent of the planes, so it still shows the old content if they
  // are written again.
  auto samples_of = [](const picture* pic) {
    std::vector<uint8_t> samples;
    for (int c = 0; c < 3; c++)
      for (int y = 0; y < pic->plane_height(c); y++)
        samples.insert(samples.end(), pic->planes[c] + size_t(y) * pic->get_stride(c),
                       pic->planes[c] + size_t(y) * pic->get_stride(c) + pic->plane_width(c));
    return samples;
  };
  encoded_packet* held = nullptr;
  std::vector<uint8_t> held_samples, held_input;
  for (int frame = 0; frame < 8; frame++) {
    picture* pic = hevc_enc_alloc_picture(enc, 24, 16, 0, 0, nullptr);
    ASSERT_NE(pic, nullptr);
    pic->fill(40 + 20 * frame, 200 - 10 * frame, 60 + 15 * frame);
    ASSERT_EQ(hevc_enc_push_picture(enc, pic), HEVC_OK);
    ASSERT_EQ(hevc_enc_encode(enc), HEVC_OK);
    for (encoded_packet* p : take_packets(enc)) {
      // Frame 1 stays held to the end, while the other packets are freed at once, so their
      // pictures can be reused as the loop goes on.
      if (p->frame_number == 1) {
        held = p;
        held_samples = samples_of(p->reconstruction);
        held_input = samples_of(p->input);
      } else {
        hevc_enc_free_packet(enc, p);
      }
    }
    if (held) {
      EXPECT_EQ(samples_of(held->reconstruction), held_samples) << "after frame " << frame;
      EXPECT_EQ(samples_of(held->input), held_input) << "after frame " << frame;
    }
  }
  ASSERT_NE(held, nullptr);
  hevc_enc_free_packet(enc, held);
  hevc_enc_free(enc);
}

}  // namespace

namespace {

// Sizes that are no multiple of anything, size changes between pictures and
// extreme options: every stream is still made, and nothing is read or written
// outside a picture (the sanitizer build runs this too).
TEST(encoder_robustness, odd_sizes_size_changes_and_extreme_options) {
  const struct {
    int sizes[3][2];
    std::vector<std::pair<const char*, int>> ints;
    std::vector<std::pair<const char*, const char*>> choices;
  } cases[] = {
      {{{1, 1}, {3, 5}, {2, 2}}, {}, {}},
      {{{17, 9}, {40, 24}, {8, 8}}, {{"min-cb-size", 16}, {"max-cb-size", 8}}, {}},
      {{{66, 34}, {66, 34}, {10, 70}}, {{"min-cb-size", 64}, {"min-tb-size", 32}, {"max-tb-size", 8}}, {}},
      {{{33, 33}, {33, 33}, {33, 33}},
       {{"max-transform-hierarchy-depth-intra", 0}, {"max-tb-size", 8}, {"max-cb-size", 64}},
       {{"CB-IntraPartMode", "fixed"}, {"CB-IntraPartMode-Fixed-partMode", "NxN"}}},
      {{{24, 24}, {24, 24}, {24, 24}},
       {{"min-tb-size", 32}, {"IntraPredMode-FastBrute-keepNBest", 32}, {"CTB-QScale-Constant", 1}},
       {{"TB-IntraPredMode", "brute-force"}, {"sop-structure", "intra"}}},
  };
  for (const auto& c : cases) {
    encoder_context* enc = hevc_enc_new();
    // The setter accepts contradictory values, such as a smallest CB of 16 with a largest of 8;
    // they are reconciled when the sequence parameters are made.
    for (const auto& s : c.ints) ASSERT_EQ(hevc_enc_set_param_int(enc, s.first, s.second), HEVC_OK) << s.first;
    for (const auto& s : c.choices) ASSERT_EQ(hevc_enc_set_param_choice(enc, s.first, s.second), HEVC_OK);
    hevc_enc_start(enc);
    int slices = 0;
    for (const auto& size : c.sizes) {
      picture* pic = hevc_enc_alloc_picture(enc, size[0], size[1], 0, 0, nullptr);
      ASSERT_NE(pic, nullptr);
      for (int p = 0; p < 3; p++) {
        int stride = 0;
        uint8_t* plane = hevc_picture_plane(pic, p, &stride);
        for (int y = 0; y < hevc_picture_height(pic, p); y++)
          for (int x = 0; x < hevc_picture_width(pic, p); x++) plane[y * stride + x] = uint8_t(x * 37 + y * 11 + p);
      }
      ASSERT_EQ(hevc_enc_push_picture(enc, pic), HEVC_OK);
      ASSERT_EQ(hevc_enc_encode(enc), HEVC_OK);
      for (encoded_packet* p : take_packets(enc)) {
        if (p->reconstruction) {
          ++slices;
          // A later, narrower picture is still coded at no less than the first one's width: in the
          // second case the third picture is 8 wide and its reconstruction at least 17.
          EXPECT_GE(hevc_picture_width(p->reconstruction, 0), c.sizes[0][0]);
        }
        hevc_enc_free_packet(enc, p);
      }
    }
    EXPECT_EQ(slices, 3);
    EXPECT_EQ(enc->errors.count(), 0);
    hevc_enc_free(enc);
  }
}

TEST(encoder_robustness, pictures_beyond_the_level_are_refused) {
  encoder_context* enc = hevc_enc_new();
  // 8192 x 4352 = 35651584 luma samples is the largest picture of H.265 level 6.2, so 4353 rows
  // are one too many. A side may be no longer than the root of 8 times that number, which is 16888
  // rounded down.
  const int sizes[][2] = {{0, 16}, {16, 0}, {-1, 16}, {16889, 16}, {16, 16889}, {8192, 4353}};
  for (const auto& s : sizes) EXPECT_EQ(hevc_enc_alloc_picture(enc, s[0], s[1], 0, 0, nullptr), nullptr);
  hevc_enc_free(enc);
}

}  // namespace

namespace {

// The SPS stays valid for every option set: the smallest TB below the smallest
// CB, the largest TB at most the CTB, a CTB of 16 to 64, a depth that cannot
// reach below the smallest TB, and a size that is a multiple of the smallest
// CB with a conformance window taking the rest off.
TEST(encoder_sequence_parameters, are_valid_for_every_option_set) {
  const struct {
    int width, height;
    // These are the options as set, in samples; the next row holds mostly base-2 logarithms. In
    // the fourth case the smallest TB of 16 drops to 8, below the CB of 16, the largest TB of 32
    // is cut to the CTB of 16, and the depth of 4 becomes 4 - 3 = 1.
    int min_cb, max_cb, min_tb, max_tb, depth;
    // decision_min_tb keeps "min-tb-size" as asked, while the SPS may go lower: in the first case
    // 8 stays 3 here, but Log2MinTrafoSize is 2 to be below the CB of 8.
    int MinCbLog2SizeY, CtbLog2SizeY, Log2MinTrafoSize, Log2MaxTrafoSize, max_depth, decision_min_tb;
    // The window offsets count pairs of luma samples and round down, so no input sample is cut
    // off: a width of 17 becomes 32, the 15 spare samples give 7, and 18 stay visible.
    int pic_width, pic_height, conf_right, conf_bottom;
  } cases[] = {
      {352, 288, 8, 16, 8, 16, 3, 3, 4, 2, 4, 2, 3, 352, 288, 0, 0},  // the real-time options
      {64, 64, 8, 32, 4, 32, 3, 3, 5, 2, 5, 3, 2, 64, 64, 0, 0},      // the defaults
      {70, 38, 8, 32, 4, 32, 3, 3, 5, 2, 5, 3, 2, 72, 40, 1, 1},
      {17, 9, 16, 8, 16, 32, 4, 4, 4, 3, 4, 1, 4, 32, 16, 7, 3},
      {64, 64, 64, 64, 32, 8, 0, 6, 6, 5, 5, 0, 5, 64, 64, 0, 0},  // "min-tb-size" above "max-tb-size" wins
      {40, 24, 8, 8, 4, 32, 4, 3, 4, 2, 4, 2, 2, 40, 24, 0, 0},
  };
  for (const auto& c : cases) {
    encoder_context* enc = hevc_enc_new();
    hevc_enc_set_param_int(enc, "min-cb-size", c.min_cb);
    hevc_enc_set_param_int(enc, "max-cb-size", c.max_cb);
    hevc_enc_set_param_int(enc, "min-tb-size", c.min_tb);
    hevc_enc_set_param_int(enc, "max-tb-size", c.max_tb);
    hevc_enc_set_param_int(enc, "max-transform-hierarchy-depth-intra", c.depth);
    hevc_enc_start(enc);
    hevc_enc_push_picture(enc, grey_picture(enc, c.width, c.height));
    hevc_enc_encode(enc);
    const seq_parameter_set& sps = enc->sps;
    const std::string at = std::to_string(c.width) + "x" + std::to_string(c.height) + " cb " +
                           std::to_string(c.min_cb) + "-" + std::to_string(c.max_cb);
    EXPECT_EQ(sps.MinCbLog2SizeY, c.MinCbLog2SizeY) << at;
    EXPECT_EQ(sps.CtbLog2SizeY, c.CtbLog2SizeY) << at;
    EXPECT_EQ(sps.Log2MinTrafoSize, c.Log2MinTrafoSize) << at;
    EXPECT_EQ(sps.Log2MaxTrafoSize, c.Log2MaxTrafoSize) << at;
    EXPECT_EQ(sps.max_transform_hierarchy_depth_intra, c.max_depth) << at;
    EXPECT_EQ(enc->decision_min_tb_log2, c.decision_min_tb) << at;
    EXPECT_EQ(sps.pic_width_in_luma_samples, c.pic_width) << at;
    EXPECT_EQ(sps.pic_height_in_luma_samples, c.pic_height) << at;
    EXPECT_EQ(sps.conf_win_right_offset, c.conf_right) << at;
    EXPECT_EQ(sps.conf_win_bottom_offset, c.conf_bottom) << at;
    EXPECT_EQ(enc->errors.count(), 0) << at;
    free_packets(enc, take_packets(enc));
    hevc_enc_free(enc);
  }
}

// A P picture equal to its reference is coded as skipped blocks: a few bytes,
// and the reconstruction of the reference again.
TEST(encoder_skip, a_repeated_picture_is_skipped) {
  encoder_context* enc = hevc_enc_new();
  hevc_enc_start(enc);
  // Both pictures' packets are kept until the end, because a reconstruction may be reused once its
  // packet is freed and the first is compared with the second.
  std::vector<encoded_packet*> packets;
  for (int i = 0; i < 2; i++) {
    picture* pic = hevc_enc_alloc_picture(enc, 64, 64, 0, 0, nullptr);
    for (int c = 0; c < 3; c++) {
      int stride = 0;
      uint8_t* p = hevc_picture_plane(pic, c, &stride);
      for (int y = 0; y < hevc_picture_height(pic, c); y++)
        for (int x = 0; x < hevc_picture_width(pic, c); x++) p[y * stride + x] = uint8_t((x * x + 3 * y) ^ c);
    }
    hevc_enc_push_picture(enc, pic);
    hevc_enc_encode(enc);
    for (encoded_packet* p : take_packets(enc)) packets.push_back(p);
  }
  ASSERT_EQ(packets.size(), 5u);
  // The pattern has enough detail to take the intra picture over 100 bytes, so fewer than 20 for
  // the same content show that the second picture was predicted and not just cheap to code.
  EXPECT_GT(packets[3]->length, 100);
  EXPECT_LT(packets[4]->length, 20);
  for (int c = 0; c < 3; c++) {
    int s0 = 0, s1 = 0;
    // The two reconstructions may have different strides, so each row is compared on its own, over
    // the width of the plane.
    const uint8_t* a = hevc_picture_plane(packets[3]->reconstruction, c, &s0);
    const uint8_t* b = hevc_picture_plane(packets[4]->reconstruction, c, &s1);
    for (int y = 0; y < hevc_picture_height(packets[3]->reconstruction, c); y++)
      EXPECT_EQ(std::memcmp(a + y * s0, b + y * s1, size_t(hevc_picture_width(packets[3]->reconstruction, c))), 0);
  }
  free_packets(enc, packets);
  hevc_enc_free(enc);
}

}  // namespace
