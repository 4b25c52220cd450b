// Block pools, distortion measures and the coding-tree writer's binarisations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "hevc/cabac_encoder.h"
#include "hevc/encoder/block_pool.h"
#include "hevc/encoder/coding_tree_writer.h"
#include "hevc/encoder/distortion.h"
#include "hevc/encoder/enc_node.h"
#include "hevc/encoder/encoder_context.h"
#include "hevc/hevc.h"
#include "hevc/picture.h"

using namespace vorlan::hevc;

namespace {

// The pool has 32-byte elements, three to a block, and may grow. Three allocations fit the first
// block and the fourth needs a second one, so the test watches stderr, addresses and block_count
// around that step.
TEST(fixed_block_pool, grows_by_whole_blocks_with_one_line_each) {
  fixed_block_pool pool(32, 3, true);
  std::vector<void*> elements;
  ::testing::internal::CaptureStderr();
  // Taking the first block must print nothing. Only blocks after the first are reported, so the
  // capture covers exactly the three elements that fit.
  for (int i = 0; i < 3; i++) elements.push_back(pool.alloc(32));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  for (int i = 1; i < 3; i++)
    EXPECT_EQ(static_cast<uint8_t*>(elements[size_t(i)]), static_cast<uint8_t*>(elements[0]) + 32 * i)
        << "a fresh block is handed out upward";
  ::testing::internal::CaptureStderr();
  elements.push_back(pool.alloc(32));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "additional block allocated in memory pool\n");
  EXPECT_EQ(pool.block_count(), 2u);

  // The address stays in elements after the free, and the alloc in the next check makes it live
  // again, so the vector holds four live elements for the final loop.
  pool.free(elements.back());
  EXPECT_EQ(pool.alloc(32), elements.back()) << "the element freed last comes back first";

  // 100 bytes is not the pool's element size of 32, so the request is served outside the blocks.
  // The count of 2 after the free shows that no block was added for it.
  void* other = pool.alloc(100);
  ASSERT_NE(other, nullptr);
  pool.free(other);  // back to the general allocator
  EXPECT_EQ(pool.block_count(), 2u);
  for (void* p : elements) pool.free(p);
}

// With growth off, two elements of 16 bytes are all there is: the third request gets nullptr, and
// the caller has to be ready for that.
TEST(fixed_block_pool, refuses_when_it_may_not_grow) {
  fixed_block_pool pool(16, 2, false);
  void* a = pool.alloc(16);
  void* b = pool.alloc(16);
  EXPECT_NE(a, nullptr);
  EXPECT_NE(b, nullptr);
  EXPECT_EQ(pool.alloc(16), nullptr);
  pool.free(a);
  pool.free(b);
}

// Each thread recycles the nodes it frees; nodes freed on another thread than
// their maker's, and more than a thread keeps, must still come back whole.
TEST(enc_node_pools, nodes_made_and_freed_on_several_threads_at_once) {
  constexpr int kNodes = 3000;
  // Made on the main thread and deleted only by the first worker, so these nodes end on a thread
  // that did not allocate them.
  std::vector<enc_tb*> handed_over(kNodes);
  for (auto& tb : handed_over) tb = new enc_tb;
  // Each round fills own completely before freeing any of it, so 3000 nodes are live at once on
  // each thread. From the second round on, allocations can be served from nodes freed in the round
  // before.
  auto churn = [](std::vector<enc_tb*>* foreign, uint16_t mark) {
    std::vector<enc_tb*> own(kNodes);
    for (int round = 0; round < 3; round++) {
      for (auto& tb : own) {
        tb = new enc_tb;
        tb->x = mark;
      }
      // Sorting a copy puts equal pointers next to each other for adjacent_find, while own keeps
      // its order for the frees below.
      std::vector<enc_tb*> sorted = own;
      std::sort(sorted.begin(), sorted.end());
      EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "a node was handed out twice";
      for (enc_tb* tb : own) {
        // The threads write different marks, 1 and 2. If both held the same node, the later write
        // would show up here as the wrong value.
        EXPECT_EQ(tb->x, mark) << "a node is in use on both threads";
        delete tb;
      }
    }
    // The second thread passes nullptr and frees only its own nodes. The first adds the 3000
    // foreign ones after its last round, on top of those it has just released.
    if (foreign)
      for (enc_tb* tb : *foreign) delete tb;
  };
  std::thread first(churn, &handed_over, uint16_t(1));
  std::thread second(churn, nullptr, uint16_t(2));
  first.join();
  second.join();
  // One node is live at a time here, after both workers have ended, so the main thread's enc_cb
  // allocation is exercised on its own.
  for (int i = 0; i < kNodes; i++) delete new enc_cb;
}

