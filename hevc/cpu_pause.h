// The processor's spin-wait hint, for loops that poll a value another thread
// is about to change.
#ifndef VORLAN_HEVC_CPU_PAUSE_H
#define VORLAN_HEVC_CPU_PAUSE_H

#include <thread>

namespace vorlan::hevc {

inline void cpu_pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

}  // namespace vorlan::hevc

#endif
