// Where a transform block sits in its tree, shared by the decisions that build
// the tree and the writer that codes it: handed down by reference, so that a
// call costs one pointer instead of nine arguments.
#ifndef VORLAN_HEVC_ENCODER_TB_POSITION_H
#define VORLAN_HEVC_ENCODER_TB_POSITION_H

namespace vorlan::hevc {

// With the H.265 meaning of each value.
struct tb_position {
  int x0, y0;
  int xBase, yBase;
  int log2TrafoSize;
  int blkIdx;
  int trafoDepth;
  int MaxTrafoDepth;
  int IntraSplitFlag;

  // Quarter blkIdx of this block, one level down.
  tb_position child(int blkIdx_of_child) const {
    const int half = 1 << (log2TrafoSize - 1);
    return {x0 + (blkIdx_of_child & 1) * half,
            y0 + (blkIdx_of_child >> 1) * half,
            x0,
            y0,
            log2TrafoSize - 1,
            blkIdx_of_child,
            trafoDepth + 1,
            MaxTrafoDepth,
            IntraSplitFlag};
  }
};

}  // namespace vorlan::hevc

#endif