// Levels of 4x4 components live in their node, larger ones in recycled
// buffers; both survive a copy and a change of thread, and a thread's recycled
// buffers go back to the heap when it ends (the sanitizer build's leak check).
TEST(enc_tb_levels, kept_in_the_node_at_4x4_in_buffers_above_and_freed_on_any_thread) {
  // The worker alone writes this vector and the main thread reads it only after join, so no lock
  // is needed.
  std::vector<enc_tb*> handed_over;
  std::thread worker([&handed_over] {
    // The second round repeats the sizes after the first has deleted its source nodes, so its
    // larger buffers can be recycled ones.
    for (int round = 0; round < 2; round++)
      for (int size : {4, 8, 16, 32}) {
        auto* tb = new enc_tb;
        alloc_tb_coefficients(tb, 1, size);
        int16_t* levels = tb->coeff[1];
        const bool in_node = levels == tb->levels_4x4[1];
        EXPECT_EQ(in_node, size == 4) << "size " << size;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(levels) % 16, 0u) << "size " << size;
        // The values differ by position and stay within int16_t: the largest index, 1023 at size
        // 32, gives 7161 - 500 = 6661.
        for (int i = 0; i < size * size; i++) levels[i] = int16_t(i * 7 - 500);
        tb->cbf[1] = 1;
        auto* copy = new enc_tb;
        // Starting from a 32x32 buffer makes each copy replace existing storage. At size 4 the
        // levels must also move from a buffer into the node.
        alloc_tb_coefficients(copy, 1, 32);  // replaced by the copy below
        copy_tb_levels(copy, tb, 1, size);
        ASSERT_NE(copy->coeff[1], levels);
        EXPECT_EQ(copy->cbf[1], 1);
        EXPECT_TRUE(std::equal(levels, levels + size * size, copy->coeff[1])) << "size " << size;
        // The source goes first and the copy is read later on the main thread, so the copy must
        // own its levels rather than share them.
        delete tb;
        handed_over.push_back(copy);
      }
  });
  worker.join();
  for (size_t i = 0; i < handed_over.size(); i++) {
    enc_tb* tb = handed_over[i];
    // Sizes were pushed in the order 4, 8, 16, 32, twice. Indices 0 and 4 are therefore the 4x4
    // nodes, the ones that keep levels inside themselves.
    EXPECT_EQ(tb->coeff[1] == tb->levels_4x4[1], i % 4 == 0);
    // Element 1 was written as 1 * 7 - 500 = -493, and it must still read so after the thread that
    // wrote it has ended.
    EXPECT_EQ(tb->coeff[1][1], 7 - 500);
    delete tb;
  }
}

