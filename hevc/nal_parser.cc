#include "hevc/nal_parser.h"

#include <climits>
#include <cstring>
#include <new>

#include "hevc/hevc.h"

namespace vorlan::hevc {

namespace {

// Worst-case room a call needs: every byte plus the up to three bytes that
// state 7 writes at once.
bool room_for(int64_t size, int length, int* needed) {
  const int64_t total = size + int64_t{length} + 3;
  if (total > INT_MAX) return false;
  *needed = static_cast<int>(total);
  return true;
}

// Offset of the first 00 00 01 in bytes[0, length), or length when there is none.
int start_code_offset(const uint8_t* bytes, int length) {
  for (int i = 0; i + 2 < length;) {
    const void* zero = std::memchr(bytes + i, 0, size_t(length - 2 - i));
    if (!zero) break;
    i = static_cast<int>(static_cast<const uint8_t*>(zero) - bytes);
    if (bytes[i + 1] == 0 && bytes[i + 2] == 1) return i;
    ++i;
  }
  return length;
}

}  // namespace

std::unique_ptr<nal_unit> nal_parser::alloc_unit(int size) {
  std::unique_ptr<nal_unit> unit;
  if (!free_list_.empty()) {
    unit = std::move(free_list_.back());
    free_list_.pop_back();
  } else {
    unit.reset(new (std::nothrow) nal_unit);
    if (!unit) return nullptr;
  }
  unit->size = 0;
  unit->pts = 0;
  unit->user_data = nullptr;
  unit->removed_positions.clear();
  if (unit->capacity < size) {
    unit->data.reset(new (std::nothrow) uint8_t[size]);
    unit->capacity = unit->data ? size : 0;
    if (!unit->data) {
      free_unit(std::move(unit));
      return nullptr;
    }
  }
  return unit;
}

void nal_parser::free_unit(std::unique_ptr<nal_unit> unit) {
  if (!unit) return;
  if (free_list_.size() < kMaxFreeUnits) free_list_.push_back(std::move(unit));
}

std::unique_ptr<nal_unit> nal_parser::pop() {
  if (queue_.empty()) return nullptr;
  std::unique_ptr<nal_unit> unit = std::move(queue_.front());
  queue_.pop_front();
  return unit;
}

void nal_parser::queue_pending() {
  queue_.push_back(std::move(pending_));
}

int nal_parser::push_nal(const uint8_t* data, int length, int64_t pts, void* user_data) {
  end_of_frame_ = false;
  if (!data || length <= 0) length = 0;
  std::unique_ptr<nal_unit> unit = alloc_unit(length);
  if (!unit) return HEVC_ERR_OUT_OF_MEMORY;
  if (length > 0) std::memcpy(unit->data.get(), data, length);
  unit->size = length;
  unit->pts = pts;
  unit->user_data = user_data;
  unit->remove_emulation_prevention();
  queue_.push_back(std::move(unit));
  return HEVC_OK;
}

int nal_parser::push_data(const uint8_t* data, int length, int64_t pts, void* user_data) {
  end_of_frame_ = false;
  if (!data || length <= 0) return HEVC_OK;
  int needed = 0;
  if (!pending_) {
    if (!room_for(0, length, &needed)) return HEVC_ERR_OUT_OF_MEMORY;
    pending_ = alloc_unit(needed);
    if (!pending_) return HEVC_ERR_OUT_OF_MEMORY;
    pending_->pts = pts;
    pending_->user_data = user_data;
  }
  if (!room_for(pending_->size, length, &needed) || !pending_->reserve(needed)) {
    return HEVC_ERR_OUT_OF_MEMORY;
  }

  uint8_t* out = pending_->data.get() + pending_->size;
  for (int n = 0; n < length; ++n) {
    if (state_ == 5) {
      // Payload up to the next zero byte is copied as it is, in one run: the
      // state machine below only matters around zeros.
      const void* zero = std::memchr(data + n, 0, size_t(length - n));
      const int end = zero ? static_cast<int>(static_cast<const uint8_t*>(zero) - data) : length;
      std::memcpy(out, data + n, size_t(end - n));
      out += end - n;
      n = end;
      if (n == length) break;
    }
    const uint8_t b = data[n];
    switch (state_) {
      case 0:
      case 1:
        state_ = b == 0 ? state_ + 1 : 0;
        break;
      case 2:
        if (b == 1) state_ = 3;
        else if (b != 0) state_ = 0;
        break;
      case 3:
      case 4:
        *out++ = b;
        ++state_;
        break;
      case 5:
        if (b == 0) state_ = 6;
        else *out++ = b;
        break;
      case 6:
        if (b == 0) {
          state_ = 7;
        } else {
          *out++ = 0;
          *out++ = b;
          state_ = 5;
        }
        break;
      case 7:
        if (b == 0) {
          *out++ = 0;  // zeros before a start code beyond its own two stay here
        } else if (b == 1) {
          pending_->size = static_cast<int>(out - pending_->data.get());
          queue_pending();
          // The new unit takes at most the bytes up to the next start code
          // (which cannot begin inside its two header bytes): room for all
          // of the rest of the call in every unit would make one call with
          // many units take memory in proportion to their number times its
          // length.
          const int rest = length - (n + 1);
          const int unit_bytes = rest <= 2 ? rest : 2 + start_code_offset(data + n + 3, rest - 2);
          if (!room_for(0, unit_bytes, &needed)) return HEVC_ERR_OUT_OF_MEMORY;
          pending_ = alloc_unit(needed);
          if (!pending_) {
            state_ = 0;
            return HEVC_ERR_OUT_OF_MEMORY;
          }
          pending_->pts = pts;
          pending_->user_data = user_data;
          out = pending_->data.get();
          state_ = 3;
        } else if (b == 3) {
          *out++ = 0;
          *out++ = 0;
          const int written = static_cast<int>(out - pending_->data.get());
          pending_->removed_positions.push_back(
              static_cast<int>(pending_->removed_positions.size()) + written);
          state_ = 5;
        } else {
          *out++ = 0;
          *out++ = 0;
          *out++ = b;
          state_ = 5;
        }
        break;
    }
  }
  pending_->size = static_cast<int>(out - pending_->data.get());
  return HEVC_OK;
}

void nal_parser::flush_data() {
  if (pending_) {
    if (state_ >= 5) {
      const int held_zeros = state_ - 5;
      for (int i = 0; i < held_zeros; ++i) pending_->data[pending_->size++] = 0;
      queue_pending();
    } else {
      // A start code followed by fewer than two bytes is no unit; dropping it
      // keeps its stray header byte out of the next unit.
      free_unit(std::move(pending_));
    }
  }
  state_ = 0;
}

}  // namespace vorlan::hevc
