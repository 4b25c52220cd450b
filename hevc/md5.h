// MD5 message digest (RFC 1321), for the decoded picture hash.
#ifndef VORLAN_HEVC_MD5_H
#define VORLAN_HEVC_MD5_H

#include <cstddef>
#include <cstdint>

namespace vorlan::hevc {

class md5 {
 public:
  md5() { start(); }
  void start();
  void add(const uint8_t* data, size_t length);
  void finish(uint8_t digest[16]);

 private:
  void transform(const uint8_t block[64]);

  uint32_t state_[4];
  uint64_t length_ = 0;  // bytes added
  uint8_t buffer_[64];
};

}  // namespace vorlan::hevc

#endif