// A component's levels replaced by levels of another size, or by a copy of a
// component without levels: each step leaves the levels where its size puts
// them and frees what it replaces (the sanitizer build's leak and
// double-free checks), and the node frees what is left.
TEST(enc_tb_levels, replaced_levels_release_their_buffers) {
  enc_tb without;  // no levels, not coded
  const struct {
    const char* name;
    std::vector<int> sizes;  // 0: a copy of a component without levels
  } cases[] = {
      {"buffer then in the node", {32, 4}},
      {"in the node then buffers", {4, 8, 16}},
      {"buffer dropped by a copy", {16, 0}},
      {"dropped, then a buffer again", {8, 0, 32}},
      {"in the node, dropped", {4, 0}},
  };
  for (const auto& c : cases) {
    auto* tb = new enc_tb;
    for (int size : c.sizes) {
      if (size == 0) {
        // Setting the flag first makes the check below meaningful: the copy has to clear it, not
        // merely leave a zero in place.
        tb->cbf[2] = 1;
        copy_tb_levels(tb, &without, 2, 16);
        EXPECT_EQ(tb->coeff[2], nullptr) << c.name;
        EXPECT_EQ(tb->cbf[2], 0) << c.name;
        continue;
      }
      alloc_tb_coefficients(tb, 2, size);
      EXPECT_EQ(tb->coeff[2] == tb->levels_4x4[2], size == 4) << c.name << ", size " << size;
      // Writing all size * size levels touches the full extent of the new storage, so the
      // sanitizer build can notice storage that is too small.
      std::fill(tb->coeff[2], tb->coeff[2] + size * size, int16_t(size));
    }
    delete tb;
  }
}

TEST(distortion, ssd_sad_and_transformed_sums) {
  ASSERT_EQ(hevc_lib_init(), HEVC_OK);
  uint8_t a[4 * 4], b[4 * 4];
  // The blocks differ by 1 at each sample, so SSD and SAD are both 16 over 4x4, and SAD is 4 over
  // the 2x2 corner, where the stride stays 4.
  for (int i = 0; i < 16; i++) {
    a[i] = uint8_t(100 + i);
    b[i] = uint8_t(101 + i);
  }
  EXPECT_EQ(compute_ssd(a, 4, a, 4, 4, 4), 0u);
  EXPECT_EQ(compute_ssd(a, 4, b, 4, 4, 4), 16u);
  EXPECT_EQ(compute_sad(a, 4, b, 4, 4, 4), 16);
  EXPECT_EQ(compute_sad(a, 4, b, 4, 2, 2), 4);

  // A prediction equal to the input: every estimator gives 0.
  encoder_context ectx;
  picture img, input;
  picture_plane_source source;
  // Both pictures get the same flat content, so the difference between ectx.img and the input is
  // zero at each block size tried.
  for (picture* p : {&img, &input}) {
    ASSERT_EQ(p->alloc(16, 16, 1, conformance_window{}, nullptr, source, 0, nullptr), HEVC_OK);
    p->fill(77, 128, 128);
  }
  ectx.img = &img;
  for (TBBitrateEstimMethod m : {TBBitrateEstim_SSD, TBBitrateEstim_SAD, TBBitrateEstim_SATD_DCT,
                                 TBBitrateEstim_SATD_Hadamard})
    for (int log2 = 2; log2 <= 4; log2++)
      EXPECT_EQ(estimate_intra_mode_distortion(&ectx, input, 0, 0, log2, m), 0.0f) << m << " " << log2;
  // One luma sample now differs by 87 - 77 = 10, which gives 10 * 10 = 100 for SSD and 10 for SAD.
  // The Hadamard sum is only required to be positive.
  input.planes[0][0] = 87;
  EXPECT_EQ(estimate_intra_mode_distortion(&ectx, input, 0, 0, 2, TBBitrateEstim_SSD), 100.0f);
  EXPECT_EQ(estimate_intra_mode_distortion(&ectx, input, 0, 0, 2, TBBitrateEstim_SAD), 10.0f);
  EXPECT_GT(estimate_intra_mode_distortion(&ectx, input, 0, 0, 2, TBBitrateEstim_SATD_Hadamard), 0.0f);
  // img is declared after ectx and so is destroyed before it. Clearing the pointer keeps the
  // context from holding a dead picture while it is torn down.
  ectx.img = nullptr;
  hevc_lib_free();
}

// Records every bin: "c0"/"c1" for context-coded bins with their context
// index, "b0"/"b1" for bypass bins.
class bin_recorder : public CABAC_encoder {
 public:
  // base is the start of the table the writer codes with. A model's index is its distance from
  // base, so the models passed to encode_bin must belong to that same table, which must outlive
  // the recorder.
  explicit bin_recorder(const context_model_table& table) : base(&table.model[0]) {}
  int size() const override { return 0; }
  void reset() override { bins.clear(); }
  void write_bits(uint32_t, int) override {}
  void write_startcode() override {}
  void skip_bits(int) override {}
  void encode_bin(context_model& model, int bin) override {
    bins += "c" + std::to_string(&model - base) + ":" + std::to_string(bin) + " ";
  }
  // Bypass bins are appended as bare digits with no separator, so a run of them reads as one
  // string such as "1110".
  void encode_bypass(int bin) override { bins += bin ? "1" : "0"; }
  // Terminate bins, raw bits and start codes leave no trace in the recording, so expected strings
  // contain context and bypass bins only.
  void encode_terminate(int) override {}

  std::string bins;

 private:
  const context_model* base;
};

TEST(coding_tree_writer, coeff_abs_level_remaining_binarisation) {
  encoder_context ectx;
  bin_recorder out(ectx.slice_ctx_models);
  ectx.cabac_encoder = &out;
  // While value >> k is at most 3, the code is that many ones, a zero and the k low bits: k 1,
  // value 5 gives 110 then 1. Beyond that the prefix grows and the suffix widens: k 1, value 9
  // leaves 9 - 8 = 1, written as 11110 then 01.
  const struct {
    int k, value;
    const char* bins;
  } cases[] = {{0, 0, "0"}, {0, 3, "1110"}, {0, 4, "111100"}, {1, 5, "1101"}, {1, 9, "1111001"}, {4, 63, "11101111"}};
  for (const auto& c : cases) {
    out.reset();
    write_coeff_abs_level_remaining(&ectx, c.k, c.value);
    EXPECT_EQ(out.bins, c.bins) << "k " << c.k << " value " << c.value;
  }
  // out is destroyed before ectx, so the context is pointed back at its own bitwriter first.
  ectx.cabac_encoder = &ectx.bitwriter;
}

TEST(coding_tree_writer, a_single_dc_level_costs_three_context_bins_and_its_sign) {
  ASSERT_EQ(hevc_lib_init(), HEVC_OK);
  encoder_context ectx;
  bin_recorder out(ectx.slice_ctx_models);
  ectx.cabac_encoder = &out;
  enc_tb tb;
  alloc_tb_coefficients(&tb, 0, 8);
  // The levels are cleared explicitly, so the DC level set next is the only nonzero one in the 8x8
  // block.
  for (int i = 0; i < 64; i++) tb.coeff[0][i] = 0;
  tb.coeff[0][0] = -1;
  enc_cb cb;
  cb.pred_mode = MODE_INTER;  // the diagonal scan without reading intra modes
  write_residual_coding(&ectx, &tb, &cb, 0, 0, 3, 0);
  // For 8x8 luma the last-position prefixes start at context offset 3. Position 0,0 gives one zero
  // bin for x and one for y.
  const std::string x = std::to_string(CONTEXT_MODEL_LAST_SIG_COEFF_X_PREFIX + 3);
  const std::string y = std::to_string(CONTEXT_MODEL_LAST_SIG_COEFF_Y_PREFIX + 3);
  const std::string g1 = std::to_string(CONTEXT_MODEL_COEFF_ABS_LEVEL_GREATER1_FLAG + 1);
  // The last position already implies that the DC level is significant, so no significance bin
  // appears. The greater-than-1 flag is 0 for magnitude 1, and the closing bypass 1 is the minus
  // sign.
  EXPECT_EQ(out.bins, "c" + x + ":0 c" + y + ":0 c" + g1 + ":0 1");
  ectx.cabac_encoder = &ectx.bitwriter;
  hevc_lib_free();
}

}  // namespace

#include "hevc/encoder/rdo_option_set.h"

namespace {

// Sets up a 16x16 picture with one 8x8 block and its context models as the input for choosing
// between two options. Each test evaluates its options by hand, asks for the best and deletes the
// block it gets back; TearDown deletes no block.
class rdo_option_set_test : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(hevc_lib_init(), HEVC_OK);
    sps.set_defaults();
    sps.set_cb_log2_size_range(3, 4);
    sps.set_tb_log2_size_range(2, 4);
    sps.set_resolution(16, 16);
    // The derived values depend on the sizes set above, so they are computed last, before the
    // picture is allocated from sps.
    sps.compute_derived_values();
    picture_plane_source source;
    ASSERT_EQ(img.alloc(sps, true, source, 0, nullptr), HEVC_OK);
    // Luma starts at 0, a value no test paints, so a sample left untouched cannot pass for a
    // candidate's.
    img.fill(0, 128, 128);
    ectx.img = &img;
    // Because evaluate sets the rate to 0, the cost comes down to the distortion, and tests choose
    // the winner through that number alone.
    ectx.lambda = 1.0f;
    cb = new enc_cb;
    cb->log2_size = 3;
  }
  void TearDown() override {
    ectx.img = nullptr;
    hevc_lib_free();
  }
  // The fixture's block and models as the input of two options, the first enabled.
  void offer_two(rdo_option_set& options, bool second_enabled) {
    // The input must be set before the options are added. The models go in by pointer, and the
    // winner's state is expected back in the same table.
    options.set_input(cb, &models);
    options.add_option(0, true);
    options.add_option(1, second_enabled);
  }
  // Evaluating an option: its samples in the picture and its cost.
  void evaluate(enc_cb* c, int sample, float distortion, int pred_mode) {
    // Only the 8x8 luma area at the picture's origin is painted, row by row along the stride. Each
    // evaluation overwrites the one before it, as real candidates do.
    for (int y = 0; y < 8; y++) std::memset(img.planes[0] + y * img.luma_stride, sample, 8);
    c->distortion = distortion;
    c->rate = 0;
    c->pred_mode = pred_mode;
  }

  seq_parameter_set sps;
  picture img;
  encoder_context ectx;
  context_model_table models;
  enc_cb* cb = nullptr;
};

TEST_F(rdo_option_set_test, a_disabled_option_leaves_the_block_and_the_models) {
  rdo_option_set options(&ectx, 2);
  offer_two(options, false);
  options.begin_option(0);
  evaluate(options.cb(0), 7, 3.0f, MODE_INTRA);
  // The fixture's table is changed directly, not through options.models. With a single enabled
  // option, return_best must not put an older state over it.
  models[0].state = 9;
  options.compute_costs();
  EXPECT_EQ(options.return_best(), cb);
  EXPECT_EQ(models[0].state, 9);
  EXPECT_EQ(img.planes[0][0], 7);
  delete cb;
}

TEST_F(rdo_option_set_test, equal_costs_keep_the_lower_index) {
  rdo_option_set options(&ectx, 2);
  offer_two(options, true);
  options.begin_option(0);
  evaluate(options.cb(0), 10, 5.0f, MODE_INTRA);
  options.begin_option(1);
  // Option 1 runs last, so the picture holds 20 when the costs are compared. At 5.0 each, option 0
  // must win and its 10 must be brought back.
  evaluate(options.cb(1), 20, 5.0f, MODE_SKIP);
  options.compute_costs();
  enc_cb* best = options.return_best();
  EXPECT_EQ(best, cb);
  EXPECT_EQ(img.planes[0][0], 10) << "the winner's samples are restored";
  EXPECT_EQ(img.cb_at(0, 0).pred_mode(), MODE_INTRA);
  delete best;
}

TEST_F(rdo_option_set_test, an_earlier_winner_comes_back_with_its_samples_metadata_and_models) {
  rdo_option_set options(&ectx, 2);
  offer_two(options, true);
  // The cheaper option runs first and is then painted over with 200, so its samples, mode and
  // model state must all come from what was kept aside.
  options.begin_option(1);
  evaluate(options.cb(1), 50, 1.0f, MODE_SKIP);
  (*options.models(1))[0].state = 5;
  options.begin_option(0);
  evaluate(options.cb(0), 200, 10.0f, MODE_INTRA);
  (*options.models(0))[0].state = 7;
  options.compute_costs();
  enc_cb* best = options.return_best();
  // Option 0 works on the input block itself, so a win by option 1 returns a different block,
  // which the test then owns.
  EXPECT_NE(best, cb);
  EXPECT_EQ(img.planes[0][0], 50);
  // Together with the first sample, this checks opposite corners of the 8x8 area, so a restore
  // that stops short of the last row or column is caught.
  EXPECT_EQ(img.planes[0][7 * img.luma_stride + 7], 50);
  EXPECT_EQ(img.cb_at(0, 0).pred_mode(), MODE_SKIP);
  EXPECT_EQ(models[0].state, 5);
  delete best;
}

}  // namespace

namespace {

// A coding block keeps its reconstruction aside while another candidate is
// tried; the storage is recycled, so a second save, or a block of another size
// taking a buffer back, must still restore exactly what was saved.
TEST(enc_cb_saved_reconstruction, every_block_size_comes_back_whole_from_recycled_storage) {
  ASSERT_EQ(hevc_lib_init(), HEVC_OK);
  seq_parameter_set sps;
  sps.set_defaults();
  sps.set_cb_log2_size_range(3, 6);
  sps.set_tb_log2_size_range(2, 5);
  sps.set_resolution(128, 64);
  sps.compute_derived_values();
  picture img;
  picture_plane_source source;
  ASSERT_EQ(img.alloc(sps, true, source, 0, nullptr), HEVC_OK);
  // The value depends on position, plane and seed, wrapping at 256. Changing the seed by 1 changes
  // every sample: luma at 64,0 is 450 - 256 = 194 for seed 2 and 195 for seed 3.
  auto paint = [&](int seed) {
    for (int c = 0; c < 3; c++) {
      const int w = c ? 64 : 128, h = c ? 32 : 64, stride = img.get_stride(c);
      for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) img.planes[c][y * stride + x] = uint8_t(seed + 7 * x + 13 * y + 101 * c);
    }
  };
  // Position and size are in luma samples and are halved for the two chroma planes, so one call
  // checks the block in all three.
  auto matches = [&](int seed, int x0, int y0, int size) {
    for (int c = 0; c < 3; c++) {
      const int n = c ? size / 2 : size, px = c ? x0 / 2 : x0, py = c ? y0 / 2 : y0, stride = img.get_stride(c);
      for (int y = py; y < py + n; y++)
        for (int x = px; x < px + n; x++)
          if (img.planes[c][y * stride + x] != uint8_t(seed + 7 * x + 13 * y + 101 * c)) return false;
    }
    return true;
  };
  struct block {
    int x, y, log2_size;
  };
  // The sizes fall from 64 to 8 and then return to 64, so the last block asks for storage after
  // smaller blocks have used and released theirs.
  const block blocks[] = {{64, 0, 6}, {0, 0, 6}, {32, 32, 5}, {16, 48, 4}, {8, 8, 3}, {0, 0, 6}};
  for (const block& b : blocks) {
    const int size = 1 << b.log2_size;
    auto* cb = new enc_cb;
    cb->x = uint16_t(b.x);
    cb->y = uint16_t(b.y);
    cb->log2_size = uint8_t(b.log2_size);
    paint(1);
    cb->save_reconstruction(img);
    paint(2);
    cb->save_reconstruction(img);  // into the storage the first save took
    paint(3);
    // The picture holds pattern 3 and the saves held 1 and then 2. Only pattern 2 shows that the
    // second save replaced the first and that the restore wrote it back.
    cb->restore_reconstruction(img);
    EXPECT_TRUE(matches(2, b.x, b.y, size)) << "block " << size << " at " << b.x << "," << b.y;
    // Blocks at x 0 have no left neighbour to check. For the others, the neighbour must keep
    // pattern 3, which shows that the restore did not write past the block's left edge.
    if (b.x >= size) {
      EXPECT_TRUE(matches(3, b.x - size, b.y, size)) << "the block to the left is left alone";
    }
    // Deleting the block inside the loop releases its storage before the next size asks for some.
    delete cb;
  }
  hevc_lib_free();
}

}  // namespace
